#include "process/command_loop.h"

#include <errno.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/fs.h"
#include "base/memory_limits.h"
#include "base/mutex.h"
#include "base/start_thread.h"
#include "base/unused_stack.h"

namespace tandor {
namespace {

using Clock = std::chrono::steady_clock;

// How often the exit of a program is looked at when the system gives no
// descriptor that wakes the loop at its exit.
constexpr std::chrono::milliseconds kExitCheck{100};

bool HasExited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Closes a descriptor that may be in the loop's set, taking it out first.
void CloseWatched(UniqueFd& fd, int epoll_fd) {
  if (!fd.is_open()) return;
  ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd.get(), nullptr);
  fd.reset();
}

// Reads one chunk; closes the stream at end of file or on a read failure.
void ReadChunk(FollowedStream& stream, int epoll_fd) {
  if (!stream.fd.is_open()) return;
  std::array<char, 64 * 1024> buf;
  ssize_t n = ::read(stream.fd.get(), buf.data(), buf.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    CloseWatched(stream.fd, epoll_fd);
    return;
  }
  if (stream.sink_error || !*stream.sink) return;
  stream.sink_error = (*stream.sink)(std::string_view(buf.data(), static_cast<size_t>(n)));
}

int MillisecondsUntil(Clock::time_point wake, Clock::time_point now) {
  if (wake == Clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
}

}  // namespace

// A started program as the loop follows it.
struct CommandLoop::Watch {
  enum Kind { kOut, kErr, kExit };
  // What the loop's set holds for each descriptor of the watch.
  struct Source {
    Watch* watch;
    Kind kind;
  };

  FollowRequest* request;
  pid_t pid;
  UniqueFd exit_fd;  // readable once the program has exited, when the system gives one
  bool exit_signalled = false;
  std::optional<Clock::time_point> stop_at, kill_at, cut_at, check_exit_at;
  std::array<Source, 3> sources{};

  FollowedStream& stream(Kind kind) { return kind == kOut ? request->out : request->err; }

  void CloseAll(int epoll_fd) {
    CloseWatched(request->out.fd, epoll_fd);
    CloseWatched(request->err.fd, epoll_fd);
    CloseWatched(exit_fd, epoll_fd);
  }

  // Adds the descriptor of `kind` to the loop's set.
  bool Add(int epoll_fd, Kind kind, int fd) {
    sources[kind] = Source{this, kind};
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &sources[kind];
    return ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
  }

  // Takes the steps that are due at `now`; true once the loop is done with
  // the program.
  bool Advance(Clock::time_point now, int epoll_fd) {
    FollowRequest& r = *request;
    bool look = exit_signalled || (check_exit_at && now >= *check_exit_at);
    if (!cut_at && look) {
      exit_signalled = false;
      if (HasExited(pid)) {
        stop_at.reset();
        check_exit_at.reset();
        CloseWatched(exit_fd, epoll_fd);
        cut_at = std::max(now, kill_at.value_or(now)) + r.limits.output_grace;
      } else if (!exit_fd.is_open()) {
        check_exit_at = now + kExitCheck;
      }
    }
    bool streams_open = r.out.fd.is_open() || r.err.fd.is_open();
    if (!streams_open && cut_at) return true;
    if (stop_at && now >= *stop_at) {
      ::killpg(pid, SIGTERM);  // the leader is not reaped yet: the group is its own
      r.timed_out = true;
      stop_at.reset();
      kill_at = now + r.limits.stop_grace;
    }
    if (kill_at && now >= *kill_at) {
      ::killpg(pid, SIGKILL);
      kill_at.reset();
    }
    if (cut_at && now >= *cut_at) {
      r.output_cut = streams_open;
      CloseAll(epoll_fd);
      return true;
    }
    return false;
  }

  // The next moment Advance has something to do without an event.
  Clock::time_point NextDeadline() const {
    Clock::time_point wake = Clock::time_point::max();
    for (const auto& at : {stop_at, kill_at, cut_at, check_exit_at}) {
      if (at) wake = std::min(wake, *at);
    }
    return wake;
  }
};

void CommandLoop::Follow(FollowRequest& request) {
  {
    MutexLock lock(mu_);
    requests_.push_back(&request);
    // The loop reads the wake-up before it takes the requests, so one
    // wake-up per batch of requests is enough.
    if (requests_.size() == 1) Wake();
  }
  // The start went deeper than the wait: with many callers waiting at once,
  // those pages are given back while the program runs.
  if (waiting_.fetch_add(1, std::memory_order_relaxed) + 1 >= kManyWaitingThreads) {
    ReleaseUnusedStack();
  }
  {
    MutexLock lock(request.mu_);
    lock.Wait(request.finished_, [&]() REQUIRES(request.mu_) { return request.done_; });
  }
  waiting_.fetch_sub(1, std::memory_order_relaxed);
}

Error CommandLoop::Start() {
  if (running_.load(std::memory_order_acquire)) return Error();
  MutexLock lock(mu_);
  if (running_.load(std::memory_order_relaxed)) return Error();
  auto fail = [](const std::string& reason) {
    return Error("cannot follow commands: " + reason);
  };
  epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_.is_open()) return fail(ErrnoText(errno));
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_.is_open()) return fail(ErrnoText(errno));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0) {
    return fail(ErrnoText(errno));
  }
  Result<std::thread> thread = StartThread([this] { Run(); });
  if (!thread.ok()) return fail(thread.error().message());
  thread_ = std::move(thread).value();
  running_.store(true, std::memory_order_release);
  return Error();
}

