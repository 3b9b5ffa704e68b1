/*
 * Checks ParseByteSize on plain numbers, on units in both letter cases, and on texts it must
 * refuse.
 */
#include "cache/byte_size.h"

#include <gtest/gtest.h>

namespace tandor {
namespace {

TEST(ByteSizeTest, WholeNumbersWithUnits) {
  struct Case {
    const char* text;
    uint64_t bytes;
  };
  const Case good[] = {{"0", 0},          {"500", 500},
                       {"64K", 65536},    {"64k", 65536},
                       {"3M", 3 << 20},   {"1G", uint64_t{1} << 30},
                       {"16G", uint64_t{16} << 30}};
  for (const Case& c : good) {
    Result<uint64_t> got = ParseByteSize(c.text);
    ASSERT_TRUE(got.ok()) << c.text;
    EXPECT_EQ(got.value(), c.bytes) << c.text;
  }
  // "1T" fails because T is no unit and stays in the text; the last one overflows 64 bits while
  // its digits are read, before the unit counts.
  for (const char* bad : {"", "K", "-1", "1.5G", "1T", "1 G", "12x", "99999999999999999999G"}) {
    EXPECT_FALSE(ParseByteSize(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace tandor
