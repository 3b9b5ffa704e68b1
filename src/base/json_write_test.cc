/*
 * Pins the JSON output byte for byte: number forms, string escapes, member order, layout and
 * errors. A finished Value goes through ToJson, which sorts object members, while JsonWriter takes
 * a stream of calls and keeps their order. Both give NaN or an infinity back as an error, so the
 * tests look at the error before or instead of the text. The last test feeds one parsed text to
 * both paths to show where they differ.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/base/assert_ok.h"

namespace tandor {
namespace {

// A failed conversion is recorded without ending the test, and the empty string returned then
// fails the caller's comparison too, since value() must not be read from an error.
std::string Json(const Value& v, int indent = 0) {
  Result<std::string> r = ToJson(v, indent);
  EXPECT_OK(r);
  return r.ok() ? r.value() : "";
}

TEST(FormatJsonFloatTest, Float64Forms) {
  // The cases sit on both sides of the two switches to exponent form: 1e20 is written out in full
  // but 1e21 is not, and 0.000001 stays plain while 1e-7 does not. Digits are the fewest that read
  // back as the same double, so 0.1 + 0.2 needs seventeen.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1.5e21, "-1.5e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.000001, "0.000001"},
      {0.0000012, "0.0000012"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-10, "1e-10"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    Result<std::string> r = FormatJsonFloat64(c.value);
    // Ends the test on an error, because the next line reads value().
    ASSERT_OK(r);
    EXPECT_EQ(r.value(), c.text);
  }
}

TEST(FormatJsonFloatTest, Float32FormsUse32BitDigitsAndThresholds) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {16777216.0f, "16777216"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e21f, "1e+21"},
      {1e-7f, "1e-7"},
      // Below 1e-6 as a 64-bit number, but equal to the 32-bit 1e-6.
      {1e-6f, "0.000001"},
  };
  for (const auto& c : cases) {
    Result<std::string> r = FormatJsonFloat32(c.value);
    ASSERT_OK(r);
    EXPECT_EQ(r.value(), c.text);
  }
}

TEST(FormatJsonFloatTest, NoFormForNaNAndInfinities) {
  EXPECT_EQ(FormatJsonFloat64(std::nan("")).error().message(),
            "json: unsupported value: NaN");
  EXPECT_EQ(FormatJsonFloat64(std::numeric_limits<double>::infinity()).error().message(),
            "json: unsupported value: +Inf");
  EXPECT_EQ(FormatJsonFloat32(-std::numeric_limits<float>::infinity()).error().message(),
            "json: unsupported value: -Inf");
}

TEST(QuoteJsonStringTest, Escapes) {
  const struct {
    // A std::string rather than a char pointer, because one input starts with a NUL byte and needs
    // its explicit length of 4.
    std::string in;
    const char* out;
  } cases[] = {
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"\\ \n\r\t\b\f", R"("\\ \n\r\t\b\f")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xff" "a\xe2\x80", R"("\ufffda\ufffd\ufffd")"},
      {"h\xc3\xa9 \xf0\x9f\x98\x80", "\"h\xc3\xa9 \xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteJsonString(c.in), c.out);
  }
}

// Byte order puts "B" (0x42) before "_" (0x5F) before "a" (0x61), in nested objects too. Of the
// two "b" members the later one, 2, survives.
TEST(JsonWriterTest, ValuesSortMembersByBytes) {
  Value v = ValueObject{{"b", 1},
                        {"a", ValueObject{{"z", true}, {"Z", Value()}}},
                        {"B", "x"},
                        {"b", 2},
                        {"_", std::vector<float>{0.1f}}};
  EXPECT_EQ(Json(v), R"({"B":"x","_":[0.1],"a":{"Z":null,"z":true},"b":2})");
}

TEST(JsonWriterTest, IndentedAndCompactLayout) {
  Value v = ValueObject{{"a", 1}, {"b", ValueList{1}}, {"c", ValueObject{}},
                        {"d", std::vector<std::string>{}}};
  EXPECT_EQ(Json(v, 2),
            "{\n  \"a\": 1,\n  \"b\": [\n    1\n  ],\n  \"c\": {},\n  \"d\": []\n}");
  EXPECT_EQ(Json(v), R"({"a":1,"b":[1],"c":{},"d":[]})");
  EXPECT_EQ(Json(ValueObject{}, 2), "{}");
  EXPECT_EQ(Json(Value(), 2), "null");
}

TEST(JsonWriterTest, EveryKind) {
  Value v = ValueList{Value("s"), Value(-3), Value(false), Value(2.5),
                      Value(0.1f), std::vector<std::string>{"a"},
                      std::vector<int64_t>{1, 2}, std::vector<bool>{true},
                      std::vector<float>{1e-7f, 0.5f}};
  EXPECT_EQ(Json(v), R"(["s",-3,false,2.5,0.1,["a"],[1,2],[true],[1e-7,0.5]])");
}

// Sorted, "<k>" would come first; here it stays last, and its key is escaped like any string.
TEST(JsonWriterTest, StreamedRecordsKeepTheCallersOrder) {
  JsonWriter w(2);
  w.BeginObject();
  w.Key("version");
  w.String("0.0.1");
  w.Key("list");
  w.BeginArray();
  w.Float64(1e21);
  w.Float32(0.1f);
  w.Null();
  w.EndArray();
  w.Key("<k>");
  w.Bool(true);
  w.EndObject();
  EXPECT_OK(w.error());
  EXPECT_EQ(w.str(),
            "{\n  \"version\": \"0.0.1\",\n  \"list\": [\n    1e+21,\n    0.1,\n"
            "    null\n  ],\n  \"\\u003ck\\u003e\": true\n}");
}

TEST(JsonWriterTest, FailsOnTheFirstValueWithoutJsonForm) {
  JsonWriter w;
  w.BeginArray();
  w.Int(1);
  w.Float64(-std::numeric_limits<double>::infinity());
  // Calls after the failure are still allowed and leave the stored error in place.
  w.Int(2);
  w.EndArray();
  EXPECT_EQ(w.error().message(), "json: unsupported value: -Inf");
  EXPECT_EQ(ToJson(ValueObject{{"x", std::nan("")}}).error().message(),
            "json: unsupported value: NaN");
}

TEST(JsonWriterTest, ReadValuesRoundTrip) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the number must survive without
  // passing through one. The repeated "b" and spellings such as 1E2 show what verbatim output
  // keeps and ToJson normalizes.
  const std::string text =
      R"({"b":1.50,"a":[1E2,-0.0,9007199254740993,1e-7],"B":{"y":1,"x":2},"b":"last"})";
  Result<Value> v = ParseJson(text);
  ASSERT_OK(v);
  JsonWriter verbatim;
  verbatim.WriteVerbatim(v.value());
  EXPECT_EQ(verbatim.str(), text);
  EXPECT_EQ(Json(v.value()),
            R"({"B":{"x":2,"y":1},"a":[100,-0,9007199254740993,1e-7],"b":"last"})");
}

}  // namespace
}  // namespace tandor
