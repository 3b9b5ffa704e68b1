#ifndef TANDOR_BASE_MEMORY_LIMITS_H_
#define TANDOR_BASE_MEMORY_LIMITS_H_

#include <cstddef>

#include "base/error.h"

namespace tandor {

// What the process reserves of its address space, set once at start so that
// a run fits under the memory limits a user or a CI job sets (`ulimit -v`,
// `ulimit -s`).

// No error when the limit of the main thread's stack (RLIMIT_STACK) holds at
// least `needed` bytes; otherwise an error that names the limit and the need
// in KiB. The main thread reads the files of a run as deep as any thread
// does, and a stack that overflows ends the process on the spot.
Error CheckStackLimit(size_t needed);

}  // namespace tandor

#endif  // TANDOR_BASE_MEMORY_LIMITS_H_
