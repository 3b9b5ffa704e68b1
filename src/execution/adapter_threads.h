#ifndef TANDOR_EXECUTION_ADAPTER_THREADS_H_
#define TANDOR_EXECUTION_ADAPTER_THREADS_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"

namespace tandor {

// The threads the adapter tasks of one stage run on. Every task starts at
// once on a thread of its own, as adapters wait for each other's resources
// and none may wait for another's thread: a thread whose task has ended
// takes the next task handed over, and only when none is idle does a new
// thread start. Starting and ending a thread per adapter cost more than most
// tools' whole run, and a run of many short tools needs far fewer threads at
// once than it has adapters. At most 64 threads stay idle: one more ends as
// its task ends, beside the others' work, so that the end of a large stage
// does not wait for a thousand idle threads to end one after another.
// Thread-safe.
class AdapterThreads {
 public:
  AdapterThreads() = default;
  AdapterThreads(const AdapterThreads&) = delete;
  AdapterThreads& operator=(const AdapterThreads&) = delete;
  // Join.
  ~AdapterThreads();

  // Runs `task` on an idle thread or a new one. Throws std::system_error or
  // std::bad_alloc, without running it, when no thread can be started.
  void Run(std::function<void()> task);

  // Waits until every task handed over has ended, then ends the threads.
  // Run must not be called any more.
  void Join();

 private:
  // A thread waiting for its next task, with a lock of its own: handing it a
  // task, or its end, waits for no other thread.
  struct Idle {
    Mutex mu;
    std::condition_variable wake;
    std::function<void()> task GUARDED_BY(mu);  // empty: end the thread
    bool woken GUARDED_BY(mu) = false;
  };

  // A thread's life: its first task, then each one handed to it while idle.
  void Work(std::function<void()> task);

  Mutex mu_;
  std::vector<Idle*> idle_ GUARDED_BY(mu_);  // the most recently idle last
  bool joining_ GUARDED_BY(mu_) = false;
  std::unordered_map<std::thread::id, std::thread> threads_ GUARDED_BY(mu_);  // until Join
  std::atomic<size_t> started_{0};     // threads started so far; read without mu_
};

}  // namespace tandor

#endif  // TANDOR_EXECUTION_ADAPTER_THREADS_H_
