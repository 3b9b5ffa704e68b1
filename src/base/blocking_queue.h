#ifndef TANDOR_BASE_BLOCKING_QUEUE_H_
#define TANDOR_BASE_BLOCKING_QUEUE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "base/mutex.h"
#include "base/spin_wait.h"
#include "base/thread_annotations.h"

namespace tandor {

// A first-in first-out queue between threads, without a capacity limit, so
// that a sender never waits for a reader unless it asks to (Hand).
//
// What ends it: Close. Once closed, Push and Hand drop the entry and say so,
// and Receive returns what is left, then std::nullopt. Discard also drops
// what is left. Thread-safe.
template <typename T>
class BlockingQueue {
 public:
  BlockingQueue() = default;
  BlockingQueue(const BlockingQueue&) = delete;
  BlockingQueue& operator=(const BlockingQueue&) = delete;

  // Appends `entry` and wakes a waiting reader; never waits. Returns false,
  // and drops the entry, when the queue is closed.
  bool Push(T entry) {
    {
      MutexLock lock(mu_);
      if (closed_) return false;
      entries_.push_back(Slot{std::move(entry), nullptr});
      ready_to_take_.store(true, std::memory_order_release);
    }
    ready_.notify_one();
    return true;
  }

  // Appends `entry` and waits until a reader has taken it (or it was
  // discarded): a hand-over, after which the sender knows its entry was seen.
  // Each waiting sender is woken by its own entry only. Returns false, without
  // waiting, when the queue is closed.
  bool Hand(T entry) {
    Waiter waiter;
    MutexLock lock(mu_);
    if (closed_) return false;
    entries_.push_back(Slot{std::move(entry), &waiter});
    ready_to_take_.store(true, std::memory_order_release);
    ready_.notify_one();
    lock.Wait(waiter.cv, [&]() REQUIRES(mu_) { return waiter.taken; });
    return true;
  }

  // Blocks until an entry is there and returns it; std::nullopt once the
  // queue is closed and empty.
  std::optional<T> Receive() {
    MutexLock lock(mu_);
    lock.Wait(ready_, [this]() REQUIRES(mu_) { return !entries_.empty() || closed_; });
    return TakeFront();
  }

  // Like Receive, but gives up at `deadline`: std::nullopt then too. With
  // `spin`, first looks for an entry that long without sleeping (SpinUntil),
  // for a reader that is answered faster than it would wake up.
  std::optional<T> ReceiveUntil(std::chrono::steady_clock::time_point deadline,
                                std::chrono::nanoseconds spin = {}) {
    if (spin.count() > 0) {
      SpinUntil([this] { return ready_to_take_.load(std::memory_order_acquire); }, spin);
    }
    MutexLock lock(mu_);
    lock.WaitUntil(ready_, deadline,
                   [this]() REQUIRES(mu_) { return !entries_.empty() || closed_; });
    return TakeFront();
  }

  // The next entry without waiting, or std::nullopt when there is none now.
  std::optional<T> TryReceive() {
    MutexLock lock(mu_);
    return TakeFront();
  }

  // Closes the queue; entries already in it can still be received.
  void Close() {
    {
      MutexLock lock(mu_);
      closed_ = true;
      ready_to_take_.store(true, std::memory_order_release);
    }
    ready_.notify_all();
  }

  // Closes the queue only when it is empty and exactly `finished` entries
  // have been received in all, atomically with respect to Push and Receive.
  // A reader that counts the entries it is done with closes the queue with
  // it exactly when nothing is queued and nothing it received is still in
  // hand; a concurrent Push either lands first (the queue stays open) or
  // finds the queue closed. Returns true when the queue is (now) closed.
  bool CloseIfDone(uint64_t finished) {
    {
      MutexLock lock(mu_);
      if (closed_) return true;
      if (!entries_.empty() || received_ != finished) return false;
      closed_ = true;
      ready_to_take_.store(true, std::memory_order_release);
    }
    ready_.notify_all();
    return true;
  }

  // True once the queue is closed.
  bool closed() const {
    MutexLock lock(mu_);
    return closed_;
  }

  // Closes the queue and drops every entry in it; their senders stop waiting.
  void Discard() {
    std::deque<Slot> dropped;
    {
      MutexLock lock(mu_);
      closed_ = true;
      ready_to_take_.store(true, std::memory_order_release);
      dropped.swap(entries_);
      for (Slot& slot : dropped) Release(slot);
    }
    ready_.notify_all();
  }

 private:
  struct Waiter {
    std::condition_variable cv;
    bool taken = false;  // guarded by the queue's mu_
  };
  struct Slot {
    T entry;
    Waiter* waiter;  // the sender waiting in Hand, or null
  };

  // Wakes the sender waiting for `slot`, if any.
  void Release(Slot& slot) REQUIRES(mu_) {
    if (slot.waiter == nullptr) return;
    slot.waiter->taken = true;
    slot.waiter->cv.notify_one();
  }

  std::optional<T> TakeFront() REQUIRES(mu_) {
    if (entries_.empty()) return std::nullopt;
    Slot slot = std::move(entries_.front());
    entries_.pop_front();
    ready_to_take_.store(!entries_.empty() || closed_, std::memory_order_relaxed);
    ++received_;
    Release(slot);
    return std::move(slot.entry);
  }

  mutable Mutex mu_;
  std::condition_variable ready_;
  std::deque<Slot> entries_ GUARDED_BY(mu_);
  uint64_t received_ GUARDED_BY(mu_) = 0;
  bool closed_ GUARDED_BY(mu_) = false;
  // Whether a Receive would return at once: an entry is queued or the queue
  // is closed. Written under mu_; read without it by a spinning reader.
  std::atomic<bool> ready_to_take_{false};
};

}  // namespace tandor

#endif  // TANDOR_BASE_BLOCKING_QUEUE_H_
