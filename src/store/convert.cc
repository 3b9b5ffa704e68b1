// Conversion of values between kinds, one converter per source kind.

#include "store/convert.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <string>

#include "base/format.h"
#include "base/json.h"

namespace tandor {
namespace {

Error CannotConvert(std::string_view to) { return Error(Format("Cannot convert to type %s", to)); }

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return Error(Format("invalid boolean %q", s));
}

// An optional sign and decimal digits, nothing else, within 64 bits.
Result<int64_t> ParseInt(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && s.front() == '+')) {
    return Error(Format("invalid integer %q", s));
  }
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec == std::errc::result_out_of_range) return Error(Format("integer %q out of range", s));
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return Error(Format("invalid integer %q", s));
  }
  return n;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != b[i]) return false;
  }
  return true;
}

// A decimal or hexadecimal floating-point number ("0x1.8p3": the binary
// exponent is required), rounded to the nearest 32-bit value. A number beyond
// the 32-bit range fails; one too small for it becomes zero or subnormal.
// "inf", "infinity" and "nan" fail too, in any letter case and with any sign:
// JSON has no form for them, so a resource holding one would make the state
// file of the whole run unwritable.
Result<float> ParseFloat32(std::string_view s) {
  const Error invalid(Format("invalid number %q", s));
  std::string_view body = s;
  const bool negative = !body.empty() && body.front() == '-';
  if (!body.empty() && (body.front() == '-' || body.front() == '+')) body.remove_prefix(1);
  if (EqualsIgnoringCase(body, "inf") || EqualsIgnoringCase(body, "infinity") ||
      EqualsIgnoringCase(body, "nan")) {
    return Error(Format("number %q is not finite: a state file cannot hold it", s));
  }
  auto format = std::chars_format::general;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    body.remove_prefix(2);
    if (body.find_first_of("pP") == std::string_view::npos) return invalid;
    format = std::chars_format::hex;
  }
  // from_chars takes no sign of its own, so nothing else may start the body.
  const bool hex = format == std::chars_format::hex;
  if (body.empty() || !(body.front() == '.' ||
                        (hex ? std::isxdigit(static_cast<unsigned char>(body.front()))
                             : std::isdigit(static_cast<unsigned char>(body.front()))))) {
    return invalid;
  }
  const char* const last = body.data() + body.size();
  float f = 0;
  const auto [end, ec] = std::from_chars(body.data(), last, f, format);
  if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) return invalid;
  if (ec == std::errc::result_out_of_range) {
    // The syntax is sound; strtof tells an overflow (infinity) from an
    // underflow (zero or a subnormal, which is accepted).
    f = std::strtof(std::string(s).c_str(), nullptr);
    if (std::isinf(f)) return Error(Format("number %q out of range", s));
    return f;
  }
  return negative ? -f : f;
}

// A 64-bit float as an integer, truncated toward zero; the exact integer a
// JSON number carries wins.
Result<int64_t> Float64ToInt(const Float64& x) {
  if (x.exact) return *x.exact;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(x.value) || x.value >= kLimit || x.value < -kLimit) {
    return Error(Format("%v is outside the range of int", x.value));
  }
  return static_cast<int64_t>(x.value);
}

// ---- Lists of any kind, element by element ----

Error ElementError(const Value& element, std::string_view element_type) {
  return Error(Format("cannot use %v (%s) as %s", element, TypeText(element), element_type));
}

// The largest magnitude that still rounds to a finite 32-bit float (halfway
// to the next power of two rounds up, to infinity).
constexpr double kFloat32Limit = static_cast<double>((1 << 25) - 1) * 0x1p103;

// A number with no fractional part within the 64-bit range.
Result<int64_t> IntElement(const Value& e) {
  if (e.is_none()) return int64_t{0};
  if (const auto* i = e.get_if<int64_t>()) return *i;
  Float64 x;
  if (const auto* f = e.get_if<Float64>()) {
    x = *f;
  } else if (const auto* f = e.get_if<float>()) {
    x.value = *f;
  } else {
    return ElementError(e, "int");
  }
  if (!x.exact && std::trunc(x.value) != x.value) return ElementError(e, "int");
  Result<int64_t> n = Float64ToInt(x);
  if (!n.ok()) return ElementError(e, "int");
  return n;
}

