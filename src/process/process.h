#ifndef TANDOR_PROCESS_PROCESS_H_
#define TANDOR_PROCESS_PROCESS_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "process/process_groups.h"

namespace tandor {

struct FollowRequest;
struct Runtime;

// Receives the bytes of one output stream of a process in the order the process
// wrote them, on the thread that follows every command (see ProcessCommand).
// Once a sink has failed it is not called again; the stream is still drained,
// so that the process never blocks on a full pipe.
using OutputSink = std::function<Error(std::string_view data)>;

// How long the streams of a program are still read once the program itself
// has exited: whatever it started and left holding them (a daemon, a
// background job) must not hold up the run.
inline constexpr std::chrono::milliseconds kOutputGrace{2000};

// Bounds of one run of a command.
struct RunLimits {
  // Seconds after which a program still running is stopped like the run is
  // at an interruption: SIGTERM to its process group, SIGKILL `stop_grace`
  // later. None: no limit.
  std::optional<double> time_limit;
  // See kOutputGrace.
  std::chrono::milliseconds output_grace = kOutputGrace;
  // How long a program stopped at its time limit gets to end after SIGTERM.
  std::chrono::milliseconds stop_grace = kStopGrace;
};

// A prepared external command. `Run` starts the program, copies its standard
// output and standard error to their sinks as the bytes arrive, and waits for
// its end.
//
// The child gets:
//  - the program looked up in the directories of PATH as PATH reads at the
//    moment `Run` is called (a program containing "/" is used as given);
//  - the caller's environment and working directory;
//  - standard input from /dev/null, standard output and error on pipes;
//  - no other file descriptor of this process (every descriptor made here is
//    close-on-exec, and so must be every descriptor the rest of the program
//    opens), an empty signal mask and the default action for SIGPIPE;
//  - the limit of open files the process was started with (ToolOpenFileLimit);
//  - a session and process group of its own, without a controlling
//    terminal, the group listed in the runtime's groups while it runs, so
//    that stopping the run reaches the program and everything it started;
//  - SIGTERM when this process dies. The kernel ties that signal to the
//    thread that starts the child, the caller of `Run`, which stays in `Run`
//    until the program has exited: the signal never comes early.
// The streams are read until they end, or until `limits.output_grace` after
// the program's own exit when something it left running still holds them:
// then they are closed (output_cut()), and what was left running goes on,
// its group still listed, so that stopping the run reaches it.
// When `Run` returns, no descriptor it made is open any more and the child has
// been reaped, unless its output was cut. Any number of commands may run at
// once, each from its own thread, which also starts its program. One thread
// of the process follows them all once they run (CommandLoop), while each
// caller sleeps: the sinks are called from that thread, one call at a time,
// so a sink must not wait for another command.
class ProcessCommand {
 public:
  // `runtime` must outlive the command.
  ProcessCommand(Runtime& runtime, std::string program, std::vector<std::string> args,
                 OutputSink stdout_sink, OutputSink stderr_sink, RunLimits limits = {});

  // Returns no error when the program ran and exited with status 0. Otherwise:
  //  - "exit status N" for a non-zero exit;
  //  - "signal: <name>" for a program ended by a signal (e.g. "signal: killed"),
  //    with " (core dumped)" appended when it dumped core;
  //  - for a program that could not be started,
  //    `exec: "prog": executable file not found in $PATH` (no such program in
  //    PATH) or `exec: "prog": <reason>` (e.g. "permission denied", or
  //    "invalid argument" when the program or an argument holds a NUL byte,
  //    which nothing could run as written), of the kind kNotStarted;
  //  - "timed out after N s" for a program stopped at its time limit,
  //    whatever its exit status;
  //  - the first failure of a sink, when the program itself succeeded;
  //  - once the runtime's groups refuse commands (the run is being stopped): the
  //    refusal's text followed by ": the tool was not started", and nothing
  //    is started;
  //  - for a program whose group was signalled by the stop: the refusal's
  //    text followed by ": the tool was stopped", plus " (<how it ended>)"
  //    when it did not exit with status 0, whatever else happened.
  Error Run();

  // True when Run stopped reading the streams after the output grace.
  bool output_cut() const { return output_cut_; }

 private:
  // Makes the pipes of `request`'s streams and starts the program on them.
  Result<pid_t> StartWithPipes(FollowRequest& request);

  std::string program_;
  std::vector<std::string> args_;
  OutputSink stdout_sink_;
  OutputSink stderr_sink_;
  RunLimits limits_;
  Runtime& runtime_;
  bool output_cut_ = false;
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_PROCESS_H_
