#include "base/processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace tandor {

size_t UsableProcessors() {
  cpu_set_t set;
  // The call fails only where the mask is wider than cpu_set_t (over 1024
  // processors): then every processor online counts.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    return static_cast<size_t>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  }
  return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace tandor
