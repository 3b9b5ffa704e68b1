#ifndef TANDOR_CACHE_PREFETCH_QUEUE_H_
#define TANDOR_CACHE_PREFETCH_QUEUE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "base/mutex.h"

namespace tandor {

// Work done ahead of need on a few threads of its own, in the order it was
// asked for: an adapter that waits for the values it requires has its input
// files hashed meanwhile. The threads are few, so that the work ahead takes
// cores from the adapters that run now only in part. Whoever asked for a job
// takes it back (Claim) before doing the same work itself: a job not yet
// begun is dropped, one that runs is told to stop at its next step. Nothing
// waits for a job (but Stop), so the work must be such that doing a step of
// it twice, at once, is harmless. Thread-safe.
class PrefetchQueue {
 public:
  explicit PrefetchQueue(size_t threads) : threads_wanted_(threads) {}
  PrefetchQueue(const PrefetchQueue&) = delete;
  PrefetchQueue& operator=(const PrefetchQueue&) = delete;
  ~PrefetchQueue() { Stop(); }

  // Queues `work`, which is given the flag that tells it to stop (set by
  // Claim); a thread is started for it while there are fewer than asked
  // for. The job's number for Claim; 0 when it will not run (the queue is
  // stopped, or no thread could be started).
  using Work = std::function<void(const std::atomic<bool>& claimed)>;
  uint64_t Start(Work work);
  // Takes job `id` back: it never begins, or it stops at its next step.
  void Claim(uint64_t id);
  // Drops the jobs not begun, tells those that run to stop and waits for
  // the threads to end; Start may be called again afterwards.
  void Stop();

 private:
  struct Job {
    uint64_t id = 0;
    Work work;
  };

  void Serve();

  const size_t threads_wanted_;
  Mutex mu_;
  std::condition_variable queued_or_stopping_;
  std::deque<Job> queued_ GUARDED_BY(mu_);
  // The jobs that run, each with its flag.
  std::map<uint64_t, std::shared_ptr<std::atomic<bool>>> running_ GUARDED_BY(mu_);
  std::vector<std::thread> threads_ GUARDED_BY(mu_);
  uint64_t last_id_ GUARDED_BY(mu_) = 0;
  bool stopping_ GUARDED_BY(mu_) = false;
};

}  // namespace tandor

#endif  // TANDOR_CACHE_PREFETCH_QUEUE_H_
