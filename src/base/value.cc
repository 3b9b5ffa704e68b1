/*
 * Turns a Value into its type text or its default text by visiting the variant it holds. ToText
 * and TextVisitor call each other, so nested lists and objects are written to any depth. Floats of
 * both widths go through FloatText, which picks the plain or the exponent form. Objects go through
 * SortedMembers, which settles order and duplicates before a member is written.
 */
#include "base/value.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

#include "base/float_text.h"

namespace tandor {
namespace {

// The exponent bounds of the default float form: plain within
// [kMinPlainExponent, kMaxPlainExponent], exponent form outside.
constexpr int kMinPlainExponent = -4;
constexpr int kMaxPlainExponent = 5;

template <typename F>
std::string FloatText(F x) {
  // NaN and the infinities have no decimal digits, so they are answered before ShortestDigits is
  // asked.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
  DecimalDigits d = ShortestDigits(x);
  std::string text =
      d.exponent < kMinPlainExponent || d.exponent > kMaxPlainExponent
          ? ExponentNotation(d, 2)
          : PlainNotation(d);
  // The sign bit is tested rather than x < 0, because -0.0 is not less than zero and would lose
  // its sign; it prints as "-0".
  return std::signbit(x) ? "-" + text : text;
}

std::string Float64Text(const Float64& f) {
  // The exact integer wins over the double, which may be rounded: 9007199254740993 is held as
  // 9007199254740992.0 there.
  return f.exact ? std::to_string(*f.exact) : FloatText(f.value);
}

std::string ObjectText(const ValueObject& object) {
  std::string out = "map[";
  const char* separator = "";
  for (const auto* member : SortedMembers(object)) {
    out += separator + member->first + ":" + ToText(member->second);
    separator = " ";
  }
  return out + "]";
}

struct TextVisitor {
  std::string operator()(std::monostate) const { return "<nil>"; }
  std::string operator()(const std::string& s) const { return s; }
  std::string operator()(int64_t i) const { return std::to_string(i); }
  std::string operator()(bool b) const { return b ? "true" : "false"; }
  std::string operator()(const Float64& f) const { return Float64Text(f); }
  std::string operator()(float f) const { return FloatText(f); }
  // Value is not itself a kind in the variant; this overload serves the elements of a ValueList
  // and leads back through ToText.
  std::string operator()(const Value& v) const { return ToText(v); }
  std::string operator()(const ValueObject& o) const { return ObjectText(o); }
  template <typename T>
  std::string operator()(const std::vector<T>& list) const {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ' ';
      // Some standard libraries yield a proxy object for an element of std::vector<bool>; the cast
      // makes it a plain bool, so that the bool overload is chosen.
      out += (*this)(static_cast<const T&>(list[i]));
    }
    return out + "]";
  }
};

struct TypeVisitor {
  std::string_view operator()(std::monostate) const { return kTypeNone; }
  std::string_view operator()(const std::string&) const { return kTypeString; }
  std::string_view operator()(int64_t) const { return kTypeInt; }
  std::string_view operator()(bool) const { return kTypeBool; }
  std::string_view operator()(const Float64&) const { return kTypeFloat64; }
  std::string_view operator()(float) const { return kTypeFloat32; }
  std::string_view operator()(const std::vector<std::string>&) const {
    return kTypeStringList;
  }
  std::string_view operator()(const std::vector<int64_t>&) const {
    return kTypeIntList;
  }
  std::string_view operator()(const std::vector<bool>&) const {
    return kTypeBoolList;
  }
  std::string_view operator()(const std::vector<float>&) const {
    return kTypeFloat32List;
  }
  std::string_view operator()(const ValueList&) const { return kTypeAnyList; }
  std::string_view operator()(const ValueObject&) const { return kTypeObject; }
};

}  // namespace

bool Value::is_list() const {
  return is<std::vector<std::string>>() || is<std::vector<int64_t>>() ||
         is<std::vector<bool>>() || is<std::vector<float>>() || is<ValueList>();
}

size_t Value::list_size() const {
  return std::visit(
      [](const auto& v) -> size_t {
        using T = std::decay_t<decltype(v)>;
        // The list kinds are named one by one because text and objects have a size() too, yet must
        // count as 0. The branch must be `if constexpr`, since v.size() would not compile for a
        // number.
        if constexpr (std::is_same_v<T, std::vector<std::string>> ||
                      std::is_same_v<T, std::vector<int64_t>> ||
                      std::is_same_v<T, std::vector<bool>> ||
                      std::is_same_v<T, std::vector<float>> ||
                      std::is_same_v<T, ValueList>) {
          return v.size();
        } else {
          return 0;
        }
      },
      v_);
}

std::vector<const ValueObject::value_type*> SortedMembers(
    const ValueObject& object) {
  std::vector<const ValueObject::value_type*> members;
  members.reserve(object.size());
  // Only addresses are collected, so no member is copied; the result is usable as long as `object`
  // is alive and its members stay in place.
  for (const auto& member : object) members.push_back(&member);
  // Stable, so that among equal names the last one stays last.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<const ValueObject::value_type*> unique;
  unique.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    // Equal names are now neighbours, and each one followed by its own name is dropped. From b:x,
    // a:1, a:3 the sort makes a:1, a:3, b:x; a:1 is skipped, and a:3 and b:x remain.
    if (i + 1 < members.size() && members[i + 1]->first == members[i]->first) {
      continue;
    }
    unique.push_back(members[i]);
  }
  return unique;
}

std::string_view TypeText(const Value& value) {
  return std::visit(TypeVisitor{}, value.variant());
}

std::string ToText(const Value& value) {
  return std::visit(TextVisitor{}, value.variant());
}

}  // namespace tandor
