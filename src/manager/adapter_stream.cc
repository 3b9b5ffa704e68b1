/*
 * A first-in, first-out queue of adapters without a size limit, guarded by one mutex, whose closed
 * flag refuses new pushes but leaves queued entries to be received.
 */
#include "manager/adapter_stream.h"

#include <utility>

namespace tandor {

bool AdapterStream::Push(std::shared_ptr<Adapter> adapter) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    entries_.push_back(std::move(adapter));
  }
  ready_.notify_one();
  return true;
}

std::optional<std::shared_ptr<Adapter>> AdapterStream::Receive() {
  std::unique_lock<std::mutex> lock(mu_);
  // Queued entries go out before closing counts, so nullopt means closed and drained.
  ready_.wait(lock, [this] { return !entries_.empty() || closed_; });
  if (entries_.empty()) return std::nullopt;
  std::shared_ptr<Adapter> next = std::move(entries_.front());
  entries_.pop_front();
  return next;
}

std::optional<std::shared_ptr<Adapter>> AdapterStream::TryReceive() {
  std::lock_guard<std::mutex> lock(mu_);
  if (entries_.empty()) return std::nullopt;
  std::shared_ptr<Adapter> next = std::move(entries_.front());
  entries_.pop_front();
  return next;
}

// The test and the close share one lock, so no push can land between them and be stranded.
bool AdapterStream::CloseIfEmpty() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!entries_.empty()) return false;
    closed_ = true;
  }
  ready_.notify_all();
  return true;
}

void AdapterStream::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  ready_.notify_all();
}

}  // namespace tandor
