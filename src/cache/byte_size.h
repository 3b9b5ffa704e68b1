#ifndef TANDOR_CACHE_BYTE_SIZE_H_
#define TANDOR_CACHE_BYTE_SIZE_H_

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace tandor {

// A number of bytes written as a whole number with an optional unit K, M or
// G (1024, 1024^2, 1024^3; either letter case): "500", "64K", "1G". Errors:
// anything else, or a size beyond 64 bits.
Result<uint64_t> ParseByteSize(std::string_view text);

}  // namespace tandor

#endif  // TANDOR_CACHE_BYTE_SIZE_H_
