/*
 * Checks the type text, the list size and the default text of values. The float cases sit on both
 * sides of the bounds where the exponent form starts. The object and list cases cover nesting,
 * order and duplicate names.
 */
#include "base/value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tandor {
namespace {

TEST(TypeTextTest, EachKindHasItsText) {
  EXPECT_EQ(TypeText(Value()), "");
  // A literal needs the const char* constructor: without it the pointer would convert to bool in
  // preference to std::string, and the text here would be "bool".
  EXPECT_EQ(TypeText(Value("x")), "string");
  EXPECT_EQ(TypeText(Value(1)), "int");
  EXPECT_EQ(TypeText(Value(true)), "bool");
  EXPECT_EQ(TypeText(Value(1.5)), "float64");
  EXPECT_EQ(TypeText(Value(1.5f)), "float32");
  // The text follows from the kind held, not from the elements, so an empty list still has the
  // text of its own kind.
  EXPECT_EQ(TypeText(Value(std::vector<std::string>{})), "[]string");
  EXPECT_EQ(TypeText(Value(std::vector<int64_t>{})), "[]int");
  EXPECT_EQ(TypeText(Value(std::vector<bool>{})), "[]bool");
  EXPECT_EQ(TypeText(Value(std::vector<float>{})), "[]float32");
  // Lists of any kind and objects must not pass for a supported type name.
  for (std::string_view name : {"int", "float", "string", "bool", "[]string",
                                "[]int", "[]bool", "[]float", "float64",
                                "float32", "[]float32"}) {
    EXPECT_NE(TypeText(Value(ValueList{})), name);
    EXPECT_NE(TypeText(Value(ValueObject{})), name);
  }
}

TEST(ValueTest, ListsReportTheirSize) {
  EXPECT_TRUE(Value(std::vector<bool>{true, false}).is_list());
  EXPECT_EQ(Value(std::vector<bool>{true, false}).list_size(), 2u);
  EXPECT_EQ(Value(ValueList{1, "a", Value()}).list_size(), 3u);
  EXPECT_FALSE(Value("abc").is_list());
  EXPECT_EQ(Value("abc").list_size(), 0u);
  // An object is stored as a vector as well, but does not count as a list.
  EXPECT_FALSE(Value(ValueObject{{"a", 1}}).is_list());
}

TEST(ToTextTest, FloatsUseShortestDigitsAndTheExponentBounds) {
  // 100000.0 has decimal exponent 5 and stays plain, while 1e6 has 6 and changes form; 0.0001 and
  // 1e-5 do the same at -4 and -5. 0.1f gives "0.1" only if its digits are sought at 32 bits, as
  // widened to double it would give 0.10000000149011612. In the last row value and exact integer
  // differ by one, which shows which of them is printed.
  const struct {
    Value value;
    const char* text;
  } cases[] = {
      {3.5, "3.5"},
      {100000.0, "100000"},
      {1e6, "1e+06"},
      {123456789.0, "1.23456789e+08"},
      {1e20, "1e+20"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.0001, "0.0001"},
      {1e-5, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-2.5, "-2.5"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {0.1f, "0.1"},
      {16777216.0f, "1.6777216e+07"},
      {1e-5f, "1e-05"},
      {Float64{9007199254740992.0, 9007199254740993, "9007199254740993"},
       "9007199254740993"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToText(c.value), c.text);
  }
}

TEST(ToTextTest, ScalarsListsAndObjects) {
  EXPECT_EQ(ToText(Value()), "<nil>");
  EXPECT_EQ(ToText(Value("a b")), "a b");
  EXPECT_EQ(ToText(Value(-42)), "-42");
  EXPECT_EQ(ToText(Value(false)), "false");
  EXPECT_EQ(ToText(Value(std::vector<std::string>{"a", "b", "c"})), "[a b c]");
  EXPECT_EQ(ToText(Value(std::vector<int64_t>{})), "[]");
  EXPECT_EQ(ToText(Value(std::vector<bool>{true, false})), "[true false]");
  EXPECT_EQ(ToText(Value(std::vector<float>{0.1f, 2.5f})), "[0.1 2.5]");
  EXPECT_EQ(ToText(Value(ValueList{1, "a", true, Value()})), "[1 a true <nil>]");
  // The inner list and object are elements of kind Value, so this runs the recursion through
  // ToText.
  EXPECT_EQ(ToText(Value(ValueList{ValueList{1, 2}, ValueObject{{"k", "v"}}})),
            "[[1 2] map[k:v]]");
  // Sorted by name bytes, upper case first; the last duplicate wins.
  EXPECT_EQ(ToText(Value(ValueObject{{"b", "x"}, {"a", 1}, {"B", 2}, {"a", 3}})),
            "map[B:2 a:3 b:x]");
}

}  // namespace
}  // namespace tandor
