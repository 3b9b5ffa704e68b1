#include "base/format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/utf8.h"

namespace tandor {
namespace {

// One conversion: flags, width and verb letter, as parsed from the format.
struct Directive {
  bool left = false;
  int width = 0;
  char verb = 0;
};

// Number of characters (code points; invalid bytes count one each) of `s`,
// which is what a field width counts.
size_t CharCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size();) {
    i += DecodeUtf8(s, i).length;
    ++count;
  }
  return count;
}

std::string Pad(std::string text, const Directive& directive) {
  size_t n = CharCount(text);
  if (directive.width <= 0 || n >= static_cast<size_t>(directive.width)) return text;
  std::string fill(directive.width - n, ' ');
  return directive.left ? text + fill : fill + text;
}

// "%d": integers, and floats that hold a whole number within 64 bits; any
// other value in its default text form.
std::string DecimalText(const Value& v) {
  if (const auto* f = v.get_if<Float64>()) {
    if (f->exact) return std::to_string(*f->exact);
    double x = f->value;
    if (std::trunc(x) == x && x >= -0x1p63 && x < 0x1p63) {
      return std::to_string(static_cast<int64_t>(x));
    }
  }
  if (const auto* f = v.get_if<float>()) {
    float x = *f;
    if (std::trunc(x) == x && x >= -0x1p63f && x < 0x1p63f) {
      return std::to_string(static_cast<int64_t>(x));
    }
  }
  return ToText(v);
}

// "%q": a text quoted; a list of texts as its quoted elements in brackets;
// anything else as its quoted default text form.
std::string QuotedText(const Value& v) {
  if (const auto* list = v.get_if<std::vector<std::string>>()) {
    std::string out = "[";
    for (size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out += ' ';
      out += Quote((*list)[i]);
    }
    return out + "]";
  }
  if (const auto* s = v.get_if<std::string>()) return Quote(*s);
  return Quote(ToText(v));
}

std::string Convert(const Directive& directive, const Value& v) {
  switch (directive.verb) {
    case 's':
    case 'v':
      return Pad(ToText(v), directive);
    case 'd':
      return Pad(DecimalText(v), directive);
    case 'q':
      return Pad(QuotedText(v), directive);
    default:
      return "%!" + std::string(1, directive.verb) + "(" + std::string(TypeText(v)) +
             "=" + ToText(v) + ")";
  }
}

// Reads the width of a "*" from the next argument. False when it is missing
// or not an integer.
bool TakeWidth(const std::vector<Value>& args, size_t& next, Directive& directive) {
  if (next >= args.size() || !args[next].is<int64_t>()) {
    ++next;
    return false;
  }
  int64_t w = args[next++].as<int64_t>();
  if (w < 0) {
    directive.left = true;
    w = -w;
  }
  directive.width = static_cast<int>(std::min<int64_t>(w, 1 << 20));
  return true;
}

}  // namespace

std::string FormatArgs(std::string_view format, const std::vector<Value>& args) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    size_t pct = format.find('%', i);
    out.append(format.substr(i, pct - i));
    if (pct == std::string_view::npos) break;
    i = pct + 1;
    Directive directive;
    bool bad_width = false;
    for (; i < format.size() && format[i] == '-'; ++i) directive.left = true;
    if (i < format.size() && format[i] == '*') {
      bad_width = !TakeWidth(args, next, directive);
      ++i;
    } else {
      for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
        directive.width = std::min(directive.width * 10 + (format[i] - '0'), 1 << 20);
      }
    }
    if (bad_width) out += "%!(BADWIDTH)";
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    directive.verb = format[i++];
    if (directive.verb == '%') {
      out += '%';
    } else if (next >= args.size()) {
      out += "%!" + std::string(1, directive.verb) + "(MISSING)";
    } else {
      out += Convert(directive, args[next++]);
    }
  }
  return out;
}

std::string JoinText(const std::vector<Value>& operands) {
  std::string out;
  for (size_t i = 0; i < operands.size(); ++i) {
    if (i > 0) out += ' ';
    out += ToText(operands[i]);
  }
  return out;
}

std::string JoinTexts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace tandor
