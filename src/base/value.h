#ifndef TANDOR_BASE_VALUE_H_
#define TANDOR_BASE_VALUE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tandor {

class Value;

// A list of values of any kind (a JSON array read into values).
using ValueList = std::vector<Value>;
// An object: members in insertion order (document order when read from JSON).
// Duplicate names may occur; readers and writers treat the last one as the
// member's value. Writers that need map semantics sort by name (JsonWriter does).
using ValueObject = std::vector<std::pair<std::string, Value>>;

// A 64-bit floating-point number. Numbers read from JSON arrive as this kind;
// when the JSON number was an integer that fits 64 bits, `exact` keeps it, so
// that 64-bit integers survive a file round trip (a double alone would round
// them). `literal` is the number's text as it stood in the JSON document (empty
// for numbers made in code); only the verbatim writer uses it.
struct Float64 {
  double value = 0;
  std::optional<int64_t> exact;
  std::string literal;

  bool operator==(const Float64& other) const { return value == other.value; }
};

// Type texts of the value kinds. Lists of any kind and objects have texts that
// equal no supported resource type name.
inline constexpr std::string_view kTypeNone = "";
inline constexpr std::string_view kTypeString = "string";
inline constexpr std::string_view kTypeInt = "int";
inline constexpr std::string_view kTypeBool = "bool";
inline constexpr std::string_view kTypeFloat64 = "float64";
inline constexpr std::string_view kTypeFloat32 = "float32";
inline constexpr std::string_view kTypeStringList = "[]string";
inline constexpr std::string_view kTypeIntList = "[]int";
inline constexpr std::string_view kTypeBoolList = "[]bool";
inline constexpr std::string_view kTypeFloat32List = "[]float32";
inline constexpr std::string_view kTypeAnyList = "[]any";
inline constexpr std::string_view kTypeObject = "map[string]any";

// A value of any kind, or no value (the default).
class Value {
 public:
  using Variant =
      std::variant<std::monostate, std::string, int64_t, bool, Float64, float,
                   std::vector<std::string>, std::vector<int64_t>,
                   std::vector<bool>, std::vector<float>, ValueList,
                   ValueObject>;

  Value() = default;
  Value(std::string s) : v_(std::move(s)) {}          // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}   // NOLINT
  Value(const char* s) : v_(std::string(s)) {}        // NOLINT
  Value(int64_t i) : v_(i) {}                          // NOLINT
  Value(int i) : v_(static_cast<int64_t>(i)) {}        // NOLINT
  Value(long long i) : v_(static_cast<int64_t>(i)) {}  // NOLINT
  Value(unsigned i) : v_(static_cast<int64_t>(i)) {}   // NOLINT
  Value(unsigned long i) : v_(static_cast<int64_t>(i)) {}       // NOLINT
  Value(unsigned long long i) : v_(static_cast<int64_t>(i)) {}  // NOLINT
  Value(bool b) : v_(b) {}                             // NOLINT
  Value(double d) : v_(Float64{d, std::nullopt, {}}) {}  // NOLINT
  Value(Float64 f) : v_(std::move(f)) {}               // NOLINT
  Value(float f) : v_(f) {}                            // NOLINT
  Value(std::vector<std::string> l) : v_(std::move(l)) {}  // NOLINT
  Value(std::vector<int64_t> l) : v_(std::move(l)) {}      // NOLINT
  Value(std::vector<bool> l) : v_(std::move(l)) {}         // NOLINT
  Value(std::vector<float> l) : v_(std::move(l)) {}        // NOLINT
  Value(ValueList l) : v_(std::move(l)) {}                 // NOLINT
  Value(ValueObject o) : v_(std::move(o)) {}               // NOLINT

  bool is_none() const { return std::holds_alternative<std::monostate>(v_); }
  template <typename T>
  bool is() const { return std::holds_alternative<T>(v_); }
  template <typename T>
  const T& as() const { return std::get<T>(v_); }
  template <typename T>
  T& as() { return std::get<T>(v_); }
  template <typename T>
  const T* get_if() const { return std::get_if<T>(&v_); }

  const Variant& variant() const { return v_; }

  // True for the typed lists and the list of any kind.
  bool is_list() const;
  // Number of elements of a list; 0 for every other kind.
  size_t list_size() const;

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  Variant v_;
};

// The members of `object` sorted by name, ascending by bytes, with only the
// last member of each name kept (map semantics). The pointers point into
// `object`.
std::vector<const ValueObject::value_type*> SortedMembers(
    const ValueObject& object);

// The type text of the value's kind (kTypeNone for no value).
std::string_view TypeText(const Value& value);

// The default text form ("%v"):
//   - text unchanged; integers in decimal; booleans "true" / "false";
//   - floats in their shortest round-trip digits (32-bit floats with 32-bit
//     shortest digits). With exp the decimal exponent of those digits
//     (d.ddd x 10^exp), exponent form when exp < -4 or exp >= 6 ("1e+06",
//     "1.5e-05": mantissa, "e", sign, at least two exponent digits), plain
//     otherwise ("100000", "0.0001", "3.5"); "NaN", "+Inf", "-Inf". A Float64
//     that holds an exact 64-bit integer prints that integer;
//   - lists as "[a b c]", each element in its own default form (a list of any
//     kind: "[1 a true <nil>]");
//   - objects as "map[a:1 b:x]", members sorted by name bytes, the last
//     duplicate winning;
//   - no value as "<nil>".
std::string ToText(const Value& value);

}  // namespace tandor

#endif  // TANDOR_BASE_VALUE_H_
