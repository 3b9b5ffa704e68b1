#include "process/process.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/float_text.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/unique_fd.h"
#include "process/open_file_limit.h"

extern char** environ;

namespace tandor {
namespace {

// The two ends of a pipe, both close-on-exec: a child only ever sees the end
// that it puts on its standard descriptors.
Error MakePipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error("pipe: " + ErrnoText(errno));
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return Error();
}

Error StartError(const std::string& program, int err) {
  if (err == ENOENT && program.find('/') == std::string::npos) {
    return Error("exec: " + Quote(program) + ": executable file not found in $PATH");
  }
  return Error("exec: " + Quote(program) + ": " + ErrnoText(err));
}

// "killed", "terminated", "segmentation fault": the system's description of the
// signal with a lower-case first letter.
std::string SignalName(int sig) {
  const char* descr = ::sigdescr_np(sig);
  if (descr == nullptr) return "signal " + std::to_string(sig);
  std::string name(descr);
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = name[0] - 'A' + 'a';
  return name;
}

// What the child does between its creation and the exec of the program. The
// parent prepares all of it, because the child shares the parent's memory
// until the exec and so must do nothing but system calls: no allocation, no
// lock, nothing a sanitizer watches.
struct ChildPlan {
  const char* const* paths;  // where to look for the program, in order
  size_t path_count;
  char* const* argv;
  char* const* envp;
  int stdout_fd;
  int stderr_fd;
  bool restore_files_limit;
  rlimit files_limit;
  volatile int error;  // set by the child when it cannot exec the program
};

// The kernel's signal action record, all zero but the handler: its layout
// differs between architectures only after the handler.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long words[4];
};

// Puts `fd` on `target` for the program (a descriptor already in place only
// loses its close-on-exec flag). Returns 0 or an errno value.
__attribute__((no_sanitize("address", "thread", "undefined"))) int PlaceFd(int fd, int target) {
  long rc = fd == target ? ::syscall(SYS_fcntl, fd, F_SETFD, 0)
                         : ::syscall(SYS_dup3, fd, target, 0);
  return rc < 0 ? errno : 0;
}

// The child: a group of its own, its standard streams, the default action
// for SIGPIPE, the original limit of open files, an empty signal mask, then
// the program from the first place that has it. Mirrors how execvp searches:
// a place that refuses access is remembered and the search goes on.
__attribute__((no_sanitize("address", "thread", "undefined"))) int ChildMain(void* arg) {
  ChildPlan* plan = static_cast<ChildPlan*>(arg);
  int err = ::syscall(SYS_setpgid, 0, 0) < 0 ? errno : 0;
  if (err == 0) err = PlaceFd(plan->stdout_fd, STDOUT_FILENO);
  if (err == 0) err = PlaceFd(plan->stderr_fd, STDERR_FILENO);
  if (err == 0) {
    long null_fd = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC);
    err = null_fd < 0 ? errno : PlaceFd(static_cast<int>(null_fd), STDIN_FILENO);
  }
  if (err == 0) {
    KernelSigaction dfl{SIG_DFL, {}};
    if (::syscall(SYS_rt_sigaction, SIGPIPE, &dfl, nullptr, sizeof(uint64_t)) < 0) err = errno;
  }
  if (err == 0 && plan->restore_files_limit &&
      ::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, &plan->files_limit, nullptr) < 0) {
    err = errno;
  }
  if (err == 0) {
    uint64_t empty = 0;
    if (::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &empty, nullptr, sizeof empty) < 0) err = errno;
  }
  if (err == 0) {
    bool denied = false;
    err = ENOENT;
    for (size_t i = 0; i < plan->path_count; ++i) {
      ::syscall(SYS_execve, plan->paths[i], plan->argv, plan->envp);
      err = errno;
      if (err == EACCES) {
        denied = true;
      } else if (err != ENOENT && err != ENOTDIR && err != ESTALE && err != ENODEV &&
                 err != ETIMEDOUT) {
        break;
      }
    }
    if (denied && (err == ENOENT || err == ENOTDIR || err == ESTALE || err == ENODEV ||
                   err == ETIMEDOUT)) {
      err = EACCES;
    }
  }
  plan->error = err;
  ::syscall(SYS_exit, 127);
  return 127;
}

