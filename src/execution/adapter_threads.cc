#include "execution/adapter_threads.h"

#include <utility>

#include "base/unused_stack.h"

namespace tandor {

AdapterThreads::~AdapterThreads() { Join(); }

void AdapterThreads::Run(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!idle_.empty()) {
    // The thread idle for the shortest time: its stack is still warm.
    Idle* idle = idle_.back();
    idle_.pop_back();
    idle->task = std::move(task);
    idle->woken = true;
    idle->wake.notify_one();
    return;
  }
  threads_.emplace_back(&AdapterThreads::Work, this, std::move(task));
  started_.fetch_add(1, std::memory_order_relaxed);
}

void AdapterThreads::Work(std::function<void()> task) {
  Idle idle;
  while (task) {
    task();
    task = nullptr;
    // The task went deeper than the wait, and the next one may come late or
    // never: with many threads, those pages are given back meanwhile.
    if (started_.load(std::memory_order_relaxed) >= kManyWaitingThreads) ReleaseUnusedStack();
    std::unique_lock<std::mutex> lock(mu_);
    if (joining_) return;
    idle.woken = false;
    idle_.push_back(&idle);
    idle.wake.wait(lock, [&] { return idle.woken; });
    task = std::move(idle.task);
  }
}

void AdapterThreads::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    joining_ = true;
    for (Idle* idle : idle_) {
      idle->woken = true;
      idle->wake.notify_one();
    }
    idle_.clear();
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace tandor
