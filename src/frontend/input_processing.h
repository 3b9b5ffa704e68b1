#ifndef TANDOR_FRONTEND_INPUT_PROCESSING_H_
#define TANDOR_FRONTEND_INPUT_PROCESSING_H_

#include <string_view>

#include "base/error.h"

namespace tandor {

// The longest key and value a KEY=VALUE argument may carry, in bytes of UTF-8.
inline constexpr size_t kMaxKeyLength = 128;
inline constexpr size_t kMaxValueLength = 1024;

// Checks the key of a KEY=VALUE argument: at most kMaxKeyLength bytes, and
// only ASCII letters, digits, "_" and "." (the empty key passes). The store's
// stricter namespace rules apply later, when the manager sets the value.
Error validateKey(std::string_view key);

// Checks the value of a KEY=VALUE argument: at most kMaxValueLength bytes.
Error validateValue(std::string_view value);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_INPUT_PROCESSING_H_
