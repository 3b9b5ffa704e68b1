/*
 * Tracks running process groups and signals them under one mutex, so that listing, stopping and
 * removal cannot interleave. A set refusal_ is the lasting sign of a stop: Refusal reports it, Add
 * signals newcomers because of it, and Remove returns it for groups that were signalled.
 */
#include "adapters/process_groups.h"

#include <signal.h>
#include <unistd.h>

namespace tandor {

Error ProcessGroups::Refusal() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refusal_;
}

void ProcessGroups::Add(pid_t pgid) {
  std::lock_guard<std::mutex> lock(mu_);
  bool stop = static_cast<bool>(refusal_);
  groups_[pgid] = stop;
  if (stop) ::killpg(pgid, SIGTERM);
}

Error ProcessGroups::Remove(pid_t pgid) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = groups_.find(pgid);
  // A group that is not listed counts as not signalled.
  bool signalled = it != groups_.end() && it->second;
  if (it != groups_.end()) groups_.erase(it);
  return signalled ? refusal_ : Error();
}

void ProcessGroups::TerminateAll(const Error& reason) {
  std::lock_guard<std::mutex> lock(mu_);
  if (refusal_) return;
  // An empty reason would read as no stop at all, so a default text replaces it.
  refusal_ = reason ? reason : Error("interrupted");
  SignalAllLocked(SIGTERM);
}

void ProcessGroups::KillAll() {
  std::lock_guard<std::mutex> lock(mu_);
  SignalAllLocked(SIGKILL);
}

void ProcessGroups::KillAllAndExit(int code) {
  std::lock_guard<std::mutex> lock(mu_);
  SignalAllLocked(SIGKILL);
  ::_exit(code);
}

void ProcessGroups::SignalAllLocked(int sig) {
  for (auto& [pgid, signalled] : groups_) {
    // Best effort: a group whose members have all ended answers ESRCH.
    ::killpg(pgid, sig);
    signalled = true;
  }
}

ProcessGroups& ChildProcessGroups() {
  static ProcessGroups* const groups = new ProcessGroups();
  return *groups;
}

}  // namespace tandor
