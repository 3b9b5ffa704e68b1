#include "base/names.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"

namespace tandor {
namespace {

// The Unicode character tables of the C.UTF-8 locale, made once and never
// freed (a process-wide constant). Null when the system lacks the locale; then
// only ASCII letters are lowered.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

// Maps one code point to exactly one, so a lowering that would need several characters cannot be
// expressed. The null check comes first because towlower_l needs a real locale.
char32_t LowerCodePoint(char32_t cp) {
  const locale_t locale = Utf8Locale();
  if (locale == locale_t{}) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
}

// `out` holds `text` lowered up to `from`: lowers the rest of `text` onto it,
// decoding UTF-8.
void LowerFrom(std::string_view text, size_t from, std::string& out) {
  out.resize(from);
  for (size_t i = from; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
      ++i;
      continue;
    }
    const Utf8Char decoded = DecodeUtf8(text, i);
    if (decoded.valid) {
      AppendUtf8(out, LowerCodePoint(decoded.code));
    } else {  // not UTF-8: kept byte for byte
      out.push_back(c);
    }
    i += decoded.length;
  }
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char FoldAscii(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + ('a' - 'A'));
  return c == '_' ? '.' : c;
}

bool SegmentEquals(std::string_view l, std::string_view r) {
  if (l == "*" || r == "*") return true;
  return l.size() == r.size() &&
         std::equal(l.begin(), l.end(), r.begin(),
                    [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// The segment rules of MatchesPattern over two names whose only letters that
// fold are ASCII ones (any name once folded): "_" splits like ".", letters
// compare lowered. It allocates nothing, because the manager matches every
// key an adapter reads against each of its patterns.
bool SegmentsMatch(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    const size_t a_end = std::min(a.find_first_of("._", i), a.size());
    const size_t b_end = std::min(b.find_first_of("._", j), b.size());
    if (!SegmentEquals(a.substr(i, a_end - i), b.substr(j, b_end - j))) return false;
    if (a_end == a.size() || b_end == b.size()) return a_end == a.size() && b_end == b.size();
    i = a_end + 1;
    j = b_end + 1;
  }
}

}  // namespace

// Names are almost always ASCII: they are copied once and lowered in place,
// and only from the first other byte on is the text decoded.
std::string ToLowerText(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      LowerFrom(text, i, out);
      break;
    }
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

// For "a..b" the loop pushes "a" and then "", and the last push adds "b". That final push also
// gives "" its single empty segment.
std::vector<std::string_view> Segments(std::string_view name) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', start)) {
    segments.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  segments.push_back(name.substr(start));
  return segments;
}

// One pass over an ASCII name; any other goes through ToLowerText.
std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      folded = ToLowerText(name);
      std::replace(folded.begin(), folded.end(), '_', '.');
      break;
    }
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + ('a' - 'A'));
    } else if (c == '_') {
      c = '.';
    }
  }
  return folded;
}

bool EqualFold(std::string_view a, std::string_view b) {
  return a == b || ToLowerText(a) == ToLowerText(b);
}

bool Contains(const std::vector<std::string>& container, std::string_view target) {
  return std::find(container.begin(), container.end(), target) != container.end();
}

bool ContainsInStringSlice(const std::vector<std::string>& container,
                           std::string_view target) {
  const std::string lowered = ToLowerText(target);
  return std::any_of(container.begin(), container.end(), [&](const std::string& element) {
    return element == target || ToLowerText(element) == lowered;
  });
}

bool MatchesPattern(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return SegmentsMatch(a, b);
  return SegmentsMatch(FoldName(a), FoldName(b));
}

bool MatchesPatternInList(const std::vector<std::string>& container,
                          std::string_view target) {
  // A name matches itself: the names an adapter reads are mostly listed as
  // they are among its patterns, and the manager checks each one it reads.
  if (std::find(container.begin(), container.end(), target) != container.end()) return true;
  return std::any_of(container.begin(), container.end(), [&](const std::string& element) {
    return MatchesPattern(element, target);
  });
}

}  // namespace tandor
