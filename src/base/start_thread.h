#ifndef TANDOR_BASE_START_THREAD_H_
#define TANDOR_BASE_START_THREAD_H_

#include <system_error>
#include <thread>
#include <utility>

#include "base/fs.h"
#include "base/result.h"

namespace tandor {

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
