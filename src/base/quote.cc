// Quote, the "%q" form of a text.

#include <cstdio>
#include <string>

#include "base/format.h"
#include "base/utf8.h"

namespace tandor {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Characters that are not shown as themselves: controls, every space but the
// ASCII blank, invisible format characters, surrogates, private use areas and
// non-characters. Everything else (letters, marks, digits, punctuation,
// symbols) is printed as is; unassigned code points are not told apart.
constexpr Range kNonPrintable[] = {
    {0x00, 0x1F},       {0x7F, 0x9F},       {0xA0, 0xA0},
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
    {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool IsPrintable(char32_t c) {
  if ((c & 0xFFFE) == 0xFFFE) return false;  // U+xFFFE, U+xFFFF
  for (const Range& r : kNonPrintable) {
    if (c >= r.first && c <= r.last) return false;
  }
  return true;
}

std::string Hex(const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

std::string Escape(char32_t c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default: break;
  }
  if (c < 0x20 || c == 0x7F) return Hex("\\x%02x", c);
  if (c < 0x10000) return Hex("\\u%04x", c);
  return Hex("\\U%08x", c);
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = DecodeUtf8(text, i);
    if (!c.valid) {
      out += Hex("\\x%02x", static_cast<unsigned char>(text[i]));
    } else if (c.code == '"' || c.code == '\\') {
      out += '\\';
      out += static_cast<char>(c.code);
    } else if (IsPrintable(c.code)) {
      out.append(text.substr(i, c.length));
    } else {
      out += Escape(c.code);
    }
    i += c.length;
  }
  return out + "\"";
}

}  // namespace tandor
