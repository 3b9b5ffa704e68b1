/*
 * Checks Convert by tables: a case gives a source value, a target type name and the value wanted,
 * and Check runs the cases through Convert and compares kind and content. Sources are built
 * directly as values or, where a list of mixed kinds or an exact integer is needed, read from JSON
 * text by the Json helper. The last test calls Convert directly to pin the two error texts, which
 * the tables don't look at.
 */
#include "store/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json.h"
#include "testing/base/assert_ok.h"

namespace tandor {
namespace {

struct Case {
  Value from;
  std::string to;
  // Since no value stands for failure, a table can't expect a conversion to succeed with no value.
  Value want;  // no value: the conversion must fail
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Result<Value> got = Convert(c.from, c.to);
    const std::string label = ToText(c.from) + " (" + std::string(TypeText(c.from)) + ") to " + c.to;
    if (c.want.is_none()) {
      // The streamed text is built only when the expectation fails, that is when `got` holds a
      // value, so value() is not called on an error here.
      EXPECT_FALSE(got.ok()) << label << " gave " << ToText(got.value());
    } else {
      ASSERT_OK(got) << label;
      // Kinds are compared by name first, so a result of the wrong kind is reported as two type
      // names and not just as unequal values.
      EXPECT_EQ(TypeText(got.value()), TypeText(c.want)) << label;
      EXPECT_EQ(got.value(), c.want) << label << " gave " << ToText(got.value());
    }
  }
}

// On bad JSON the result is no value, which Convert refuses. A case wanting kFail would then pass
// for the wrong reason, so EXPECT_OK marks the test as failed first.
Value Json(std::string_view text) {
  Result<Value> v = ParseJson(text);
  EXPECT_OK(v);
  return v.ok() ? v.value() : Value();
}

// Default-constructed, so is_none() holds and Check takes its failure branch.
const Value kFail;

// Text to "float" goes through a 32-bit float and is widened again, hence 0.1 gives
// 0.10000000149011612. "-0X1P-2" loses its sign and prefix, "1P-2" reads as 0.25, and the sign is
// put back. "1e-50" and "1e39" are both out of range for from_chars; strtof then separates the
// underflow, which is accepted, from the overflow. "5" to "[]int" fails because "[]string" is the
// only list target for text.
TEST(ConvertTest, FromText) {
  Check({
      {Value("42"), "int", Value(int64_t{42})},
      {Value("+42"), "int", Value(int64_t{42})},
      {Value("-42"), "int", Value(int64_t{-42})},
      {Value(" 42"), "int", kFail},
      {Value("42 "), "int", kFail},
      {Value("4.2"), "int", kFail},
      {Value("+-4"), "int", kFail},
      {Value(""), "int", kFail},
      {Value("9223372036854775807"), "int", Value(int64_t{9223372036854775807})},
      {Value("9223372036854775808"), "int", kFail},
      {Value("True"), "bool", Value(true)},
      {Value("T"), "bool", Value(true)},
      {Value("1"), "bool", Value(true)},
      {Value("FALSE"), "bool", Value(false)},
      {Value("f"), "bool", Value(false)},
      {Value("yes"), "bool", kFail},
      {Value("TrUe"), "bool", kFail},
      {Value("a b"), "string", Value("a b")},
      {Value("0.1"), "float", Value(0.10000000149011612)},
      {Value("-2.5e3"), "float", Value(-2500.0)},
      {Value(".5"), "float", Value(0.5)},
      {Value("0x1.8p1"), "float", Value(3.0)},
      {Value("-0X1P-2"), "float", Value(-0.25)},
      {Value("0x18"), "float", kFail},  // hexadecimal needs its binary exponent
      {Value("1e-50"), "float", Value(0.0)},  // too small: rounds to zero
      {Value("1e39"), "float", kFail},
      // Not finite: the state file could not hold them.
      {Value("Infinity"), "float", kFail},
      {Value("-inf"), "float", kFail},
      {Value("NaN"), "float", kFail},
      {Value("+nan"), "float", kFail},
      {Value("1,5"), "float", kFail},
      {Value(" 1"), "float", kFail},
      {Value("abc"), "float", kFail},
      {Value(R"(["a","b"])"), "[]string", Value(std::vector<std::string>{"a", "b"})},
      {Value(R"(["a",null])"), "[]string", Value(std::vector<std::string>{"a", ""})},
      {Value("null"), "[]string", Value(std::vector<std::string>{})},
      {Value("a,b"), "[]string", kFail},
      {Value("[1]"), "[]string", kFail},
      {Value("\"a\""), "[]string", kFail},
      {Value("5"), "[]int", kFail},
  });
}

// The 64-bit limits are not symmetric: 2^63 is one past the largest integer and fails, while -2^63
// is the smallest integer and converts. A 64-bit float to "float" stays as it is, so -2.7 is not
// rounded to 32 bits as text would be.
TEST(ConvertTest, FromScalars) {
  Check({
      {Value(int64_t{7}), "int", Value(int64_t{7})},
      {Value(int64_t{7}), "string", Value("7")},
      {Value(int64_t{-7}), "string", Value("-7")},
      {Value(int64_t{-7}), "bool", Value(true)},
      {Value(int64_t{0}), "bool", Value(false)},
      {Value(int64_t{7}), "float", kFail},
      {Value(true), "int", Value(int64_t{1})},
      {Value(false), "int", Value(int64_t{0})},
      {Value(true), "string", Value("true")},
      {Value(false), "bool", Value(false)},
      {Value(-2.7), "int", Value(int64_t{-2})},
      {Value(3.9), "int", Value(int64_t{3})},
      {Value(-2.7), "float", Value(-2.7)},
      {Value(-2.7), "string", kFail},
      // Beyond the 64-bit range, or not a number: no integer at all.
      {Value(9223372036854775808.0), "int", kFail},
      {Value(-9223372036854775808.0), "int", Value(std::numeric_limits<int64_t>::min())},
      {Value(1e300), "int", kFail},
      {Value(std::nan("")), "int", kFail},
      {Value(std::numeric_limits<double>::infinity()), "int", kFail},
      {Value(std::vector<float>{0.5f}), "[]float", Value(std::vector<float>{0.5f})},
      {Value(std::vector<float>{0.5f}), "[]int", kFail},
  });
}

// 9007199254740993 is 2^53 + 1, which a double can't hold; going through one would give
// 9007199254740992. The expected result therefore needs the exact integer kept beside the double,
// both for a single number and for a list element.
TEST(ConvertTest, LargeIntegersFromJsonStayExact) {
  Result<Value> n = Convert(Json("9007199254740993"), "int");
  ASSERT_OK(n);
  EXPECT_EQ(n.value().as<int64_t>(), int64_t{9007199254740993});
  Result<Value> list = Convert(Json("[9007199254740993, -9223372036854775808]"), "[]int");
  ASSERT_OK(list);
  EXPECT_EQ(list.value(),
            Value(std::vector<int64_t>{9007199254740993, std::numeric_limits<int64_t>::min()}));
}

TEST(ConvertTest, FromListsOfAnyKind) {
  Check({
      {Json("[1, 2.0, null]"), "[]int", Value(std::vector<int64_t>{1, 2, 0})},
      {Json("[1, 2.5]"), "[]int", kFail},
      {Json("[1, \"2\"]"), "[]int", kFail},
      {Json("[1e21]"), "[]int", kFail},
      {Json("[9223372036854775808]"), "[]int", kFail},
      {Json("[[1]]"), "[]int", kFail},
      {Json("[true, null]"), "[]bool", Value(std::vector<bool>{true, false})},
      {Json("[1]"), "[]bool", kFail},
      {Json("[0.1, 2, null]"), "[]float", Value(std::vector<float>{0.1f, 2.0f, 0.0f})},
      {Json("[1e39]"), "[]float", kFail},
      {Json("[3.4028235e38]"), "[]float",
       Value(std::vector<float>{std::numeric_limits<float>::max()})},
      {Json("[\"x\"]"), "[]float", kFail},
      {Json("[\"a\", null]"), "[]string", Value(std::vector<std::string>{"a", ""})},
      {Json("[{}]"), "[]string", kFail},
      {Json("[]"), "[]string", Value(std::vector<std::string>{})},
      {Json("[1]"), "int", kFail},
  });
}

// The text depends on which step refuses: a source kind with a converter names the target, a kind
// without one names the source.
TEST(ConvertTest, ErrorTexts) {
  EXPECT_EQ(Convert(Value("5"), "[]int").error().message(), "Cannot convert to type []int");
  // Sources without a converter show no type name, except a 32-bit float.
  EXPECT_EQ(Convert(Value(std::vector<std::string>{"1"}), "[]int").error().message(),
            "No type converts available for ");
  EXPECT_EQ(Convert(Json("{}"), "string").error().message(), "No type converts available for ");
  EXPECT_EQ(Convert(Value(1.5f), "float").error().message(),
            "No type converts available for float32");
  // Target names compare exactly, letter case included.
  for (const Value& source : {Value("1"), Value(int64_t{1}), Value(true), Value(1.0),
                              Value(std::vector<float>{}), Json("[]")}) {
    // The six sources reach the six converters, each of which ends in its own refusal of unknown
    // targets.
    EXPECT_EQ(Convert(source, "Int").error().message(), "Cannot convert to type Int");
    EXPECT_EQ(Convert(source, "String").error().message(), "Cannot convert to type String");
  }
}

}  // namespace
}  // namespace tandor
