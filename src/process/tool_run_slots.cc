/*
 * Counts taken slots against an adjustable limit under one mutex; a taker sleeps on the condition
 * variable until taken_ is below count_.
 */
#include "process/tool_run_slots.h"

#include <algorithm>

#include "base/mutex.h"


namespace tandor {

ToolRunSlots::Slot ToolRunSlots::Take() {
  MutexLock lock(mu_);
  lock.Wait(freed_, [this]() REQUIRES(mu_) { return taken_ < count_; });
  ++taken_;
  return Slot(*this);
}

bool ToolRunSlots::TryTake() {
  MutexLock lock(mu_);
  if (taken_ >= count_) return false;
  ++taken_;
  return true;
}

void ToolRunSlots::Limit(size_t count) {
  MutexLock lock(mu_);
  count_ = std::max<size_t>(1, std::min(count_, count));
}

void ToolRunSlots::Resize(size_t count) {
  {
    MutexLock lock(mu_);
    count_ = std::max<size_t>(1, std::min(bound_, count));
  }
  // A raised count can free several slots at once, so all waiters recheck.
  freed_.notify_all();
}

void ToolRunSlots::Release() {
  {
    MutexLock lock(mu_);
    --taken_;
  }
  freed_.notify_one();
}

}  // namespace tandor
