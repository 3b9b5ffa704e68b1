#ifndef TANDOR_BASE_START_THREAD_H_
#define TANDOR_BASE_START_THREAD_H_

#include <pthread.h>

#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>

#include "base/fs.h"
#include "base/result.h"

namespace tandor {

// The stack of every thread a run starts. A run starts one thread per
// adapter, and the system's default (commonly 8 MiB each) costs start-up
// time for nothing: no thread goes deep. The deepest work, a JSON value of
// kMaxJsonDepth levels read, copied and freed in an adapter's thread, needs
// less than 96 KiB in an optimised build; sanitizers make frames larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kThreadStackBytes = 1024 * 1024;
#else
inline constexpr size_t kThreadStackBytes = 256 * 1024;
#endif

// Threads started from now on, std::thread included, get stacks of `bytes`.
// Call it before any thread starts. False when the system refuses the size.
inline bool SetThreadStackSize(size_t bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool set = pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_setattr_default_np(&attr) == 0;
  pthread_attr_destroy(&attr);
  return set;
}

// Runs `f` on a new thread. When the system starts no more threads (a limit
// of threads or processes), the error holds its reason, e.g. "resource
// temporarily unavailable", instead of an exception.
template <typename F>
Result<std::thread> StartThread(F&& f) {
  try {
    return std::thread(std::forward<F>(f));
  } catch (const std::system_error& e) {
    return Error(ErrnoText(e.code().value()));
  }
}

}  // namespace tandor

#endif  // TANDOR_BASE_START_THREAD_H_
