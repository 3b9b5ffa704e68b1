/*
 * Turns a finite float or double into its shortest round-trip digits and a decimal exponent, then
 * lays those out plainly or with an exponent. The sign is dropped on the way, so neither layout
 * shows a minus.
 */
#include "base/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tandor {
namespace {

// Splits the shortest scientific form "d.ddde+XX" into digits and exponent.
DecimalDigits FromScientific(std::string_view text) {
  DecimalDigits d;
  size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  // from_chars accepts a leading minus but no plus, so the plus is stepped over: "e+03" is read
  // from "03", "e-07" from "-07".
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1),
                  text.data() + text.size(), d.exponent);
  return d;
}

// F stays float for a float: widened to double first, 0.1f would give the digits of
// 0.10000000149011612 instead of a single 1.
template <typename F>
DecimalDigits Shortest(F value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                           std::chars_format::scientific);
  return FromScientific(std::string_view(buf, res.ptr - buf));
}

}  // namespace

DecimalDigits ShortestDigits(double value) { return Shortest(value); }
DecimalDigits ShortestDigits(float value) { return Shortest(value); }

std::string PlainNotation(const DecimalDigits& d) {
  const int n = static_cast<int>(d.digits.size());
  // Digits "12" with exponent -4 get three zeros after the point: "0.00012".
  if (d.exponent < 0) {
    return "0." + std::string(-d.exponent - 1, '0') + d.digits;
  }
  if (d.exponent + 1 >= n) {
    return d.digits + std::string(d.exponent + 1 - n, '0');
  }
  return d.digits.substr(0, d.exponent + 1) + "." +
         d.digits.substr(d.exponent + 1);
}

std::string ExponentNotation(const DecimalDigits& d, int min_exponent_digits) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  out += d.exponent < 0 ? "e-" : "e+";
  std::string exp = std::to_string(std::abs(d.exponent));
  if (static_cast<int>(exp.size()) < min_exponent_digits) {
    exp.insert(0, min_exponent_digits - exp.size(), '0');
  }
  return out + exp;
}

}  // namespace tandor
