#include "frontend/signal_watcher.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/fs.h"
#include "base/mutex.h"
#include "base/unique_fd.h"
#include "process/runtime.h"

namespace tandor {
namespace {

// The signals that stop a run: every signal that a person, a terminal, a CI
// runner or `timeout -s` sends and whose default action ends the process.
// Left to that default, each would end it at once, leaving the tools running
// and their exchange folders (and the values in them) behind, with no state
// file: SIGHUP comes from a closed terminal or a dropped remote session,
// SIGQUIT from Ctrl-\, the others from scripts and supervisors.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// Sorts kStopSignals into those this process takes over (`taken`) and those
// its caller set to be ignored (`ignored`), which stay ignored, by the tools
// too. `nohup` ignores SIGHUP so that a closed terminal does not end the
// command, and a shell script starts a background job with SIGINT and
// SIGQUIT ignored; taken over, such a signal would stop the run against the
// caller's will.
void SortStopSignals(sigset_t& taken, sigset_t& ignored) {
  sigemptyset(&taken);
  sigemptyset(&ignored);
  for (int sig : kStopSignals) {
    struct sigaction current;
    const bool is_ignored =
        ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    sigaddset(is_ignored ? &ignored : &taken, sig);
  }
}

std::string SignalName(int sig) { return std::string("SIG") + ::sigabbrev_np(sig); }

// Waits up to `limit` (none: for ever) for a stop signal and takes it,
// marking the watcher busy. std::nullopt when none came in time, when the
// watcher is closed, or when the wait itself failed (valid arguments never
// cause that).
std::optional<int> TakeSignal(SignalWatch& state, std::optional<std::chrono::seconds> limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::seconds(0));
  for (;;) {
    int timeout = -1;
    if (limit) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      timeout = static_cast<int>(left.count());
    }
    pollfd ready{state.fd, POLLIN, 0};
    int n = ::poll(&ready, 1, timeout);
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n <= 0) continue;
    MutexLock lock(state.mu);
    if (state.closed) return std::nullopt;
    signalfd_siginfo info;
    if (::read(state.fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      state.busy = true;
      return static_cast<int>(info.ssi_signo);
    }
  }
}

void DoneWithSignal(SignalWatch& state) {
  {
    MutexLock lock(state.mu);
    state.busy = false;
  }
  state.idle.notify_all();
}

bool StopSignalPending() {
  sigset_t pending;
  ::sigpending(&pending);
  for (int sig : kStopSignals) {
    if (sigismember(&pending, sig) == 1) return true;
  }
  return false;
}

// Tells on standard error why the process ends before its run began.
void NoteStopDuringStartup(int sig) {
  const std::string note =
      "tandor: " + SignalName(sig) + " during start-up: ended at once, no file written\n";
  (void)WriteAll(STDERR_FILENO, note);
}

void Watch(SignalWatch& watch, Runtime& runtime) {
  Interruption& interruption = runtime.interruption;
  std::optional<int> first = TakeSignal(watch, std::nullopt);
  if (!first) return;
  if (runtime.starting_up.load()) {
    NoteStopDuringStartup(*first);
    interruption.KillRemainingAndExit(128 + *first);
  }
  interruption.Interrupt(Error("interrupted by " + SignalName(*first)));
  DoneWithSignal(watch);
  std::optional<int> second = TakeSignal(watch, kStopGrace);
  if (!second) {
    interruption.KillRemaining();
    second = TakeSignal(watch, std::nullopt);
    if (!second) return;
  }
  interruption.KillRemainingAndExit(128 + *second);
}

}  // namespace

Error StartSignalWatcher(SignalWatch& state, Runtime& runtime) {
  sigset_t set, ignored;
  SortStopSignals(set, ignored);
  // A stop signal left ignored but also blocked by the caller would stay
  // pending for good once sent (a blocked signal is never discarded), and the
  // end of the run waits while a stop signal is pending: unblocked, it is
  // discarded as it comes, and one pending already is discarded now.
  ::pthread_sigmask(SIG_UNBLOCK, &ignored, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  UniqueFd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  Error failure;
  if (!fd) {
    failure = Error("cannot watch for signals: signalfd: " + ErrnoText(errno));
  } else {
    state.fd = fd.get();
    try {
      std::thread(Watch, std::ref(state), std::ref(runtime)).detach();
      fd.release();  // the watcher reads it until the process ends
      return Error();
    } catch (const std::system_error& e) {
      failure = Error(std::string("cannot watch for signals: ") + e.what());
    }
    state.fd = -1;
  }
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  return failure;
}

void SetStartingUp(Runtime& runtime, bool starting_up) { runtime.starting_up.store(starting_up); }

void CloseSignalWatcher(SignalWatch& state) {
  if (state.fd < 0) return;
  MutexLock lock(state.mu);
  // A second signal never gets done: the watcher ends the process meanwhile.
  lock.Wait(state.idle,
            [&state]() REQUIRES(state.mu) { return !state.busy && !StopSignalPending(); });
  state.closed = true;
}

}  // namespace tandor