// Any number within the 32-bit range, rounded to the nearest 32-bit value.
Result<float> Float32Element(const Value& e) {
  if (e.is_none()) return 0.0f;
  double d;
  if (const auto* x = e.get_if<Float64>()) {
    d = x->value;
  } else if (const auto* f = e.get_if<float>()) {
    d = *f;
  } else if (const auto* i = e.get_if<int64_t>()) {
    d = static_cast<double>(*i);
  } else {
    return ElementError(e, "float32");
  }
  if (!std::isfinite(d) || std::fabs(d) >= kFloat32Limit) return ElementError(e, "float32");
  return static_cast<float>(d);
}

Result<bool> BoolElement(const Value& e) {
  if (e.is_none()) return false;
  if (const auto* b = e.get_if<bool>()) return *b;
  return ElementError(e, "bool");
}

Result<std::string> StringElement(const Value& e) {
  if (e.is_none()) return std::string();
  if (const auto* s = e.get_if<std::string>()) return *s;
  return ElementError(e, "string");
}

template <typename T, typename ReadElement>
Result<Value> ToSliceOfType(const ValueList& list, ReadElement read) {
  std::vector<T> out;
  out.reserve(list.size());
  for (const Value& element : list) {
    auto converted = read(element);
    if (!converted.ok()) return converted.error();
    out.push_back(std::move(converted).value());
  }
  return Value(std::move(out));
}

// ---- Converters ----

Result<Value> FromString(const std::string& s, std::string_view to) {
  if (to == "int") {
    Result<int64_t> n = ParseInt(s);
    if (!n.ok()) return n.error();
    return Value(n.value());
  }
  if (to == "bool") {
    Result<bool> b = ParseBool(s);
    if (!b.ok()) return b.error();
    return Value(b.value());
  }
  if (to == "string") return Value(s);
  if (to == "float") {
    Result<float> f = ParseFloat32(s);
    if (!f.ok()) return f.error();
    return Value(static_cast<double>(f.value()));
  }
  if (to == "[]string") {
    Result<Value> json = ParseJson(s);
    if (!json.ok()) return json.error();
    if (json.value().is_none()) return Value(std::vector<std::string>{});
    const auto* list = json.value().get_if<ValueList>();
    if (list == nullptr) return Error(Format("%q is not a JSON array of strings", s));
    return ToSliceOfType<std::string>(*list, StringElement);
  }
  return CannotConvert(to);
}

Result<Value> FromInt(int64_t n, std::string_view to) {
  if (to == "int") return Value(n);
  if (to == "bool") return Value(n != 0);
  if (to == "string") return Value(std::to_string(n));
  return CannotConvert(to);
}

Result<Value> FromBool(bool b, std::string_view to) {
  if (to == "int") return Value(int64_t{b ? 1 : 0});
  if (to == "bool") return Value(b);
  if (to == "string") return Value(b ? "true" : "false");
  return CannotConvert(to);
}

Result<Value> FromFloat64(const Float64& x, std::string_view to) {
  if (to == "int") {
    Result<int64_t> n = Float64ToInt(x);
    if (!n.ok()) return n.error();
    return Value(n.value());
  }
  if (to == "float") return Value(x);
  return CannotConvert(to);
}

Result<Value> FromFloat32Slice(const std::vector<float>& list, std::string_view to) {
  if (to == "[]float") return Value(list);
  return CannotConvert(to);
}

Result<Value> FromAnyList(const ValueList& list, std::string_view to) {
  if (to == "[]int") return ToSliceOfType<int64_t>(list, IntElement);
  if (to == "[]bool") return ToSliceOfType<bool>(list, BoolElement);
  if (to == "[]float") return ToSliceOfType<float>(list, Float32Element);
  if (to == "[]string") return ToSliceOfType<std::string>(list, StringElement);
  return CannotConvert(to);
}

}  // namespace

Result<Value> Convert(const Value& val, std::string_view to) {
  if (const auto* s = val.get_if<std::string>()) return FromString(*s, to);
  if (const auto* n = val.get_if<int64_t>()) return FromInt(*n, to);
  if (const auto* b = val.get_if<bool>()) return FromBool(*b, to);
  if (const auto* x = val.get_if<Float64>()) return FromFloat64(*x, to);
  if (const auto* l = val.get_if<std::vector<float>>()) return FromFloat32Slice(*l, to);
  if (const auto* l = val.get_if<ValueList>()) return FromAnyList(*l, to);
  // Only named scalar kinds have a type name here; lists and objects show none.
  return Error(Format("No type converts available for %s", val.is<float>() ? "float32" : ""));
}

}  // namespace tandor
