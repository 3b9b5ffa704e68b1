/*
 * Turns a size text into bytes by taking off one unit letter, reading the rest as a whole decimal
 * number and multiplying the two.
 */
#include "cache/byte_size.h"

#include <charconv>
#include <limits>

namespace tandor {

Result<uint64_t> ParseByteSize(std::string_view text) {
  const Error bad("not a number of bytes (a whole number, optionally followed by K, M or G)");
  uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = uint64_t{1} << 10;
        break;
      case 'M':
      case 'm':
        unit = uint64_t{1} << 20;
        break;
      case 'G':
      case 'g':
        unit = uint64_t{1} << 30;
        break;
      default:
        break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  uint64_t number = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, number);
  // A bare "K" leaves nothing to read and "1.5G" stops at the dot, so both end here.
  if (text.empty() || ec != std::errc() || stop != end) return bad;
  // Dividing the limit keeps the test itself from overflowing: with G, 2^34 - 1 passes and 2^34 is
  // refused.
  if (number > std::numeric_limits<uint64_t>::max() / unit) return bad;
  return number * unit;
}

}  // namespace tandor
