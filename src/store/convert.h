#ifndef TANDOR_STORE_CONVERT_H_
#define TANDOR_STORE_CONVERT_H_

#include <string_view>

#include "base/result.h"
#include "base/value.h"

namespace tandor {

// Turns `val` into the kind that the type name `to` stands for ("float" gives
// a 64-bit float rounded to 32-bit precision when the source is text, "[]float"
// a list of 32-bit floats), or refuses. `to` is compared exactly (letter case
// counts). Sources and their targets:
//   text       -> "int" (strict decimal within 64 bits), "bool" (1 t T TRUE
//                 true True / 0 f F FALSE false False), "string", "float"
//                 (decimal or hexadecimal, inf/infinity/nan, within 32-bit
//                 range), "[]string" (a JSON array of strings or null)
//   int        -> "int", "bool" (n != 0), "string"
//   bool       -> "int" (1/0), "bool", "string"
//   float64    -> "int" (truncated toward zero; the exact integer a JSON number
//                 carries is used when it has one; NaN or out of the 64-bit
//                 range fails), "float"
//   []float32  -> "[]float"
//   list of any-> "[]int", "[]bool", "[]float", "[]string", element by element
//                 (a null element gives the element type's zero)
// Other sources fail with "No type converts available for %s", other targets
// with "Cannot convert to type %s". Callers show their own messages instead of
// these texts; only success and the converted value matter.
Result<Value> Convert(const Value& val, std::string_view to);

}  // namespace tandor

#endif  // TANDOR_STORE_CONVERT_H_
