/*
 * Checks that a record survives encoding and decoding unchanged, and that damaged or foreign text
 * is refused.
 */
#include "cache/cache_record.h"

#include <gtest/gtest.h>

#include "testing/base/assert_ok.h"

namespace tandor {
namespace {

CacheRecord Sample() {
  // Quotes and line breaks in the data and in a path try the escaping; the second output has size
  // 0.
  return CacheRecord{std::string(64, 'k'), "{\n  \"build\": {\"artifact\": \"dist/a \\\"b\\\"\"}\n}\n",
                     {{"dist/a.tgz", 0755, std::string(64, 'a'), 12},
                      {"dist/line\nbreak", 0600, std::string(64, 'b'), 0}},
                     1767330000123, 2500};
}

TEST(CacheRecordTest, RoundTrips) {
  Result<CacheRecord> decoded = DecodeCacheRecord(EncodeCacheRecord(Sample()));
  ASSERT_OK(decoded);
  EXPECT_EQ(decoded.value(), Sample());
}

TEST(CacheRecordTest, DamageIsNeverARecord) {
  std::string good = EncodeCacheRecord(Sample());
  std::string flipped = good;
  // The middle lies in the JSON body, well past the 65 characters of the digest line.
  flipped[flipped.size() / 2] ^= 1;
  std::string digest_flipped = good;
  digest_flipped[3] = digest_flipped[3] == '0' ? '1' : '0';
  // The piece of 64 characters holds a whole digest but no line end.
  for (const std::string& bad :
       {flipped, digest_flipped, good.substr(0, good.size() - 1), good.substr(0, 64),
        std::string(), std::string("not a record")}) {
    EXPECT_FALSE(DecodeCacheRecord(bad).ok()) << bad.size();
  }
}

}  // namespace
}  // namespace tandor
