#include "execution/adapter_threads.h"

#include <utility>

#include "base/mutex.h"
#include "base/unused_stack.h"

namespace tandor {
namespace {

// How many idle threads wait for a next task at most.
constexpr size_t kKeptIdle = 64;

}  // namespace

AdapterThreads::~AdapterThreads() { Join(); }

void AdapterThreads::Run(std::function<void()> task) {
  Idle* idle = nullptr;
  {
    MutexLock lock(mu_);
    if (idle_.empty()) {
      std::thread thread(&AdapterThreads::Work, this, std::move(task));
      const std::thread::id id = thread.get_id();
      threads_.emplace(id, std::move(thread));
      started_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // The thread idle for the shortest time: its stack is still warm.
    idle = idle_.back();
    idle_.pop_back();
  }
  // Woken under the lock: once it has the task, the thread may run it, end
  // and take its Idle with it before a later wake-up would come.
  MutexLock lock(idle->mu);
  idle->task = std::move(task);
  idle->woken = true;
  idle->wake.notify_one();
}

void AdapterThreads::Work(std::function<void()> task) {
  Idle idle;
  while (task) {
    task();
    task = nullptr;
    {
      MutexLock lock(mu_);
      if (joining_) return;
      if (idle_.size() >= kKeptIdle) {
        // Enough threads wait for a next task already: this one ends now, on
        // its own and beside the others' work, instead of one by one at Join.
        auto own = threads_.find(std::this_thread::get_id());
        own->second.detach();
        threads_.erase(own);
        return;
      }
      idle_.push_back(&idle);
    }
    // The task went deeper than the wait, and the next one may come late or
    // never: with many threads, those pages are given back meanwhile. Listed
    // as idle first, so that the next task does not wait for the release, nor
    // a new thread start in its place.
    if (started_.load(std::memory_order_relaxed) >= kManyWaitingThreads) ReleaseUnusedStack();
    MutexLock lock(idle.mu);
    lock.Wait(idle.wake, [&]() REQUIRES(idle.mu) { return idle.woken; });
    idle.woken = false;
    task = std::move(idle.task);
  }
}

void AdapterThreads::Join() {
  std::vector<Idle*> idle;
  std::unordered_map<std::thread::id, std::thread> threads;
  {
    MutexLock lock(mu_);
    joining_ = true;
    idle.swap(idle_);
    threads.swap(threads_);
  }
  // Each idle thread wakes on a lock of its own: they all end at once rather
  // than one after another through mu_. Woken under the lock, as the thread
  // ends, and its Idle with it, as soon as it has the lock.
  for (Idle* each : idle) {
    MutexLock lock(each->mu);
    each->woken = true;
    each->wake.notify_one();
  }
  for (auto& [id, thread] : threads) thread.join();
}

}  // namespace tandor
