#include "cache/prefetch_queue.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/memory_limits.h"
#include "base/mutex.h"
#include "base/start_thread.h"

namespace tandor {
namespace {

constexpr int kLowestPriority = 19;  // the highest nice value

}  // namespace

uint64_t PrefetchQueue::Start(Work work) {
  MutexLock lock(mu_);
  if (stopping_) return 0;
  if (threads_.size() < threads_wanted_) {
    Result<std::thread> started = StartThread([this] { Serve(); });
    if (started.ok()) threads_.push_back(std::move(started).value());
  }
  // Without a thread the asker does the work itself.
  if (threads_.empty()) return 0;
  queued_.push_back(Job{++last_id_, std::move(work)});
  queued_or_stopping_.notify_one();
  return last_id_;
}

void PrefetchQueue::Claim(uint64_t id) {
  if (id == 0) return;
  MutexLock lock(mu_);
  auto queued = std::find_if(queued_.begin(), queued_.end(),
                             [id](const Job& job) { return job.id == id; });
  if (queued != queued_.end()) {
    queued_.erase(queued);
    return;
  }
  auto running = running_.find(id);
  if (running != running_.end()) *running->second = true;
}

void PrefetchQueue::Stop() {
  std::vector<std::thread> threads;
  {
    MutexLock lock(mu_);
    stopping_ = true;
    queued_.clear();
    for (auto& [id, claimed] : running_) *claimed = true;
    threads.swap(threads_);
    queued_or_stopping_.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  MutexLock lock(mu_);
  stopping_ = false;
}

void PrefetchQueue::Serve() {
  WaitForMemoryOnThisThread();
  // The least share of a busy processor (best effort): work ahead runs on
  // what the run leaves idle. Nothing ever waits for it, so it holds up no
  // one when it gets no processor; it only takes a lock for a look-up.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLowestPriority);
  MutexLock lock(mu_);
  while (true) {
    lock.Wait(queued_or_stopping_,
              [&]() REQUIRES(mu_) { return stopping_ || !queued_.empty(); });
    if (stopping_) return;
    Job job = std::move(queued_.front());
    queued_.pop_front();
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    running_.emplace(job.id, claimed);
    lock.Unlock();
    // Work ahead is a gain, never a need: what fails (no memory) is done
    // again by whoever claims it.
    try {
      job.work(*claimed);
    } catch (...) {
    }
    job.work = nullptr;
    lock.Lock();
    running_.erase(job.id);
  }
}

}  // namespace tandor
