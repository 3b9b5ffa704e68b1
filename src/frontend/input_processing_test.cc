/*
 * Checks the length and byte rules for the keys and values of arguments, on both sides of each
 * limit. Refusals are compared by their whole message, so a change to the wording in the
 * validators must be made here too.
 */
#include "frontend/input_processing.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/base/assert_ok.h"

namespace tandor {
namespace {

constexpr char kKeyTooLong[] =
    "The maximum allowed length of a key is 128 characters, one or more keys "
    "exceed the limit allowed";
constexpr char kValueTooLong[] =
    "The maximum allowed length of a value is 1024 characters, one or more "
    "values exceed the limit allowed";

// Counts pieces, not bytes: a two-byte piece repeated 512 times is 1024 bytes long.
std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ValidateKeyTest, AcceptsKeysWithinTheLimitAndPattern) {
  // The empty key passes, and so does one of exactly 128 bytes, as the limit is inclusive.
  for (const std::string& key :
       {std::string(), std::string("Project.Name"), std::string("a_b.C9"), Repeat("k", 128)}) {
    EXPECT_OK(validateKey(key)) << key;
  }
}

TEST(ValidateKeyTest, RefusesLongKeysBeforeLookingAtTheirBytes) {
  // 129 bytes fail on length even when they also break the pattern.
  EXPECT_EQ(validateKey(Repeat("k", 129)).message(), kKeyTooLong);
  EXPECT_EQ(validateKey(Repeat("-", 129)).message(), kKeyTooLong);
}

TEST(ValidateKeyTest, RefusesBytesOutsideThePattern) {
  // The key "%s" must come back unchanged in the message, which shows that it is inserted as text
  // and not read as a format directive.
  for (std::string key : {"a-b", "a b", "a*b", "na\xc3\xafve", "%s"}) {
    EXPECT_EQ(validateKey(key).message(),
              "The keys '" + key +
                  "' have invalid format, Keys should be alphanumeric and can "
                  "contain . or _")
        << key;
  }
}

TEST(ValidateValueTest, CountsBytesNotCharacters) {
  EXPECT_OK(validateValue(""));
  EXPECT_OK(validateValue(Repeat("v", 1024)));
  EXPECT_OK(validateValue(Repeat("\xc3\xa9", 512)));  // 1024 bytes
  // One byte over the limit is enough to be refused.
  EXPECT_EQ(validateValue(Repeat("v", 1025)).message(), kValueTooLong);
  // 600 two-byte characters are 1200 bytes.
  EXPECT_EQ(validateValue(Repeat("\xc3\xa9", 600)).message(), kValueTooLong);
}

}  // namespace
}  // namespace tandor