// The places to look for `program`: itself when it names a path, else each
// directory of PATH as it reads now (an empty entry is the working
// directory, an unset PATH the system's default).
std::vector<std::string> ProgramPlaces(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  if (program.empty()) return {};
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> places;
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
    places.push_back(JoinPath(dir.empty() ? "." : dir, program));
    if (colon == std::string::npos) return places;
    start = colon + 1;
  }
}

// The C library's own clone. A sanitizer's wrapper of clone takes a child
// that shares this process's memory for a forked process and so corrupts its
// view of this process; the child here runs no instrumented code, so the
// library's entry is the right one in every build.
using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);
CloneFunction LibraryClone() {
  static const CloneFunction function = [] {
    void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    void* symbol = libc != nullptr ? ::dlsym(libc, "clone") : nullptr;
    return symbol != nullptr ? reinterpret_cast<CloneFunction>(symbol) : &::clone;
  }();
  return function;
}

// Starts `program` with `argv` as the leader of a new process group, its
// output and error on the given descriptors. The child runs on a stack of
// its own in this process's memory while this thread waits (as vfork does),
// so starting costs no copy of the address space. Every signal is blocked
// meanwhile, so no handler of this process ever runs in the child.
Result<pid_t> Spawn(const std::string& program, std::vector<char*>& argv, int stdout_fd,
                    int stderr_fd) {
  std::vector<std::string> places = ProgramPlaces(program);
  std::vector<const char*> paths;
  for (const std::string& place : places) paths.push_back(place.c_str());
  std::optional<rlimit> files_limit = ToolOpenFileLimit();
  ChildPlan plan{paths.data(),  paths.size(), argv.data(), environ, stdout_fd, stderr_fd,
                 files_limit.has_value(), files_limit.value_or(rlimit{}), 0};
  alignas(64) std::array<char, 32 * 1024> stack;

  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = LibraryClone()(ChildMain, stack.data() + stack.size(),
                             CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return StartError(program, clone_error);
  if (plan.error != 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return StartError(program, plan.error);
  }
  return pid;
}

// One output stream of the child as the parent reads it.
struct Stream {
  UniqueFd* fd;
  const OutputSink* sink;
  Error sink_error;
};

// Reads one chunk; closes the stream at end of file or on a read failure.
void ReadChunk(Stream& stream) {
  std::array<char, 64 * 1024> buf;
  ssize_t n = ::read(stream.fd->get(), buf.data(), buf.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    stream.fd->reset();
    return;
  }
  if (stream.sink_error || !*stream.sink) return;
  stream.sink_error = (*stream.sink)(std::string_view(buf.data(), static_cast<size_t>(n)));
}

bool HasExited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

using Clock = std::chrono::steady_clock;

// How following a program ended.
struct Followed {
  bool timed_out = false;
  bool output_cut = false;
  Error poll_error;
};

// Copies both streams to their sinks while watching the program: stops it at
// its time limit (SIGTERM to its group, SIGKILL `limits.stop_grace` later),
// and ends once it has exited and the streams have reached their end, or the
// output grace after its exit (later than the SIGKILL of a stopped program),
// closing the streams then. A descriptor for the program's exit wakes the wait; when
// none can be had the exit is looked at every tenth of a second. A poll
// failure closes the streams, so the child cannot block on them.
Followed Follow(pid_t pid, Stream& out, Stream& err, const RunLimits& limits) {
  Followed result;
  UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::optional<Clock::time_point> stop_at, kill_at, cut_at;
  if (limits.time_limit) {
    // Far beyond any run; keeps the sum within the clock's range.
    double seconds = std::min(*limits.time_limit, 1e9);
    stop_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(seconds));
  }
  for (;;) {
    Clock::time_point now = Clock::now();
    if (!cut_at && HasExited(pid)) {
      stop_at.reset();
      exit_fd.reset();
      cut_at = std::max(now, kill_at.value_or(now)) + limits.output_grace;
    }
    if (!out.fd->is_open() && !err.fd->is_open() && cut_at) return result;
    if (stop_at && now >= *stop_at) {
      ::killpg(pid, SIGTERM);  // the leader is not reaped yet: the group is its own
      result.timed_out = true;
      stop_at.reset();
      kill_at = now + limits.stop_grace;
    }
    if (kill_at && now >= *kill_at) {
      ::killpg(pid, SIGKILL);
      kill_at.reset();
    }
    if (cut_at && now >= *cut_at) {
      result.output_cut = out.fd->is_open() || err.fd->is_open();
      out.fd->reset();
      err.fd->reset();
      return result;
    }

    std::array<Stream*, 2> open{};
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    for (Stream* s : {&out, &err}) {
      if (!s->fd->is_open()) continue;
      open[count] = s;
      fds[count] = pollfd{s->fd->get(), POLLIN, 0};
      ++count;
    }
    nfds_t streams = count;
    if (exit_fd.is_open()) fds[count++] = pollfd{exit_fd.get(), POLLIN, 0};
    Clock::time_point wake = Clock::time_point::max();
    for (const auto& at : {stop_at, kill_at, cut_at}) {
      if (at) wake = std::min(wake, *at);
    }
    if (!exit_fd.is_open() && !cut_at) wake = std::min(wake, now + std::chrono::milliseconds(100));
    int timeout = -1;
    if (wake != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
      timeout = static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
    }
    if (::poll(fds.data(), count, timeout) < 0) {
      if (errno == EINTR) continue;
      result.poll_error = Error("poll: " + ErrnoText(errno));
      out.fd->reset();
      err.fd->reset();
      return result;
    }
    for (nfds_t i = 0; i < streams; ++i) {
      if (fds[i].revents != 0) ReadChunk(*open[i]);
    }
  }
}