CommandLoop::~CommandLoop() {
  if (!running_.load(std::memory_order_acquire)) return;
  {
    MutexLock lock(mu_);
    ending_ = true;
    Wake();
  }
  thread_.join();
}

void CommandLoop::Wake() {
  uint64_t one = 1;
  while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void CommandLoop::Finish(FollowRequest& request) {
  // Notified under the request's lock: the waiter may end the request as
  // soon as it holds that lock again.
  MutexLock lock(request.mu_);
  request.done_ = true;
  request.finished_.notify_one();
}

bool CommandLoop::TakeRequests(std::vector<std::unique_ptr<Watch>>& watches) {
  std::vector<FollowRequest*> taken;
  {
    MutexLock lock(mu_);
    if (ending_) return false;
    taken.swap(requests_);
  }
  for (FollowRequest* request : taken) {
    auto watch = std::make_unique<Watch>();
    watch->request = request;
    watch->pid = request->pid;
    if (request->limits.time_limit) {
      // Far beyond any run; keeps the sum within the clock's range.
      double seconds = std::min(*request->limits.time_limit, 1e9);
      watch->stop_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    }
    int epoll_fd = epoll_.get();
    watch->exit_fd.reset(static_cast<int>(::syscall(SYS_pidfd_open, watch->pid, 0)));
    if (watch->exit_fd.is_open() && !watch->Add(epoll_fd, Watch::kExit, watch->exit_fd.get())) {
      watch->exit_fd.reset();
    }
    if (!watch->exit_fd.is_open()) watch->check_exit_at = Clock::now();
    if (!watch->Add(epoll_fd, Watch::kOut, request->out.fd.get()) ||
        !watch->Add(epoll_fd, Watch::kErr, request->err.fd.get())) {
      // The streams cannot be waited for: closed, so that the program never
      // blocks on them; the caller waits for its exit.
      request->poll_error = Error("poll: " + ErrnoText(errno));
      watch->CloseAll(epoll_fd);
      Finish(*request);
      continue;
    }
    watches.push_back(std::move(watch));
  }
  return true;
}

void CommandLoop::Run() {
  WaitForMemoryOnThisThread();
  std::vector<std::unique_ptr<Watch>> watches;
  std::array<epoll_event, 128> events;
  const int epoll_fd = epoll_.get();
  while (TakeRequests(watches)) {
    Clock::time_point now = Clock::now();
    Clock::time_point wake = Clock::time_point::max();
    for (size_t i = 0; i < watches.size();) {
      Watch* watch = watches[i].get();
      if (watch->Advance(now, epoll_fd)) {
        FollowRequest* request = watch->request;
        watches[i] = std::move(watches.back());
        watches.pop_back();
        Finish(*request);
        continue;
      }
      wake = std::min(wake, watch->NextDeadline());
      ++i;
    }

    int n = ::epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()),
                         MillisecondsUntil(wake, now));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only a broken set fails here. Every stream is closed, so that no
      // program blocks on it; the callers wait for the exits themselves.
      Error failure("poll: " + ErrnoText(errno));
      for (const std::unique_ptr<Watch>& watch : watches) {
        watch->request->poll_error = failure;
        watch->CloseAll(epoll_fd);
        Finish(*watch->request);
      }
      watches.clear();
      continue;
    }
    // Sources are only deleted in Advance, after every event of this batch.
    for (int i = 0; i < n; ++i) {
      if (events[i].data.ptr == nullptr) {
        uint64_t count;
        (void)::read(wake_.get(), &count, sizeof count);
        continue;
      }
      auto* source = static_cast<Watch::Source*>(events[i].data.ptr);
      if (source->kind == Watch::kExit) {
        source->watch->exit_signalled = true;
      } else {
        ReadChunk(source->watch->stream(source->kind), epoll_fd);
      }
    }
  }
}

}  // namespace tandor
