#include "audit/event_history.h"

#include <algorithm>
#include <utility>

namespace tandor {

EventHistory::Reader EventHistory::Join() {
  std::lock_guard<std::mutex> lock(mu_);
  return readers_.insert(readers_.end(), keep_all_ ? first_ : first_ + events_.size());
}

void EventHistory::Leave(Reader reader) {
  std::lock_guard<std::mutex> lock(mu_);
  readers_.erase(reader);
  DropTaken();
}

bool EventHistory::Append(AuditEvent event) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    events_.push_back(std::move(event));
    if (readers_.empty()) DropTaken();
  }
  changed_.notify_all();
  return true;
}

bool EventHistory::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    closed_ = true;
  }
  changed_.notify_all();
  closed_cv_.notify_all();
  room_.notify_all();
  return true;
}

void EventHistory::ForgetTaken() {
  std::lock_guard<std::mutex> lock(mu_);
  keep_all_ = false;
  DropTaken();
}

std::vector<AuditEvent> EventHistory::Take(Reader reader, size_t max) {
  std::unique_lock<std::mutex> lock(mu_);
  const auto end = [this] { return first_ + events_.size(); };
  changed_.wait(lock, [&] { return *reader < end() || closed_; });
  const uint64_t from = *reader;
  const uint64_t to = std::min<uint64_t>(end(), from + std::max<size_t>(max, 1));
  std::vector<AuditEvent> taken(events_.begin() + static_cast<ptrdiff_t>(from - first_),
                                events_.begin() + static_cast<ptrdiff_t>(to - first_));
  *reader = to;
  DropTaken();
  return taken;
}

void EventHistory::Pause(std::chrono::milliseconds length) {
  std::unique_lock<std::mutex> lock(mu_);
  closed_cv_.wait_for(lock, length, [this] { return closed_; });
}

void EventHistory::AwaitRoom(size_t max_kept, std::chrono::milliseconds stall) {
  std::unique_lock<std::mutex> lock(mu_);
  ++room_waiters_;
  while (!keep_all_ && !closed_ && events_.size() > max_kept && first_ != stalled_at_) {
    const uint64_t before = first_;
    if (room_.wait_for(lock, stall) == std::cv_status::timeout && first_ == before) {
      stalled_at_ = first_;
    }
  }
  --room_waiters_;
}

size_t EventHistory::kept() {
  std::lock_guard<std::mutex> lock(mu_);
  return events_.size();
}

void EventHistory::DropTaken() {
  if (keep_all_) return;
  uint64_t oldest_needed = first_ + events_.size();
  for (uint64_t position : readers_) oldest_needed = std::min(oldest_needed, position);
  if (first_ == oldest_needed) return;
  for (; first_ < oldest_needed; ++first_) events_.pop_front();
  if (room_waiters_ > 0) room_.notify_all();
}

}  // namespace tandor
