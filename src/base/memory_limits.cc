#include "base/memory_limits.h"

#include <sys/resource.h>

#include <string>

namespace tandor {

Error CheckStackLimit(size_t needed) {
  rlimit limit;
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= needed) {
    return Error();
  }
  return Error("the stack size limit (ulimit -s) is " + std::to_string(limit.rlim_cur / 1024) +
               " KiB; tandor needs at least " + std::to_string(needed / 1024) + " KiB");
}

}  // namespace tandor
