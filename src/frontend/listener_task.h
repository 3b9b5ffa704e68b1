#ifndef TANDOR_FRONTEND_LISTENER_TASK_H_
#define TANDOR_FRONTEND_LISTENER_TASK_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"

namespace tandor {

// A listener running on a thread of its own, with its completion signal: the
// signal is given once the listener's body has returned, i.e. after it wrote
// its last line and closed what it opened. The thread is started before the
// body is known, so that a listener can claim its thread before it touches
// anything (the log file is truncated only once its writer surely runs).
class ListenerTask {
 public:
  // What the body has handled so far. The body advances it after every event
  // it has dealt with (written or filtered out), so that the wait at the end
  // of a run can tell a listener that is still working through a long history
  // from one that is stuck.
  class Progress {
   public:
    void Advance(uint64_t events = 1) { count_.fetch_add(events, std::memory_order_relaxed); }
    uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    // The body could not keep what it was given: the record it writes
    // misses events.
    void MarkLost() { lost_.store(true, std::memory_order_relaxed); }
    bool lost() const { return lost_.load(std::memory_order_relaxed); }

   private:
    std::atomic<uint64_t> count_{0};
    std::atomic<bool> lost_{false};
  };

  using Body = std::function<void(Progress&)>;

  // Starts the thread, which waits for its body (Run). When the system starts
  // no more threads, returns its reason and starts nothing.
  static Result<std::unique_ptr<ListenerTask>> Start();
  ListenerTask(const ListenerTask&) = delete;
  ListenerTask& operator=(const ListenerTask&) = delete;
  // Joins the thread when the body has returned, or when no body was ever
  // given (the thread then ends at once). A listener still busy (one that
  // WaitForDone gave up on) is detached: it owns everything it touches, and
  // the process must then end without running static destructors (see
  // Tandor::ListenersFinished), so that it never writes to a closed stream.
  ~ListenerTask();

  // Hands the body to the thread, which runs it and then gives the
  // completion signal. Called at most once.
  void Run(Body body);

  // Waits until the body has returned or `limit` has passed, whichever comes
  // first; true when it has returned. Returns at once when it already has.
  bool WaitUntilDone(std::chrono::milliseconds limit);
  bool Finished() const;
  // How many events the body has reported so far.
  uint64_t progress() const;
  // Whether the body reported events it could not keep (Progress::MarkLost).
  bool LostEvents() const;

 private:
  struct Signal {
    Mutex mu;
    std::condition_variable cv;
    Body body GUARDED_BY(mu);
    bool given GUARDED_BY(mu) = false;      // Run was called
    bool abandoned GUARDED_BY(mu) = false;  // destroyed before Run
    bool done GUARDED_BY(mu) = false;
    Progress progress;
  };
  explicit ListenerTask(std::shared_ptr<Signal> signal) : signal_(std::move(signal)) {}
  static void Serve(const std::shared_ptr<Signal>& signal);

  std::shared_ptr<Signal> signal_;
  std::thread thread_;
};

// How long the process entry waits for a listener that makes no progress.
inline constexpr std::chrono::milliseconds kListenerDrainLimit{1000};

// Waits for the listener's completion signal: no error once it finished, else
// the error "timeout error" (kind kTimeout). The listener is abandoned only
// after kListenerDrainLimit has passed without it handling a single event:
// one that is stuck (a console nobody reads) holds up the exit for at most
// that long, while one that is still writing a long history (a tool that
// printed millions of lines) is never cut short. The limit is a bound, not a
// pause: a finished listener returns at once.
Error WaitForDone(ListenerTask& done);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_LISTENER_TASK_H_
