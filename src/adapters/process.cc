#include "adapters/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "base/format.h"
#include "base/fs.h"

extern char** environ;

namespace tandor {
namespace {

// Owns one file descriptor and closes it when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void Close() { Reset(-1); }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The two ends of a pipe, both close-on-exec: a child only ever sees the end
// that the spawn actions duplicate onto its standard descriptors.
Error MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error("pipe: " + ErrnoText(errno));
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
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

Error WaitStatusError(int status) {
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0) return Error();
    return Error("exit status " + std::to_string(code));
  }
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + SignalName(WTERMSIG(status));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return Error(text);
  }
  return Error("unexpected wait status " + std::to_string(status));
}

// Spawn attributes and file actions for one child, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }

  // Standard input from /dev/null, output and error onto the pipes' write
  // ends; an empty signal mask and the default SIGPIPE action, whatever this
  // process blocks or ignores; a new process group led by the child.
  int Prepare(int stdout_fd, int stderr_fd) {
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    int err = ::posix_spawnattr_setsigmask(&attr_, &empty);
    if (err == 0) err = ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    if (err == 0) err = ::posix_spawnattr_setpgroup(&attr_, 0);
    if (err == 0) {
      err = ::posix_spawnattr_setflags(
          &attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    if (err == 0) {
      err = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (err == 0) err = ::posix_spawn_file_actions_adddup2(&actions_, stdout_fd, STDOUT_FILENO);
    if (err == 0) err = ::posix_spawn_file_actions_adddup2(&actions_, stderr_fd, STDERR_FILENO);
    return err;
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// One output stream of the child as the parent reads it.
struct Stream {
  Fd* fd;
  const OutputSink* sink;
  Error sink_error;
};

// Reads one chunk; closes the stream at end of file or on a read failure.
void ReadChunk(Stream& stream) {
  std::array<char, 64 * 1024> buf;
  ssize_t n = ::read(stream.fd->get(), buf.data(), buf.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    stream.fd->Close();
    return;
  }
  if (stream.sink_error || !*stream.sink) return;
  stream.sink_error = (*stream.sink)(std::string_view(buf.data(), static_cast<size_t>(n)));
}

// Copies both streams to their sinks until both have reached end of file.
// A poll failure closes the read ends, so the child cannot block on them.
Error Drain(Stream& out, Stream& err) {
  while (out.fd->is_open() || err.fd->is_open()) {
    std::array<Stream*, 2> open{};
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    for (Stream* s : {&out, &err}) {
      if (!s->fd->is_open()) continue;
      open[count] = s;
      fds[count] = pollfd{s->fd->get(), POLLIN, 0};
      ++count;
    }
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      Error failure("poll: " + ErrnoText(errno));
      out.fd->Close();
      err.fd->Close();
      return failure;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents != 0) ReadChunk(*open[i]);
    }
  }
  return Error();
}

// Waits until the child has exited, leaving it unreaped: its pid, which is
// also its group id, stays reserved until Reap.
void AwaitExit(pid_t pid) {
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return;  // Reap reports the failure
  }
}

Error Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error("wait: " + ErrnoText(errno));
  }
  return WaitStatusError(status);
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
                               OutputSink stdout_sink, OutputSink stderr_sink,
                               ProcessGroups& groups)
    : program_(std::move(program)),
      args_(std::move(args)),
      stdout_sink_(std::move(stdout_sink)),
      stderr_sink_(std::move(stderr_sink)),
      groups_(groups) {}

Error ProcessCommand::Run() {
  if (Error refused = groups_.Refusal()) {
    return Error(refused.message() + ": the tool was not started");
  }
  Fd out_read, out_write, err_read, err_write;
  if (Error e = MakePipe(out_read, out_write)) return e;
  if (Error e = MakePipe(err_read, err_write)) return e;

  SpawnSetup setup;
  if (int err = setup.Prepare(out_write.get(), err_write.get())) {
    return StartError(program_, err);
  }
  std::vector<char*> argv;
  argv.reserve(args_.size() + 2);
  argv.push_back(program_.data());
  for (std::string& arg : args_) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int err = ::posix_spawnp(&pid, program_.c_str(), setup.actions(), setup.attr(), argv.data(),
                           environ);
  // The parent keeps only the read ends: the pipes reach end of file once the
  // child (and whatever inherited its streams) has closed them.
  out_write.Close();
  err_write.Close();
  if (err != 0) return StartError(program_, err);
  groups_.Add(pid);

  Stream out{&out_read, &stdout_sink_, Error()};
  Stream errs{&err_read, &stderr_sink_, Error()};
  Error drain_error = Drain(out, errs);
  AwaitExit(pid);
  Error stopped = groups_.Remove(pid);
  Error status = Reap(pid);
  if (stopped) return StoppedError(stopped, status);
  if (status) return status;
  if (drain_error) return drain_error;
  if (out.sink_error) return out.sink_error;
  return errs.sink_error;
}

}  // namespace tandor
