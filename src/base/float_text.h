#ifndef TANDOR_BASE_FLOAT_TEXT_H_
#define TANDOR_BASE_FLOAT_TEXT_H_

#include <string>

namespace tandor {

// The shortest decimal digits that read back as the same binary float, as
// d.ddd x 10^exponent: `digits` holds the significant digits without a point
// (never empty, no leading zero unless the value is zero).
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
};

// The shortest round-trip digits of |value|; `value` must be finite.
DecimalDigits ShortestDigits(double value);
DecimalDigits ShortestDigits(float value);

// "1234.5", "0.00012", "100": the digits without an exponent.
std::string PlainNotation(const DecimalDigits& d);

// "1.2345e+03", "1e-07": the first digit, the rest after a point, "e", the
// exponent's sign and at least `min_exponent_digits` exponent digits.
std::string ExponentNotation(const DecimalDigits& d, int min_exponent_digits);

}  // namespace tandor

#endif  // TANDOR_BASE_FLOAT_TEXT_H_
