#ifndef TANDOR_BASE_FORMAT_H_
#define TANDOR_BASE_FORMAT_H_

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace tandor {

// printf-style formatting with the verbs the system's messages use:
//   %s  text unchanged (other kinds in their default text form)
//   %v  default text form (ToText)
//   %d  integer in decimal (a float holding a whole number within 64 bits as
//       that integer, any other value in its default text form)
//   %q  double-quoted text with escapes (\" \\ \n \t \r \a \b \f \v, \xNN for
//       invalid UTF-8 bytes and other control bytes, \uNNNN / \UNNNNNNNN for
//       non-printable code points)
//   %-*s / %*s  text padded on the right / left to the width taken from the
//       preceding integer argument
//   %%  a percent sign
// A decimal width ("%5d") pads as "*" does; a negative "*" width pads on the
// right. A verb without an argument prints "%!v(MISSING)" (with its own letter),
// a "*" whose argument is no integer "%!(BADWIDTH)", a "%" at the end
// "%!(NOVERB)", an unknown verb "%!z(int=5)"; extra arguments are ignored.
// Widths count characters (UTF-8 code points), not bytes.
// Outside text (file names, error texts, tool output) must only ever be an
// argument, never the format.
std::string FormatArgs(std::string_view format, const std::vector<Value>& args);

// An Error formats as its message text.
inline Value FormatArg(const Error& e) { return Value(e.message()); }
template <typename T>
Value FormatArg(T&& v) {
  if constexpr (std::is_same_v<std::decay_t<T>, Error>) {
    return Value(v.message());  // also for non-const and temporary errors
  } else {
    return Value(std::forward<T>(v));
  }
}

template <typename... Args>
std::string Format(std::string_view format, Args&&... args) {
  return FormatArgs(format, std::vector<Value>{FormatArg(std::forward<Args>(args))...});
}

// The operands in their default text form, separated by single blanks.
std::string JoinText(const std::vector<Value>& operands);

// The texts with `separator` between each two: "a, b" for {"a", "b"} and ", ".
std::string JoinTexts(const std::vector<std::string>& texts, std::string_view separator);

// The "%q" form of one text.
std::string Quote(std::string_view text);

}  // namespace tandor

#endif  // TANDOR_BASE_FORMAT_H_
