#include "frontend/signal_watcher.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "execution/interruption.h"

namespace tandor {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

std::string SignalName(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

// The next stop signal; std::nullopt when none came within `limit` (or the
// wait itself failed, which valid arguments never cause).
std::optional<int> NextSignal(const sigset_t& set, std::optional<std::chrono::seconds> limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::seconds(0));
  for (;;) {
    int sig;
    if (!limit) {
      sig = ::sigwaitinfo(&set, nullptr);
    } else {
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds(0)) return std::nullopt;
      auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
      timespec timeout{static_cast<time_t>(secs.count()),
                       static_cast<long>((left - secs) / std::chrono::nanoseconds(1))};
      sig = ::sigtimedwait(&set, nullptr, &timeout);
    }
    if (sig > 0) return sig;
    if (errno != EINTR) return std::nullopt;
  }
}

void Watch(sigset_t set) {
  Interruption& interruption = RunInterruption();
  std::optional<int> first = NextSignal(set, std::nullopt);
  if (!first) return;
  interruption.Interrupt(Error("interrupted by " + SignalName(*first)));
  std::optional<int> second = NextSignal(set, kStopGrace);
  if (!second) {
    interruption.KillRemaining();
    second = NextSignal(set, std::nullopt);
    if (!second) return;
  }
  interruption.KillRemainingAndExit(128 + *second);
}

}  // namespace

Error StartSignalWatcher() {
  sigset_t set = StopSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    std::thread(Watch, set).detach();
  } catch (const std::system_error& e) {
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return Error(std::string("cannot watch for signals: ") + e.what());
  }
  return Error();
}

}  // namespace tandor
