#include "process/tool_run_slots.h"

#include <algorithm>


namespace tandor {

ToolRunSlots::Slot ToolRunSlots::Take() {
  std::unique_lock<std::mutex> lock(mu_);
  freed_.wait(lock, [this] { return taken_ < count_; });
  ++taken_;
  return Slot(*this);
}

bool ToolRunSlots::TryTake() {
  std::lock_guard<std::mutex> lock(mu_);
  if (taken_ >= count_) return false;
  ++taken_;
  return true;
}

void ToolRunSlots::Limit(size_t count) {
  std::lock_guard<std::mutex> lock(mu_);
  count_ = std::max<size_t>(1, std::min(count_, count));
}

void ToolRunSlots::Resize(size_t count) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    count_ = std::max<size_t>(1, std::min(bound_, count));
  }
  freed_.notify_all();
}

void ToolRunSlots::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    --taken_;
  }
  freed_.notify_one();
}

}  // namespace tandor
