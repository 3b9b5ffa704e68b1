// The JSON writer: the data files fix their bytes (member order, escapes, float
// forms, indentation), so the writer is the project's own.

#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

#include "base/float_text.h"
#include "base/json.h"
#include "base/utf8.h"

namespace tandor {
namespace {

// Plain notation for magnitudes within [1e-6, 1e21), exponent notation
// outside, with "e-07" shortened to "e-7".
template <typename F>
Result<std::string> FormatJsonFloat(F value) {
  // NaN has to be caught first: it compares false with everything, so the range test below would
  // send it to plain notation.
  if (std::isnan(value)) return Error("json: unsupported value: NaN");
  if (std::isinf(value)) {
    return Error(value > 0 ? "json: unsupported value: +Inf"
                           : "json: unsupported value: -Inf");
  }
  // Both limits are converted to F. The float nearest to 1e-6 is slightly below the double 1e-6,
  // so against a double limit 1e-6f would wrongly get an exponent. Zero is excluded because it too
  // lies below the lower limit.
  const F magnitude = std::fabs(value);
  const bool exponent_form =
      magnitude != 0 && (magnitude < F(1e-6) || magnitude >= F(1e21));
  DecimalDigits d = ShortestDigits(value);
  std::string text = exponent_form
                         ? ExponentNotation(d, d.exponent < 0 ? 1 : 2)
                         : PlainNotation(d);
  // The sign bit is tested rather than value < 0, which is false for -0.0 and would lose its minus
  // sign.
  return std::signbit(value) ? "-" + text : text;
}

void AppendHex4(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Bytes that stand for themselves in a string as this writer writes it.
bool IsPlainByte(char byte) {
  const unsigned char c = static_cast<unsigned char>(byte);
  // Bytes from 0x80 up are not plain even in valid text: they must be decoded to find invalid
  // bytes, U+2028 and U+2029.
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

Result<std::string> FormatJsonFloat64(double value) { return FormatJsonFloat(value); }
Result<std::string> FormatJsonFloat32(float value) { return FormatJsonFloat(value); }

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // Runs of plain bytes, most of any text, are copied whole.
    size_t plain = i;
    while (plain < text.size() && IsPlainByte(text[plain])) ++plain;
    out.append(text.data() + i, plain - i);
    i = plain;
    // The run may have reached the end of the text, where there is nothing left to decode.
    if (i == text.size()) break;
    Utf8Char c = DecodeUtf8(text, i);
    switch (c.code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        AppendHex4(out, c.code);
        break;
      default:
        // Validity is asked of the decoder, not read from the code: a U+FFFD that really stands in
        // the text is copied as its own bytes, while an invalid byte becomes the six-character
        // escape.
        if (!c.valid) {
          out += "\\ufffd";
        } else if (c.code < 0x20) {
          AppendHex4(out, c.code);
        } else {
          out.append(text.substr(i, c.length));
        }
    }
    i += c.length;
  }
  out += '"';
}

std::string QuoteJsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendJsonString(out, text);
  return out;
}

// The depth is the number of open containers, so a closing bracket lines up with its opener only
// if its entry is popped before this call. With indent 2 and two containers open, the next line
// starts with 4 blanks.
void JsonWriter::Newline() {
  if (indent_ <= 0) return;
  out_ += '\n';
  out_.append(has_members_.size() * indent_, ' ');
}

// Puts the comma and line break before a member or element. Key calls this for the whole member,
// so the value after a key only clears the flag. For {"a":1,"b":2} the comma comes from Key("b"),
// as the object by then holds a member.
void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  Newline();
}

void JsonWriter::BeginObject() {
  if (error_) return;
  BeforeValue();
  out_ += '{';
  has_members_.push_back(false);
}

// Needs a matching BeginObject, since it reads and pops that call's entry. After an error both
// calls do nothing, so the entries are left as they were at the failure.
void JsonWriter::EndObject() {
  if (error_) return;
  const bool had_members = has_members_.back();
  has_members_.pop_back();
  if (had_members) Newline();
  out_ += '}';
}

void JsonWriter::BeginArray() {
  if (error_) return;
  BeforeValue();
  out_ += '[';
  has_members_.push_back(false);
}

