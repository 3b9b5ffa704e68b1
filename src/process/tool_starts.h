#ifndef TANDOR_PROCESS_TOOL_STARTS_H_
#define TANDOR_PROCESS_TOOL_STARTS_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>

#include "base/mutex.h"

namespace tandor {

// How many tool runs may be on their way to their program's start at once
// before the stage executor holds new adapter tasks back: one per processor,
// which keeps them all busy (four per processor only queued more of them at
// the temporary folder's lock: a fan-out of 300 tools took 0.95x as long with
// one, on 15 cores), and at least kFewestToolStarts, so that a small machine
// still has work at hand while some of them wait for the disk (on 2 cores,
// two took 1.01x as long as eight).
inline constexpr size_t kFewestToolStarts = 8;
inline size_t ToolStartsBound(size_t processors) {
  return std::max(processors, kFewestToolStarts);
}

// The tool runs on their way to their program's start: from the tool-run slot
// taken to the start itself, they make the exchange folder, the data file and
// the log files and wait for a descriptor slot, which runs at the machine's
// pace whatever the other adapters do, so every such run gets there. Past
// about one per processor, one more only queues behind the others at the
// folder's lock or a descriptor slot, holding a thread and its stack: a
// fan-out of 2000 short tools had a thousand threads waiting there at once.
// The stage executor starts no new adapter task while the bound is reached
// (AwaitRoom); as these waits always end, no adapter waits for ever.
// Thread-safe.
class ToolStarts {
 public:
  explicit ToolStarts(size_t bound) : bound_(bound) {}
  ToolStarts(const ToolStarts&) = delete;
  ToolStarts& operator=(const ToolStarts&) = delete;

  // One run on its way, counted from its making until Started() on the
  // same thread or its destruction, whichever comes first. Made and
  // destroyed on one thread.
  class Starting {
   public:
    explicit Starting(ToolStarts& owner);
    Starting(const Starting&) = delete;
    Starting& operator=(const Starting&) = delete;
    ~Starting();

   private:
    friend class ToolStarts;
    void End();

    ToolStarts* owner_;  // null once ended
  };

  // Ends the calling thread's Starting of this gauge, if it has one: its
  // program was started, or its start failed.
  void Started();

  // Returns once fewer than the bound are on their way.
  void AwaitRoom();

 private:
  void Leave();

  const size_t bound_;
  Mutex mu_;
  std::condition_variable room_;
  size_t starting_ GUARDED_BY(mu_) = 0;
  size_t awaiting_ GUARDED_BY(mu_) = 0;  // callers of AwaitRoom that wait
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_TOOL_STARTS_H_
