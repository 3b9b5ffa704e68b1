#ifndef TANDOR_PROCESS_INTERRUPTION_H_
#define TANDOR_PROCESS_INTERRUPTION_H_

#include <cstdint>
#include <functional>
#include <map>

#include "base/error.h"
#include "base/mutex.h"
#include "base/temporary_paths.h"
#include "process/process_groups.h"

namespace tandor {

// The stop of a run from outside (a signal): happens at most once and is
// never undone. From the moment of the stop:
//  - `reason()` is the stop's error, and the stage executor starts no further
//    adapter (each one handed to it fails with that reason);
//  - every hook has run once (e.g. the manager answers waiting reads);
//  - every running command has been sent SIGTERM and no command starts any
//    more (ProcessGroups::TerminateAll).
// Thread-safe.
class Interruption {
 public:
  using Hook = std::function<void(const Error& reason)>;

  // Removes its hook when it goes out of scope; after that the hook is
  // neither running nor ever run again.
  class HookHandle {
   public:
    HookHandle() = default;
    HookHandle(Interruption* owner, uint64_t id) : owner_(owner), id_(id) {}
    HookHandle(HookHandle&& other) noexcept;
    HookHandle& operator=(HookHandle&& other) noexcept;
    HookHandle(const HookHandle&) = delete;
    HookHandle& operator=(const HookHandle&) = delete;
    ~HookHandle() { Release(); }

   private:
    void Release();

    Interruption* owner_ = nullptr;
    uint64_t id_ = 0;
  };

  // `temporary` holds the paths an immediate exit removes.
  Interruption(ProcessGroups& groups, TemporaryPaths& temporary)
      : groups_(groups), temporary_(temporary) {}
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // Stops the run with `reason` (an error; its text is what the adapters
  // report): records it, runs the hooks in the order they were added, then
  // terminates the commands. Hooks come first so that what they record
  // precedes the failures the ending commands cause. Later calls do nothing.
  void Interrupt(const Error& reason);

  // Sends SIGKILL to the commands that are still running after the stop.
  void KillRemaining() { groups_.KillAll(); }

  // At the end of a stopped run: what the tools left running, and SIGTERM
  // did not end, gets SIGKILL once kStopGrace has passed since the stop
  // (ProcessGroups::KillLeftovers), so that it does not outlive the process.
  // Returns at once when the run was not stopped or nothing is left.
  void KillLeftovers() { groups_.KillLeftovers(kStopGrace); }

  // Ends the process at once with `code`, killing the running commands and
  // those being started, then removing the temporary files and folders of
  // the process (ProcessGroups::KillAllAndExit, TemporaryPaths).
  [[noreturn]] void KillRemainingAndExit(int code);

  // The stop's reason; no error while the run has not been stopped.
  Error reason() const;

  // Adds `hook`, to run once when the run is stopped; when it has been
  // stopped already, runs it at once in the caller's thread. Hooks run with
  // the interruption's lock held: they must not wait for anything that may
  // itself wait for the interruption.
  HookHandle AddHook(Hook hook);

 private:
  void RemoveHook(uint64_t id);

  ProcessGroups& groups_;
  TemporaryPaths& temporary_;
  mutable Mutex mu_;
  Error reason_ GUARDED_BY(mu_);
  uint64_t next_id_ GUARDED_BY(mu_) = 1;
  std::map<uint64_t, Hook> hooks_ GUARDED_BY(mu_);
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_INTERRUPTION_H_
