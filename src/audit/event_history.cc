#include "audit/event_history.h"

#include <utility>

namespace tandor {

bool EventHistory::Append(AuditEvent event) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    events_.push_back(std::move(event));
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
  return true;
}

std::optional<AuditEvent> EventHistory::Next(size_t* index) {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return *index < events_.size() || closed_; });
  if (*index >= events_.size()) return std::nullopt;
  return events_[(*index)++];
}

}  // namespace tandor
