/*
 * Checks the JSON reader through its public calls, with one round trip through the writer. Parse
 * and ParseError reduce a text to its Value or its error message, and the cases compare kinds,
 * member order, printed forms and messages. Many error cases pin the whole message, place
 * included, so a change in the wording of nlohmann's reasons shows up here too. FindMember and
 * UnmatchedMembers run on parsed objects, and on an empty list for the answer to another kind.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/base/assert_ok.h"

namespace tandor {
namespace {

// A failed parse is recorded without stopping the test, and the caller goes on with an empty
// Value.
Value Parse(std::string_view text) {
  Result<Value> r = ParseJson(text);
  EXPECT_OK(r);
  return r.ok() ? r.value() : Value();
}

std::string ParseError(std::string_view text) {
  Result<Value> r = ParseJson(text);
  EXPECT_FALSE(r.ok()) << text;
  return r.error().message();
}

// The name "s" occurs twice and both members stay, which makes six: the builder appends members
// and leaves duplicates to the lookup.
TEST(ParseJsonTest, KindsAndDocumentOrder) {
  Value v = Parse(R"({"s":"x","n":null,"t":true,"l":[1,"a",false],"o":{"z":1,"a":2},"s":"y"})");
  const auto& members = v.as<ValueObject>();
  ASSERT_EQ(members.size(), 6u);
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.first);
  EXPECT_EQ(names, (std::vector<std::string>{"s", "n", "t", "l", "o", "s"}));
  EXPECT_EQ(members[0].second, Value("x"));
  EXPECT_TRUE(members[1].second.is_none());
  EXPECT_EQ(members[2].second, Value(true));
  EXPECT_EQ(ToText(members[3].second), "[1 a false]");
  EXPECT_EQ(members[4].second.as<ValueObject>()[0].first, "z");
}

// 9007199254740993 is 2^53 + 1, which a double rounds to 2^53, so only `exact` keeps the last
// digit. 18446744073709551615 fits an unsigned 64-bit integer but not int64_t, hence no `exact`.
// "1E2" has none either, though its value is whole, because the reader hands it over as a float.
TEST(ParseJsonTest, NumbersKeepExactIntegersAndTheirText) {
  const struct {
    const char* text;
    double value;
    std::optional<int64_t> exact;
    const char* literal;
  } cases[] = {
      {"9007199254740993", 9007199254740992.0, 9007199254740993, "9007199254740993"},
      {"-9223372036854775808", -0x1p63, INT64_MIN, "-9223372036854775808"},
      {"9223372036854775807", 0x1p63, INT64_MAX, "9223372036854775807"},
      {"18446744073709551615", 0x1p64, std::nullopt, "18446744073709551615"},
      {"123456789012345678901234", 1.2345678901234568e23, std::nullopt,
       "123456789012345678901234"},
      {"1.50", 1.5, std::nullopt, "1.50"},
      {"1E2", 100, std::nullopt, "1E2"},
      {"-0.0", -0.0, std::nullopt, "-0.0"},
  };
  for (const auto& c : cases) {
    Value v = Parse(c.text);
    ASSERT_TRUE(v.is<Float64>()) << c.text;
    const Float64& f = v.as<Float64>();
    // -0.0 and 0.0 compare equal here, so for "-0.0" only the literal check below sees the sign.
    EXPECT_EQ(f.value, c.value) << c.text;
    EXPECT_EQ(f.exact, c.exact) << c.text;
    EXPECT_EQ(f.literal, c.literal) << c.text;
  }
}

TEST(ParseJsonTest, ReadsOnlyTheFirstValue) {
  EXPECT_EQ(ToText(Parse(R"({"a":1} {"b":2})")), "map[a:1]");
  EXPECT_EQ(ToText(Parse("[1,2] trailing garbage")), "[1 2]");
  EXPECT_EQ(ToText(Parse(" 7 8")), "7");
  EXPECT_EQ(ToText(Parse("\"a\"}")), "a");
}

TEST(ParseJsonTest, Errors) {
  EXPECT_EQ(ParseError(""), "unexpected end of JSON input");
  EXPECT_EQ(ParseError(" \n\t"), "unexpected end of JSON input");
  // The text has 7 characters; column 8 is the place just past its end.
  EXPECT_EQ(ParseError(R"({"a":1,)"),
            "invalid JSON at line 1, column 8: syntax error while parsing object key - "
            "unexpected end of input; expected string literal");
  EXPECT_EQ(ParseError("[1,]").rfind("invalid JSON at line 1, column 4: ", 0), 0u);
  // The reason is the reader's own words, without the library's exception tag.
  EXPECT_EQ(ParseError("nul"),
            "invalid JSON at line 1, column 4: syntax error while parsing value - invalid literal");
}

// Errors name the place and what was expected, never a piece of the text:
// the text may be a data file holding secrets. Columns count characters.
TEST(ParseJsonTest, ErrorsNameLineAndColumnAndQuoteNothing) {
  EXPECT_EQ(ParseError("{\n  \"\xc3\xa9\": tru"),
            "invalid JSON at line 2, column 11: syntax error while parsing value - invalid "
            "literal");
  EXPECT_EQ(ParseError("[1,\n \"se\ncret\"]"),
            "invalid JSON at line 2, column 5: syntax error while parsing value - invalid "
            "string: control character U+000A (LF) must be escaped to \\u000A or \\n");
  EXPECT_EQ(ParseError("[\"secret\\x\"]"),
            "invalid JSON at line 1, column 10: syntax error while parsing value - invalid "
            "string: forbidden character after backslash");
  // The place is the start of the number, not its end: the reader stops at byte 16, the token has
  // 12 bytes, and 16 + 1 - 12 = 5 is the minus sign.
  EXPECT_EQ(ParseError("[\n  -12345e99999]"),
            "invalid JSON at line 2, column 3: number out of range");
}

TEST(ParseJsonTest, InvalidUtf8InStringsBecomesReplacementCharacters) {
  // The lone \xc3 is replaced by itself, so the quote after it still closes the string. The
  // literal is split before "b" because a hex escape would take that letter as another digit.
  EXPECT_EQ(Parse("[\"a\xff" "b\xc3\"]").as<ValueList>()[0],
            Value("a\xef\xbf\xbd" "b\xef\xbf\xbd"));
  // Each invalid byte is one character of the column count.
  EXPECT_EQ(ParseError("[\"\xff\xff\",]").rfind("invalid JSON at line 1, column 7: ", 0), 0u);
  // Outside strings the byte is a syntax error.
  EXPECT_EQ(ParseError("[\xff]"),
            "invalid JSON at line 1, column 2: syntax error while parsing value - invalid literal");
}

TEST(ParseJsonTest, NestingBeyondTheLimitIsRefused) {
  auto nested = [](int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // Exactly kMaxJsonDepth levels must still parse, and the writer must get through them as well.
  Value deepest = Parse(nested(kMaxJsonDepth));
  EXPECT_TRUE(deepest.is<ValueList>());
  Result<std::string> text = ToJson(deepest);
  ASSERT_OK(text);
  EXPECT_EQ(text.value(), nested(kMaxJsonDepth));

  // The object is level 1, so the last of the kMaxJsonDepth opening brackets is one level too
  // many. Five characters precede the brackets, which puts it at column 5 + 600 = 605.
  std::string too_deep = "{\"a\":" + nested(kMaxJsonDepth) + "}";
  EXPECT_EQ(ParseError(too_deep),
            "invalid JSON at line 1, column " + std::to_string(5 + kMaxJsonDepth) +
                ": nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

TEST(FindMemberTest, ExactMatchFirstThenAnyLetterCase) {
  Value v = Parse(R"({"Name":1,"name":2,"NAME":3,"type":4,"Type":5,"other":6})");
  // The search runs from the back and remembers "NAME" as a folded match, but goes on to the exact
  // "name" before it.
  EXPECT_EQ(*FindMember(v, "name"), Value(2.0));
  EXPECT_EQ(*FindMember(v, "Name"), Value(1.0));
  EXPECT_EQ(*FindMember(v, "nAmE"), Value(3.0));  // last folded match
  EXPECT_EQ(*FindMember(v, "TYPE"), Value(5.0));
  EXPECT_EQ(FindMember(v, "missing"), nullptr);
  EXPECT_EQ(FindMember(Value(ValueList{}), "name"), nullptr);
  Value duplicates = Parse(R"({"a":1,"a":2})");
  EXPECT_EQ(*FindMember(duplicates, "a"), Value(2.0));
}

// Exactly the members FindMember would find for none of the keys.
TEST(UnmatchedMembersTest, ListsWhatNoKeyFinds) {
  Value v = Parse(R"({"NAME":1,"requires":2,"type":3,"K\u212aey":4,"names":5})");
  const std::string_view keys[] = {"name", "type", "kkey"};
  EXPECT_EQ(UnmatchedMembers(v, keys),
            (std::vector<std::string>{"requires", "K\xe2\x84\xaa" "ey", "names"}));
  EXPECT_EQ(UnmatchedMembers(Value(ValueList{}), keys), std::vector<std::string>{});
}

}  // namespace
}  // namespace tandor