// Waits until the child has exited, leaving it unreaped: its pid, which is
// also its group id, stays reserved until Reap. Returns how it ended.
siginfo_t AwaitExit(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  return info;
}

Error ExitError(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED:
      return info.si_status == 0 ? Error()
                                 : Error("exit status " + std::to_string(info.si_status));
    case CLD_KILLED:
      return Error("signal: " + SignalName(info.si_status));
    case CLD_DUMPED:
      return Error("signal: " + SignalName(info.si_status) + " (core dumped)");
    default:
      return Error("unexpected end of the tool (" + std::to_string(info.si_code) + ")");
  }
}

void Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// "timed out after 1.5 s" with the limit as the configuration gave it.
Error TimedOutError(double seconds) {
  return Error("timed out after " + PlainNotation(ShortestDigits(seconds)) + " s");
}

// The end of a program that the stop of the run signalled: the stop's
// reason first, then how the program ended.
Error StoppedError(const Error& reason, const Error& status) {
  std::string text = reason.message() + ": the tool was stopped";
  if (status) text += " (" + status.message() + ")";
  return Error(text);
}

}  // namespace

ProcessCommand::ProcessCommand(std::string program, std::vector<std::string> args,
                               OutputSink stdout_sink, OutputSink stderr_sink, RunLimits limits,
                               ProcessGroups& groups)
    : program_(std::move(program)),
      args_(std::move(args)),
      stdout_sink_(std::move(stdout_sink)),
      stderr_sink_(std::move(stderr_sink)),
      limits_(limits),
      groups_(groups) {}

Error ProcessCommand::Run() {
  output_cut_ = false;
  UniqueFd out_read, out_write, err_read, err_write;
  if (Error e = MakePipe(out_read, out_write)) return e;
  if (Error e = MakePipe(err_read, err_write)) return e;
  std::vector<char*> argv;
  argv.reserve(args_.size() + 2);
  argv.push_back(program_.data());
  for (std::string& arg : args_) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Result<pid_t> started = groups_.Start(
      [&] { return Spawn(program_, argv, out_write.get(), err_write.get()); });
  // The parent keeps only the read ends: the pipes reach end of file once the
  // child (and whatever inherited its streams) has closed them.
  out_write.reset();
  err_write.reset();
  if (!started.ok()) return started.error();
  pid_t pid = started.value();

  Stream out{&out_read, &stdout_sink_, Error()};
  Stream errs{&err_read, &stderr_sink_, Error()};
  Followed followed = Follow(pid, out, errs, limits_);
  Error status = ExitError(AwaitExit(pid));
  output_cut_ = followed.output_cut;
  Error stopped = output_cut_ ? groups_.Park(pid) : groups_.Remove(pid);
  if (!output_cut_) Reap(pid);
  if (stopped) return StoppedError(stopped, status);
  if (followed.timed_out) return TimedOutError(*limits_.time_limit);
  if (status) return status;
  if (followed.poll_error) return followed.poll_error;
  if (out.sink_error) return out.sink_error;
  return errs.sink_error;
}

}  // namespace tandor
