#ifndef TANDOR_BASE_MUTEX_H_
#define TANDOR_BASE_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace tandor {

// std::mutex, known to clang's thread-safety analysis as a lock, so that the
// members it guards (GUARDED_BY) and the functions that need it held
// (REQUIRES) are checked at compile time.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mu_;
};

// Holds a Mutex for its scope (or until Unlock), and waits on a condition
// variable with it, as std::unique_lock does. The analysis counts the mutex
// as held across a wait, which is true wherever the waiter's code runs. A
// condition given to a wait reads guarded members, so it is a lambda that
// says so: `lock.Wait(cv_, [&]() REQUIRES(mu_) { return ready_; });`.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : lock_(mu.mu_) {}
  ~MutexLock() RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets the mutex go for a while, and takes it again.
  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

  // The waits of std::condition_variable. The analysis cannot follow a
  // condition into the standard library; it checks the condition's own body
  // instead (its REQUIRES), and these run only with the mutex held.
  void Wait(std::condition_variable& cv) { cv.wait(lock_); }
  template <typename Ready>
  void Wait(std::condition_variable& cv, Ready ready) NO_THREAD_SAFETY_ANALYSIS {
    cv.wait(lock_, ready);
  }
  // False at `deadline` (without a condition: when the wait timed out).
  template <typename Clock, typename Duration>
  bool WaitUntil(std::condition_variable& cv,
                 const std::chrono::time_point<Clock, Duration>& deadline) {
    return cv.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }
  template <typename Clock, typename Duration, typename Ready>
  bool WaitUntil(std::condition_variable& cv,
                 const std::chrono::time_point<Clock, Duration>& deadline,
                 Ready ready) NO_THREAD_SAFETY_ANALYSIS {
    return cv.wait_until(lock_, deadline, ready);
  }
  template <typename Rep, typename Period, typename Ready>
  bool WaitFor(std::condition_variable& cv, const std::chrono::duration<Rep, Period>& limit,
               Ready ready) NO_THREAD_SAFETY_ANALYSIS {
    return cv.wait_for(lock_, limit, ready);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace tandor

#endif  // TANDOR_BASE_MUTEX_H_
