#ifndef TANDOR_BASE_START_THREAD_H_
#define TANDOR_BASE_START_THREAD_H_

#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <new>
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

// Runs `start`, which starts a thread (and keeps it where it likes). When
// the system starts no more threads (a limit of threads or processes, no
// address space for a stack) or the thread's state cannot be allocated, the
// error holds the reason, e.g. "resource temporarily unavailable" or "cannot
// allocate memory", instead of an exception; `start` then started nothing.
template <typename Start>
Error TryStartThread(Start&& start) {
  try {
    start();
    return Error();
  } catch (const std::system_error& e) {
    return Error(ErrnoText(e.code().value()));
  } catch (const std::bad_alloc&) {
    return Error(ErrnoText(ENOMEM));
  }
}

// Runs `f` on a new thread; the errors of TryStartThread.
template <typename F>
Result<std::thread> StartThread(F&& f) {
  std::thread thread;
  if (Error failed = TryStartThread([&] { thread = std::thread(std::forward<F>(f)); })) {
    return failed;
  }
  return thread;
}

}  // namespace tandor

#endif  // TANDOR_BASE_START_THREAD_H_
