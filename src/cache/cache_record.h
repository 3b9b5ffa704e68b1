#ifndef TANDOR_CACHE_CACHE_RECORD_H_
#define TANDOR_CACHE_CACHE_RECORD_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandor {

// One output file of a recorded run: where it goes, its permission bits and
// the digest that names its content in the store.
struct RecordedOutput {
  std::string path;  // relative to the working folder
  mode_t mode = 0;
  std::string sha256;
  uint64_t size = 0;

  bool operator==(const RecordedOutput&) const = default;
};

// The result of one successful tool run, kept under its key.
struct CacheRecord {
  std::string key;  // CacheKey::Digest of the run
  // The data exchange file as the tool left it, without the values of the
  // sensitive resources it was given.
  std::string data;
  std::vector<RecordedOutput> outputs;
  int64_t ran_at_ms = 0;  // when the tool started, milliseconds since the epoch
  int64_t took_ms = 0;    // how long it ran

  bool operator==(const CacheRecord&) const = default;
};

// The file form: the SHA-256 of the body, a line end, then the body (compact
// JSON). The digest makes a record that was cut short or changed on disk
// unreadable instead of a wrong result.
std::string EncodeCacheRecord(const CacheRecord& record);
// Errors: the digest does not match the body, or the body is not a record.
Result<CacheRecord> DecodeCacheRecord(std::string_view text);

}  // namespace tandor

#endif  // TANDOR_CACHE_CACHE_RECORD_H_
