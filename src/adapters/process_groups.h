#ifndef TANDOR_ADAPTERS_PROCESS_GROUPS_H_
#define TANDOR_ADAPTERS_PROCESS_GROUPS_H_

#include <sys/types.h>

#include <map>
#include <mutex>

#include "base/error.h"

namespace tandor {

// The process groups of the external commands that run at this moment. Every
// command starts as the leader of a group of its own (its pid is the group
// id), so a signal sent to the group also reaches whatever the command started
// and did not move elsewhere.
//
// A group is listed from its start until its leader has exited and before the
// leader is reaped: while listed, the group id cannot have been reused by an
// unrelated process, so signalling it is always safe.
//
// Once TerminateAll has been called, no command is admitted any more. Thread-safe.
class ProcessGroups {
 public:
  // No error while commands may start; afterwards the reason given to
  // TerminateAll, which a command that is refused reports.
  Error Refusal() const;

  // Lists the group `pgid` of a command that has just started. After
  // TerminateAll the group is sent SIGTERM at once, so a command that slipped
  // past Refusal never outlives the stop.
  void Add(pid_t pgid);

  // Takes `pgid` off the list (its leader has exited and is not yet reaped).
  // Returns the reason of TerminateAll when the group was signalled by
  // TerminateAll or KillAll, otherwise no error.
  Error Remove(pid_t pgid);

  // Refuses every later command with `reason` and sends SIGTERM to every
  // listed group. Only the first call has an effect.
  void TerminateAll(const Error& reason);

  // Sends SIGKILL to every listed group: for groups that outlive the grace
  // period after TerminateAll.
  void KillAll();

  // Sends SIGKILL to every listed group and ends the process with `code`
  // (without running exit handlers). No command is taken off the list in
  // between, so no thread that waits for a command can go on and end the
  // process in its own way first.
  [[noreturn]] void KillAllAndExit(int code);

 private:
  // Sends `sig` to every listed group and marks them signalled; needs mu_.
  void SignalAllLocked(int sig);

  mutable std::mutex mu_;
  Error refusal_;                // guarded by mu_
  std::map<pid_t, bool> groups_;  // pgid -> signalled by us; guarded by mu_
};

// The groups of the commands of this process. Never destroyed, so a thread
// that stops the run may still use it while the process exits.
ProcessGroups& ChildProcessGroups();

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_PROCESS_GROUPS_H_
