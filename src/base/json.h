#ifndef TANDOR_BASE_JSON_H_
#define TANDOR_BASE_JSON_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/value.h"

namespace tandor {

// ---- Reading ----

// Reads the first JSON value of `text` into a Value; text after that value is
// never looked at. Strings become text, numbers Float64 (with `exact` when the
// number is an integer within 64 bits and `literal` holding its text), true and
// false bool, arrays ValueList, objects ValueObject in document order, null no
// value. Nesting deeper than kMaxJsonDepth, invalid JSON and an empty text fail
// with a reader error that names the place, by line and column (1-based,
// counting characters), and what was expected: "invalid JSON at line 1,
// column 9: syntax error while parsing object key - unexpected end of input;
// expected string literal" ("unexpected end of JSON input" for a text of
// blanks only). The error never quotes the text: it may hold secrets. Invalid
// UTF-8 bytes inside strings are read as U+FFFD, as the writer would write
// them; outside strings each is one character that the reader refuses.
//
// Copying, comparing, printing, writing and destroying a Value recurse once per
// nesting level (about 2 KB of stack per level in an unoptimised build), so the
// limit keeps every such operation safe on a 2 MB thread stack; the data files
// of a run nest only as deep as resource names have segments.
inline constexpr int kMaxJsonDepth = 600;
Result<Value> ParseJson(std::string_view text);
// ParseJson of the whole file at `path`; the file's reading error (ReadFile)
// or the parse error.
Result<Value> ReadJsonFile(const std::string& path);

// Lenient member lookup used by every record reader: the last member whose
// name equals `key` exactly, else the last one equal to it ignoring letter case,
// else nullptr. Letter case is folded for ASCII letters only. Works on a
// ValueObject; any other kind yields nullptr.
const Value* FindMember(const Value& object, std::string_view key);

// The names of the members of `object` that no key of `keys` matches, as
// FindMember matches (exactly, or ignoring the case of ASCII letters), in
// document order. Empty for any other kind than a ValueObject.
std::vector<std::string> UnmatchedMembers(const Value& object,
                                          std::span<const std::string_view> keys);

// ---- Writing ----

// Formats a float the way the data files write it: the shortest decimal form
// that reads back as the same value, in plain notation when the magnitude is
// within [1e-6, 1e21) (or zero) and in exponent notation otherwise, without a
// leading zero in the exponent ("1e-7", "1e+21"). Not-a-number and infinities
// have no JSON form and fail.
Result<std::string> FormatJsonFloat64(double value);
Result<std::string> FormatJsonFloat32(float value);

// The JSON string form of `text`: the JSON escapes, plus "<", ">", "&", U+2028
// and U+2029 written as \u003c, \u003e, \u0026, \u2028, \u2029. Invalid UTF-8
// bytes become U+FFFD.
std::string QuoteJsonString(std::string_view text);
// The same form, added to the end of `out`.
void AppendJsonString(std::string& out, std::string_view text);

// A streaming JSON writer. With indent 0 the output is compact; with indent N
// each nesting level is indented by N blanks and members/elements are on lines
// of their own ("{}" and "[]" stay on one line when empty). Records are written
// member by member in the order the caller gives; Value objects (hash maps) are
// written with their members sorted by name, ascending by bytes, the last
// duplicate winning. The first value that has no JSON form (NaN, infinity)
// makes the writer fail; error() then holds the reason and the output must not
// be used.
class JsonWriter {
 public:
  explicit JsonWriter(int indent = 0) : indent_(indent) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the current object.
  void Key(std::string_view name);

  void String(std::string_view s);
  void Int(int64_t i);
  void Bool(bool b);
  void Null();
  void Float64(double d);
  void Float32(float f);
  // Any value, objects sorted as described above. A Float64 that holds an exact
  // 64-bit integer is written as that integer (9007199254740993 survives).
  void Write(const Value& v);
  // A value exactly as read: object members in their stored order, numbers by
  // their literal text when they have one. Used for raw configuration values.
  void WriteVerbatim(const Value& v);

  const Error& error() const { return error_; }
  // The text written so far (no line end added).
  const std::string& str() const { return out_; }

 private:
  void BeforeValue();
  void Newline();
  // Appends a formatted number, or takes its error.
  void Number(const Result<std::string>& text);
  void WriteNumber(const tandor::Float64& f, bool verbatim);
  void WriteValue(const Value& v, bool verbatim);
  void WriteObject(const ValueObject& object, bool verbatim);

  int indent_;
  std::string out_;
  Error error_;
  // One entry per open object/array: whether it already holds a member.
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

// Convenience: the JSON text of one value (compact or indented), or the writer's
// error.
Result<std::string> ToJson(const Value& v, int indent = 0);

}  // namespace tandor

#endif  // TANDOR_BASE_JSON_H_
