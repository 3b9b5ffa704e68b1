/*
 * Pins down the exact text that Format, Quote, JoinText and JoinTexts return, so that a change of
 * one blank or escape fails here. The tests share no state. Misuse such as a missing argument or a
 * bad width is checked as ordinary output, because the formatter reports it inside the text.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace tandor {
namespace {

TEST(FormatTest, Verbs) {
  EXPECT_EQ(Format("%s|%v|%d", "text", 1.5, 42), "text|1.5|42");
  EXPECT_EQ(Format("%v", std::vector<std::string>{"a", "b"}), "[a b]");
  EXPECT_EQ(Format("%s", 7), "7");
  EXPECT_EQ(Format("100%% of %s", "it"), "100% of it");
  EXPECT_EQ(Format("failed: %s", Error("boom")), "failed: boom");
  EXPECT_EQ(Format("no verbs"), "no verbs");
}

TEST(FormatTest, DecimalOfFloats) {
  EXPECT_EQ(Format("%d", 3.0), "3");
  EXPECT_EQ(Format("%d", 2.5), "2.5");
  // A double has 53 bits of precision and cannot hold 9007199254740993 (2^53 + 1), so the expected
  // digits can only come from the integer beside it.
  EXPECT_EQ(Format("%d", Float64{9007199254740992.0, 9007199254740993, ""}),
            "9007199254740993");
  EXPECT_EQ(Format("%d", 1e30), "1e+30");
}

TEST(FormatTest, Widths) {
  EXPECT_EQ(Format("[%-*s]", 5, "ab"), "[ab   ]");
  EXPECT_EQ(Format("[%*s]", 5, "ab"), "[   ab]");
  EXPECT_EQ(Format("[%*s]", -5, "ab"), "[ab   ]");
  // A width is a minimum: three characters in a width of 1 are neither padded nor cut.
  EXPECT_EQ(Format("[%-*s]", 1, "abc"), "[abc]");
  EXPECT_EQ(Format("[%4d]", 7), "[   7]");
  // The width counts characters, not bytes.
  EXPECT_EQ(Format("[%-*s]", 3, "\xc3\xa9"), "[\xc3\xa9  ]");
  // The bad width still uses up its argument: "x" goes to the `*`, and `%s` then takes "ab",
  // unpadded.
  EXPECT_EQ(Format("[%*s]", "x", "ab"), "[%!(BADWIDTH)ab]");
}

TEST(FormatTest, MissingArgumentsAndStrayPercent) {
  EXPECT_EQ(Format("%s and %d", "one"), "one and %!d(MISSING)");
  EXPECT_EQ(Format("%v"), "%!v(MISSING)");
  EXPECT_EQ(Format("%s", "a", "extra"), "a");
  EXPECT_EQ(Format("50%"), "50%!(NOVERB)");
  EXPECT_EQ(Format("%z", 5), "%!z(int=5)");
}

TEST(FormatTest, ArgumentsAreNeverFormats) {
  EXPECT_EQ(Format("%s", "%d %s %%"), "%d %s %%");
}

TEST(QuoteTest, Escapes) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x01\x7f", 3), "\"\\x00\\x01\\x7f\""},
      {"\xff" "a\xc3", "\"\\xffa\\xc3\""},           // invalid UTF-8 bytes
      {"h\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", "\"h\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\""},
      {"\xc2\xa0\xe2\x80\xa8\xef\xbb\xbf", "\"\\u00a0\\u2028\\ufeff\""},
      {"\xee\x80\x80\xf4\x8f\xbf\xbf", "\"\\ue000\\U0010ffff\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.out) << c.in;
  }
  EXPECT_EQ(Format("%q", "a b"), "\"a b\"");
  // Each element is quoted by itself, so the blank inside "b c" can be told from the one between
  // elements.
  EXPECT_EQ(Format("%q", std::vector<std::string>{"a", "b c"}), "[\"a\" \"b c\"]");
}

TEST(JoinTextsTest, SeparatorBetweenEachTwo) {
  EXPECT_EQ(JoinTexts({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(JoinTexts({"a"}, ", "), "a");
  EXPECT_EQ(JoinTexts({}, ", "), "");
}

TEST(JoinTextTest, BlanksBetweenOperands) {
  EXPECT_EQ(JoinText({"a", 1, true, std::vector<int64_t>{1, 2}}), "a 1 true [1 2]");
  EXPECT_EQ(JoinText({}), "");
}

}  // namespace
}  // namespace tandor
