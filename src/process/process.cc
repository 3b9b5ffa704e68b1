#include "process/process.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef TANDOR_SANITIZED
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/float_text.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/unique_fd.h"
#include "process/child_descriptors.h"
#include "process/command_loop.h"
#include "process/open_file_limit.h"
#include "process/program_places.h"
#include "process/runtime.h"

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
    return Error("exec: " + Quote(program) + ": executable file not found in $PATH",
                 ErrorKind::kNotStarted);
  }
  return Error("exec: " + Quote(program) + ": " + ErrnoText(err), ErrorKind::kNotStarted);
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
  ChildStreams streams;
  char* stack_top;  // of the stack the child runs on until its exec
  pid_t parent;     // this process
  bool restore_files_limit;
  rlimit files_limit;
  volatile int error;         // set by the child when it cannot exec the program
  volatile bool cut_refused;  // set by the child when the kernel refused its cut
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

// The child: a table of descriptors of its own (cut from the shared one
// before anything touches it), a session and so a group of its own (without
// a controlling terminal: a tool that opens /dev/tty to ask something fails
// at once instead of being stopped for good as a background job), SIGTERM
// when this process dies, its standard streams, the default action for
// SIGPIPE, the original limit of open files, an empty signal mask, then the
// program from the first place that has it. Mirrors how execvp searches: a
// place that refuses access is remembered and the search goes on.
__attribute__((no_sanitize("address", "thread", "undefined"))) int ChildMain(void* arg) {
  ChildPlan* plan = static_cast<ChildPlan*>(arg);
  if (plan->streams.keep_below > 0 &&
      ::syscall(SYS_close_range, plan->streams.keep_below, ~0U, CLOSE_RANGE_UNSHARE) < 0) {
    plan->cut_refused = true;
    ::syscall(SYS_exit, 127);
  }
  int err = ::syscall(SYS_setsid) < 0 ? errno : 0;
  // The kernel ties this signal to the thread that made the child, not to
  // the process: it is sent when that thread ends. The thread that starts a
  // program is the caller of ProcessCommand::Run, which does not return
  // before the program has exited, so the signal comes only when this
  // process dies.
  if (err == 0 && ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) < 0) err = errno;
  // Killed before the request above took effect: nobody waits for the program.
  if (err == 0 && ::syscall(SYS_getppid) != plan->parent) ::syscall(SYS_exit, 127);
  if (err == 0) err = PlaceFd(plan->streams.out, STDOUT_FILENO);
  if (err == 0) err = PlaceFd(plan->streams.err, STDERR_FILENO);
  if (err == 0) err = PlaceFd(plan->streams.in, STDIN_FILENO);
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

// The C library's own clone. A sanitizer's wrapper of clone takes a child
// that shares this process's memory for a forked process and so corrupts its
// view of this process; the child here runs no instrumented code, so the
// library's entry is the right one in every build. Only a sanitizer build
// has a wrapper, and links the shared library to look the entry up in.
using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);
CloneFunction LibraryClone() {
#ifdef TANDOR_SANITIZED
  static const CloneFunction function = [] {
    void* libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    void* symbol = libc != nullptr ? ::dlsym(libc, "clone") : nullptr;
    return symbol != nullptr ? reinterpret_cast<CloneFunction>(symbol) : &::clone;
  }();
  return function;
#else
  return &::clone;
#endif
}

// Clones the child described by `plan` on the stack the plan names, this
// thread waiting meanwhile as vfork does; the child shares the table of
// descriptors when it cuts its own. Every signal but SIGCHLD is blocked
// meanwhile, so no handler of this process ever runs in the child. SIGCHLD
// has no handler here (its action is the default, which discards it), and it
// must stay unblocked: tools start while many others run, and a SIGCHLD of a
// tool that ends while it is blocked is kept pending instead of discarded,
// which wakes the signal watcher and another sleeping thread for nothing, for
// nearly every tool. Returns the pid, or -1 with errno.
pid_t CloneChild(ChildPlan& plan) {
  int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
  if (plan.streams.keep_below > 0) flags |= CLONE_FILES;
  sigset_t all, old;
  sigfillset(&all);
  sigdelset(&all, SIGCHLD);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = LibraryClone()(ChildMain, plan.stack_top, flags, &plan);
  int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = clone_error;
  return pid;
}