void JsonWriter::EndArray() {
  if (error_) return;
  const bool had_members = has_members_.back();
  has_members_.pop_back();
  if (had_members) Newline();
  out_ += ']';
}

// Must be followed by one value, which uses up after_key_.
void JsonWriter::Key(std::string_view name) {
  if (error_) return;
  BeforeValue();
  AppendJsonString(out_, name);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::String(std::string_view s) {
  if (error_) return;
  BeforeValue();
  AppendJsonString(out_, s);
}

void JsonWriter::Int(int64_t i) {
  if (error_) return;
  BeforeValue();
  out_ += std::to_string(i);
}

void JsonWriter::Bool(bool b) {
  if (error_) return;
  BeforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::Null() {
  if (error_) return;
  BeforeValue();
  out_ += "null";
}

// A failed number writes nothing, not even its comma, but a key before it is already out: the text
// then ends in something like {"a": and is incomplete.
void JsonWriter::Number(const Result<std::string>& text) {
  if (error_) return;
  if (!text.ok()) {
    error_ = text.error();
    return;
  }
  BeforeValue();
  out_ += text.value();
}

void JsonWriter::Float64(double d) { Number(FormatJsonFloat64(d)); }
// Formatting as a float keeps 0.1f as 0.1; widened to double first, it would come out as
// 0.10000000149011612.
void JsonWriter::Float32(float f) { Number(FormatJsonFloat32(f)); }

// The type is written tandor::Float64 because inside the class the bare name is the method. For a
// number read as "1.50", verbatim gives 1.50 and otherwise 1.5. The literal goes out unchecked, so
// whoever fills it must supply a valid JSON number.
void JsonWriter::WriteNumber(const tandor::Float64& f, bool verbatim) {
  if (verbatim && !f.literal.empty()) {
    Number(f.literal);
  } else if (f.exact) {
    Int(*f.exact);
  } else {
    Float64(f.value);
  }
}

// Picks the writer call by the exact type held. Once an error is set, the calls return at once, so
// the loops here need no check of their own.
void JsonWriter::WriteValue(const Value& v, bool verbatim) {
  if (error_) return;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          Null();
        } else if constexpr (std::is_same_v<T, std::string>) {
          String(x);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          Int(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          Bool(x);
        } else if constexpr (std::is_same_v<T, tandor::Float64>) {
          WriteNumber(x, verbatim);
        } else if constexpr (std::is_same_v<T, float>) {
          Float32(x);
        } else if constexpr (std::is_same_v<T, ValueObject>) {
          WriteObject(x, verbatim);
        } else {
          // Whatever type is left is taken to be a list. A new list type in Value needs its own
          // element branch: other elements reach Bool, where a double would silently turn into
          // true or false.
          BeginArray();
          for (const auto& element : x) {
            using E = std::decay_t<decltype(element)>;
            if constexpr (std::is_same_v<E, Value>) {
              WriteValue(element, verbatim);
            } else if constexpr (std::is_same_v<E, std::string>) {
              String(element);
            } else if constexpr (std::is_same_v<E, int64_t>) {
              Int(element);
            } else if constexpr (std::is_same_v<E, float>) {
              Float32(element);
            } else {
              Bool(element);
            }
          }
          EndArray();
        }
      },
      v.variant());
}

// For {"b":1,"a":2,"b":3}, verbatim repeats all three members as they stand; otherwise the result
// is {"a":2,"b":3}. The flag is passed down, so nested objects follow the same rule.
void JsonWriter::WriteObject(const ValueObject& object, bool verbatim) {
  BeginObject();
  if (verbatim) {
    for (const auto& [name, value] : object) {
      Key(name);
      WriteValue(value, true);
    }
  } else {
    for (const auto* member : SortedMembers(object)) {
      Key(member->first);
      WriteValue(member->second, false);
    }
  }
  EndObject();
}

void JsonWriter::Write(const Value& v) { WriteValue(v, false); }
void JsonWriter::WriteVerbatim(const Value& v) { WriteValue(v, true); }

Result<std::string> ToJson(const Value& v, int indent) {
  JsonWriter writer(indent);
  writer.Write(v);
  // The error is checked before the text is handed out, because a failed writer still holds the
  // part written so far.
  if (writer.error()) return writer.error();
  return writer.str();
}

}  // namespace tandor
