#include "process/process_groups.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "base/mutex.h"

namespace tandor {
namespace {

// How long KillAllAndExit waits for starts under way. A start is a clone
// and an exec, so this is only reached when the system hardly runs at all.
constexpr std::chrono::seconds kStartWait{2};

}  // namespace

Error ProcessGroups::Refusal() const {
  MutexLock lock(mu_);
  return refusal_;
}

Result<pid_t> ProcessGroups::Start(const std::function<Result<pid_t>()>& spawn) {
  {
    MutexLock lock(mu_);
    if (refusal_) return Error(refusal_.message() + ": the tool was not started");
    ++starting_;
  }
  Result<pid_t> pid = spawn();
  MutexLock lock(mu_);
  --starting_;
  if (pid.ok()) {
    bool stop = static_cast<bool>(refusal_);
    groups_[pid.value()] = stop;
    if (stop) ::killpg(pid.value(), exiting_ || killed_ ? SIGKILL : SIGTERM);
  }
  changed_.notify_all();
  return pid;
}

Error ProcessGroups::Remove(pid_t pgid) {
  MutexLock lock(mu_);
  // While the process exits, the command's thread must not go on.
  lock.Wait(changed_, [this]() REQUIRES(mu_) { return !exiting_; });
  auto it = groups_.find(pgid);
  bool signalled = it != groups_.end() && it->second;
  if (it != groups_.end()) groups_.erase(it);
  return signalled ? refusal_ : Error();
}

Error ProcessGroups::Park(pid_t pgid) {
  MutexLock lock(mu_);
  lock.Wait(changed_, [this]() REQUIRES(mu_) { return !exiting_; });
  auto it = groups_.find(pgid);
  return it != groups_.end() && it->second ? refusal_ : Error();
}

void ProcessGroups::TerminateAll(const Error& reason) {
  MutexLock lock(mu_);
  if (refusal_) return;
  refusal_ = reason ? reason : Error("interrupted");
  terminated_at_ = std::chrono::steady_clock::now();
  SignalAllLocked(SIGTERM);
}

void ProcessGroups::KillAll() {
  MutexLock lock(mu_);
  killed_ = true;
  SignalAllLocked(SIGKILL);
}

void ProcessGroups::KillLeftovers(std::chrono::milliseconds grace) {
  std::chrono::steady_clock::time_point deadline;
  {
    MutexLock lock(mu_);
    if (!refusal_ || groups_.empty()) return;
    deadline = terminated_at_ + grace;
  }
  std::this_thread::sleep_until(deadline);
  KillAll();
}

void ProcessGroups::KillAllAndExit(int code, const std::function<void()>& before_exit) {
  MutexLock lock(mu_);
  exiting_ = true;
  if (!refusal_) refusal_ = Error("interrupted");
  SignalAllLocked(SIGKILL);
  // Each start under way lists its group and kills it (exiting_) on its own.
  lock.WaitFor(changed_, kStartWait, [this]() REQUIRES(mu_) { return starting_ == 0; });
  before_exit();
  ::_exit(code);
}

void ProcessGroups::SignalAllLocked(int sig) {
  for (auto& [pgid, signalled] : groups_) {
    // Best effort: a group whose members have all ended answers ESRCH.
    ::killpg(pgid, sig);
    signalled = true;
  }
}

}  // namespace tandor
