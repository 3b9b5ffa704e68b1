#ifndef TANDOR_PROCESS_COMMAND_LOOP_H_
#define TANDOR_PROCESS_COMMAND_LOOP_H_

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/unique_fd.h"
#include "process/process.h"

namespace tandor {

// One output stream of a program as the loop reads it.
struct FollowedStream {
  UniqueFd fd;  // the pipe's read end; closed at the stream's end or when cut
  const OutputSink* sink = nullptr;
  Error sink_error;  // the sink's first failure; the sink is not called after it
};

// One started program to follow, and what following it found. The caller
// fills in the first four fields (`out.fd` and `err.fd` are the read ends of
// the program's streams) and reads the rest once Follow returned.
struct FollowRequest {
  pid_t pid = -1;  // the program, a child of this process that the caller reaps
  FollowedStream out;
  FollowedStream err;
  RunLimits limits;

  bool timed_out = false;   // stopped at its time limit
  bool output_cut = false;  // streams closed after the output grace
  Error poll_error;         // waiting for the streams failed; they were closed

 private:
  friend class CommandLoop;
  // The request's own lock: a caller waking up contends with nobody else's.
  Mutex mu_;
  bool done_ GUARDED_BY(mu_) = false;
  std::condition_variable finished_;
};

// Follows every running program of this process in one thread, so that
// however many programs run at once, the process does not keep one busy
// thread per program: a thread waiting in Follow sleeps until its program is
// done. For each program the loop copies both streams to their sinks as the
// bytes arrive (the sinks of all programs are called from the loop's thread,
// one call at a time), stops it at its time limit (SIGTERM to its group,
// SIGKILL `limits.stop_grace` later), and is done with it once it has exited
// and both streams have ended, or `limits.output_grace` after its exit (and
// after the SIGKILL of a program stopped at its limit), when the streams still
// open are closed (output_cut). The program is left unreaped for the caller.
class CommandLoop {
 public:
  CommandLoop() = default;
  CommandLoop(const CommandLoop&) = delete;
  CommandLoop& operator=(const CommandLoop&) = delete;
  // Ends and joins the thread. No Follow may be under way.
  ~CommandLoop();

  // Sets up the loop and starts its thread, unless that was done before.
  // Returns an error when it cannot ("cannot follow commands: <reason>");
  // the next call tries again.
  Error Start();

  // Hands `request` to the loop and waits until the loop is done with it:
  // the program has exited by then, unless poll_error (then it may still
  // run). Any number of threads may call it at once, each once Start
  // succeeded.
  void Follow(FollowRequest& request);

 private:
  struct Watch;
  void Run();
  // False once the loop is to end.
  bool TakeRequests(std::vector<std::unique_ptr<Watch>>& watches);
  void Wake();
  void Finish(FollowRequest& request);

  Mutex mu_;
  std::atomic<bool> running_{false};      // set once under mu_, after epoll_ and wake_
  std::atomic<size_t> waiting_{0};        // callers waiting in Follow
  std::vector<FollowRequest*> requests_ GUARDED_BY(mu_);  // handed over, not yet taken
  bool ending_ GUARDED_BY(mu_) = false;                   // the destructor runs
  UniqueFd epoll_;                        // set once under mu_ before the thread starts
  UniqueFd wake_;                         // an eventfd that a new request writes to
  std::thread thread_;                    // set once under mu_
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_COMMAND_LOOP_H_
