#ifndef TANDOR_PROCESS_CHILD_DESCRIPTORS_H_
#define TANDOR_PROCESS_CHILD_DESCRIPTORS_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace tandor {

// The standard streams a program starts with, as descriptors of this
// process, and how much of this process's table of descriptors it keeps.
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
  // The child shares this process's table and cuts it down to the
  // descriptors below this number before anything else; 0: the child gets
  // a whole copy of the table, as a fork does.
  int keep_below = 0;
};

// Puts the streams of each program about to start on two fixed descriptors
// of low number (and its standard input on a third), so that the child can
// share this process's table of descriptors and cut it down to those few at
// once. The alternative, a whole copy of the table at the child's creation
// and a close of every copy at the exec, costs each start time in proportion
// to the descriptors open: with thousands of tools running, thousands of
// pipes and log files.
//
// There is one pair of such descriptors (a slot) per processor, each with the
// stack its children run on until their exec, so that as many programs can
// start at once, from as many threads, as the machine runs threads; never
// more slots than tools may run at once within the limit of open files.
//
// The cut keeps every descriptor a program may inherit. This process's own
// are all close-on-exec; those it inherited open across the exec (a job
// server's pipe, say) are found when the slots are made, and the cut lies
// above them all. Without /proc/self/fd, or when the cut is refused,
// starts fall back to the whole copy.
class ChildDescriptors {
 private:
  struct Slot;

 public:
  // The streams of one start, placed on a slot; nobody else's start can
  // place its own there until this is destroyed, which puts the slot back
  // on the null device (the parent must not keep a pipe's write end open).
  class Placement {
   public:
    Placement(Placement&& other) noexcept;
    Placement& operator=(Placement&&) = delete;
    ~Placement();
    const ChildStreams& streams() const { return streams_; }
    // The top of the stack the child runs on until its exec (stacks grow
    // down); nobody else's child uses it meanwhile.
    char* stack_top() const;

   private:
    friend class ChildDescriptors;
    Placement(ChildDescriptors& owner, Slot& slot, std::unique_lock<std::mutex> hold);
    std::unique_lock<std::mutex> hold_;
    ChildDescriptors* owner_;
    Slot* slot_;
    ChildStreams streams_;
  };

  ~ChildDescriptors();

  // Places `out` and `err` (descriptors of this process) on a free slot,
  // waiting for one when every slot is taken.
  Result<Placement> Place(int out, int err);
  // A child refused the cut: every later start gets a whole copy.
  void StopCutting();

 private:
  friend class ChildDescriptorsOnDemand;
  ChildDescriptors() = default;
  // Makes the slots and finds the cut: fails when /dev/null cannot be
  // opened, no descriptor is free or no stack can be had.
  Error Open(size_t slots);
  // Takes a slot: the first free one from the one of the processor this
  // thread runs on, or else waits for that one.
  std::pair<Slot*, std::unique_lock<std::mutex>> TakeSlot();

  UniqueFd null_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::atomic<int> keep_below_{0};
};

// The child descriptors of a runtime, made on first use, so that a run that
// starts no program never makes them. Thread-safe.
class ChildDescriptorsOnDemand {
 public:
  ChildDescriptorsOnDemand() = default;
  ChildDescriptorsOnDemand(const ChildDescriptorsOnDemand&) = delete;
  ChildDescriptorsOnDemand& operator=(const ChildDescriptorsOnDemand&) = delete;

  // The one instance, made on the first call with a slot per processor this
  // process may run on (at most ToolRunsWithinOpenFileLimit); an error when
  // it cannot be made (each call tries again).
  Result<ChildDescriptors*> Get();

 private:
  std::atomic<ChildDescriptors*> made_{nullptr};
  Mutex mu_;
  std::unique_ptr<ChildDescriptors> owned_ GUARDED_BY(mu_);
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_CHILD_DESCRIPTORS_H_
