#ifndef TANDOR_PROCESS_PROCESS_GROUPS_H_
#define TANDOR_PROCESS_PROCESS_GROUPS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"

namespace tandor {

// How long a command gets to end after SIGTERM before it is killed, both when
// the run is stopped and when a command runs past its time limit.
inline constexpr std::chrono::seconds kStopGrace{5};

// The process groups of the external commands that run at this moment. Every
// command starts as the leader of a group of its own (its pid is the group
// id), so a signal sent to the group also reaches whatever the command started
// and did not move elsewhere.
//
// A group is listed from its start until its leader has exited and before the
// leader is reaped: while listed, the group id cannot have been reused by an
// unrelated process, so signalling it is always safe. A group whose leader is
// never reaped (Park) stays listed for good.
//
// Once TerminateAll has been called, no command is admitted any more. Thread-safe.
class ProcessGroups {
 public:
  // No error while commands may start; afterwards the reason given to
  // TerminateAll, which a command that is refused reports.
  Error Refusal() const;

  // Starts a command with `spawn` (which makes the leader of a new group and
  // returns its pid) and lists its group, as one step that no stop can come
  // between: a stop waits for the starts under way, and a command that
  // started after TerminateAll is sent SIGTERM at once (SIGKILL after
  // KillAll or KillAllAndExit began, which a start under way then would
  // otherwise miss). Once commands are refused, `spawn` is not called
  // and the error is the refusal's text followed by ": the tool was not
  // started".
  Result<pid_t> Start(const std::function<Result<pid_t>()>& spawn);

  // Takes `pgid` off the list (its leader has exited and is not yet reaped).
  // Returns the reason of TerminateAll when the group was signalled by
  // TerminateAll or KillAll, otherwise no error.
  Error Remove(pid_t pgid);

  // Like Remove, but the group stays listed, so that stopping the run still
  // reaches what its leader left running. The caller never reaps the leader:
  // it stays a zombie until the process ends, keeping the group id reserved.
  Error Park(pid_t pgid);

  // Refuses every later command with `reason` and sends SIGTERM to every
  // listed group. Only the first call has an effect.
  void TerminateAll(const Error& reason);

  // Sends SIGKILL to every listed group, and to each group that a start
  // under way lists after TerminateAll: for groups that outlive the grace
  // period after TerminateAll.
  void KillAll();

  // For the end of a stopped run, when nothing waits for a command any more:
  // a group still listed then is one whose leader has exited but which may
  // still hold what the command left running (Park), and which SIGTERM may
  // not have ended. Waits until `grace` has passed since TerminateAll, then
  // sends SIGKILL to every listed group, so that nothing the run started
  // outlives it. Returns at once when TerminateAll was never called or no
  // group is listed.
  void KillLeftovers(std::chrono::milliseconds grace);

  // Refuses every later command, sends SIGKILL to every listed group and to
  // every command whose start is under way, runs `before_exit` and ends the
  // process with `code` (without running exit handlers). No command is taken
  // off the list in between, so no thread that waits for a command can go on
  // and end the process in its own way first.
  [[noreturn]] void KillAllAndExit(int code, const std::function<void()>& before_exit);

 private:
  // Sends `sig` to every listed group and marks them signalled.
  void SignalAllLocked(int sig) REQUIRES(mu_);

  mutable Mutex mu_;
  std::condition_variable changed_;
  Error refusal_ GUARDED_BY(mu_);
  std::chrono::steady_clock::time_point terminated_at_ GUARDED_BY(mu_);  // of TerminateAll
  int starting_ GUARDED_BY(mu_) = 0;  // starts under way
  bool exiting_ GUARDED_BY(mu_) = false;  // KillAllAndExit began
  bool killed_ GUARDED_BY(mu_) = false;  // KillAll was called
  std::map<pid_t, bool> groups_ GUARDED_BY(mu_);  // pgid -> signalled by us
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_PROCESS_GROUPS_H_
