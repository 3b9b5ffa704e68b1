#ifndef TANDOR_PROCESS_TOOL_RUN_SLOTS_H_
#define TANDOR_PROCESS_TOOL_RUN_SLOTS_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>

#include "base/mutex.h"

namespace tandor {

// Bounds how many tools run at once: a tool run takes a slot before it
// opens its first descriptor and gives it back when its last one is closed,
// so that a run with more tools than descriptors lets tools wait for each
// other instead of failing. Thread-safe.
class ToolRunSlots {
 public:
  // A taken slot, given back when it goes out of scope.
  class Slot {
   public:
    explicit Slot(ToolRunSlots& owner) : owner_(owner) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { owner_.Release(); }

   private:
    ToolRunSlots& owner_;
  };

  explicit ToolRunSlots(size_t count) : bound_(count), count_(count) {}
  // `count` slots (as Resize sets it) of at most `bound`.
  ToolRunSlots(size_t bound, size_t count)
      : bound_(bound), count_(std::max<size_t>(1, std::min(bound, count))) {}

  // Waits until a slot is free and takes it. A tool run holds its slot only
  // while it waits for nothing but its own tool, so every wait ends.
  [[nodiscard]] Slot Take();
  // The same; `on_wait` is called first when no slot is free, before waiting.
  template <typename OnWait>
  [[nodiscard]] Slot Take(OnWait on_wait) {
    if (!TryTake()) {
      on_wait();
      return Take();
    }
    return Slot(*this);
  }
  // Lowers the number of slots to `count` when it is below it (never to 0):
  // the user's bound on tools running at once. Runs that hold a slot keep it.
  void Limit(size_t count);
  // Sets the number of slots to `count`, within 1 and the number the slots
  // were made with. Runs that hold a slot keep it.
  void Resize(size_t count);

 private:
  // Takes a free slot, if there is one.
  bool TryTake();
  void Release();

  Mutex mu_;
  std::condition_variable freed_;
  const size_t bound_;
  size_t count_ GUARDED_BY(mu_);
  size_t taken_ GUARDED_BY(mu_) = 0;
};

// How many Slurm jobs are submitted at once unless TANDOR_SLURM_JOBS says
// otherwise (see Runtime::slurm_job_slots).
inline constexpr size_t kDefaultSlurmJobs = 100;

}  // namespace tandor

#endif  // TANDOR_PROCESS_TOOL_RUN_SLOTS_H_
