#include "process/tool_run_slots.h"

#include "process/open_file_limit.h"

namespace tandor {

ToolRunSlots::Slot ToolRunSlots::Take() {
  std::unique_lock<std::mutex> lock(mu_);
  freed_.wait(lock, [this] { return free_ > 0; });
  --free_;
  return Slot(*this);
}

void ToolRunSlots::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++free_;
  }
  freed_.notify_one();
}

ToolRunSlots& ProcessToolRunSlots() {
  static ToolRunSlots* const slots = new ToolRunSlots(ToolRunsWithinOpenFileLimit());
  return *slots;
}

}  // namespace tandor
