#ifndef TANDOR_BASE_UTF8_H_
#define TANDOR_BASE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tandor {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded character. An invalid sequence (a stray byte, an overlong form,
// a surrogate, a value above U+10FFFF, a truncated sequence) decodes as
// kReplacementChar with `valid` false and `length` 1, so that a caller moves
// on by exactly one byte.
struct Utf8Char {
  char32_t code = 0;
  size_t length = 1;
  bool valid = true;
};

// Decodes the character that starts at `pos` (< s.size()).
Utf8Char DecodeUtf8(std::string_view s, size_t pos);

// Appends the UTF-8 form of `code` (a valid scalar value) to `out`.
void AppendUtf8(std::string& out, char32_t code);

// True when `s` is entirely valid UTF-8.
bool IsValidUtf8(std::string_view s);

}  // namespace tandor

#endif  // TANDOR_BASE_UTF8_H_
