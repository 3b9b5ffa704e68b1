#include "frontend/input_processing.h"

#include <algorithm>

#include "base/format.h"

namespace tandor {
namespace {

// The key pattern ^[A-Za-z0-9_.]*$, checked byte by byte: cheaper at start-up
// than compiling a regular expression, and the same set of keys.
bool IsKeyByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

}  // namespace

Error validateKey(std::string_view key) {
  if (key.size() > kMaxKeyLength) {
    return Error(
        "The maximum allowed length of a key is 128 characters, one or more "
        "keys exceed the limit allowed");
  }
  if (!std::all_of(key.begin(), key.end(), IsKeyByte)) {
    return Error(
        Format("The keys '%s' have invalid format, Keys should be alphanumeric and "
               "can contain . or _",
               key));
  }
  return Error();
}

Error validateValue(std::string_view value) {
  if (value.size() > kMaxValueLength) {
    return Error(
        "The maximum allowed length of a value is 1024 characters, one or "
        "more values exceed the limit allowed");
  }
  return Error();
}

}  // namespace tandor