// Waits for a child that ended before its exec.
void ReapFailedStart(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// One start of the child `plan` describes, its output and error on the given
// descriptors. When the kernel refused the child's cut, plan.cut_refused
// tells so, and nothing was started.
Result<pid_t> StartChild(ChildDescriptors& descriptors, ChildPlan& plan,
                         const std::string& program, int stdout_fd, int stderr_fd) {
  Result<ChildDescriptors::Placement> placed = descriptors.Place(stdout_fd, stderr_fd);
  if (!placed.ok()) return placed.error();
  plan.streams = placed.value().streams();
  plan.stack_top = placed.value().stack_top();
  plan.error = 0;
  plan.cut_refused = false;
  pid_t pid = CloneChild(plan);
  if (pid < 0) return StartError(program, errno);
  if (plan.cut_refused || plan.error != 0) {
    ReapFailedStart(pid);
    return StartError(program, plan.error);
  }
  return pid;
}

// Starts `program` with `argv` as the leader of a new session and process
// group, its output and error on the given descriptors and its input on the
// null device. The child runs on a stack of its own in this process's memory
// while this thread waits (as vfork does), so starting costs no copy of the
// address space, nor, where the kernel allows, of the table of descriptors.
Result<pid_t> Spawn(ChildDescriptorsOnDemand& slots, const std::string& program,
                    std::vector<char*>& argv, int stdout_fd, int stderr_fd) {
  Result<ChildDescriptors*> descriptors = slots.Get();
  if (!descriptors.ok()) return descriptors.error();
  std::vector<std::string> places = ProgramPlaces(program);
  std::vector<const char*> paths;
  for (const std::string& place : places) paths.push_back(place.c_str());
  std::optional<rlimit> files_limit = ToolOpenFileLimit();
  ChildPlan plan{paths.data(), paths.size(), argv.data(), environ, {}, nullptr, ::getpid(),
                 files_limit.has_value(), files_limit.value_or(rlimit{}), 0, false};
  Result<pid_t> started = StartChild(*descriptors.value(), plan, program, stdout_fd, stderr_fd);
  if (!plan.cut_refused) return started;
  descriptors.value()->StopCutting();
  return StartChild(*descriptors.value(), plan, program, stdout_fd, stderr_fd);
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

ProcessCommand::ProcessCommand(Runtime& runtime, std::string program,
                               std::vector<std::string> args, OutputSink stdout_sink,
                               OutputSink stderr_sink, RunLimits limits)
    : program_(std::move(program)),
      args_(std::move(args)),
      stdout_sink_(std::move(stdout_sink)),
      stderr_sink_(std::move(stderr_sink)),
      limits_(limits),
      runtime_(runtime) {}

Result<pid_t> ProcessCommand::StartWithPipes(FollowRequest& request) {
  UniqueFd out_write, err_write;
  if (Error e = MakePipe(request.out.fd, out_write)) return e;
  if (Error e = MakePipe(request.err.fd, err_write)) return e;
  std::vector<char*> argv;
  argv.reserve(args_.size() + 2);
  argv.push_back(program_.data());
  for (std::string& arg : args_) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The parent keeps only the read ends (the write ends close when this
  // returns): the pipes reach end of file once the child, and whatever
  // inherited its streams, has closed them.
  return runtime_.groups.Start([&] {
    return Spawn(runtime_.child_descriptors, program_, argv, out_write.get(), err_write.get());
  });
}

Error ProcessCommand::Run() {
  output_cut_ = false;
  // The system reads each text up to its first NUL byte: a command that
  // holds one would start something other than it names.
  auto holds_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (holds_nul(program_) || std::any_of(args_.begin(), args_.end(), holds_nul)) {
    return StartError(program_, EINVAL);
  }

  CommandLoop& loop = runtime_.command_loop;
  if (Error e = loop.Start()) return e;
  FollowRequest request;
  request.out.sink = &stdout_sink_;
  request.err.sink = &stderr_sink_;
  request.limits = limits_;
  // Started from this thread, so that tools start from as many threads at
  // once as run them; the loop only follows them once they run.
  Result<pid_t> started = StartWithPipes(request);
  runtime_.tool_starts.Started();
  if (!started.ok()) return started.error();
  pid_t pid = started.value();
  request.pid = pid;
  loop.Follow(request);

  Error status = ExitError(AwaitExit(pid));
  output_cut_ = request.output_cut;
  ProcessGroups& groups = runtime_.groups;
  Error stopped = output_cut_ ? groups.Park(pid) : groups.Remove(pid);
  if (!output_cut_) Reap(pid);
  if (stopped) return StoppedError(stopped, status);
  if (request.timed_out) return TimedOutError(*limits_.time_limit);
  if (status) return status;
  if (request.poll_error) return request.poll_error;
  if (request.out.sink_error) return request.out.sink_error;
  return request.err.sink_error;
}

}  // namespace tandor
