#ifndef TANDOR_FRONTEND_LISTENER_TASK_H_
#define TANDOR_FRONTEND_LISTENER_TASK_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/error.h"

namespace tandor {

// A listener running on a thread of its own, with its completion signal: the
// signal is given once the listener's body has returned, i.e. after it wrote
// its last line and closed what it opened.
class ListenerTask {
 public:
  // What the body has handled so far. The body advances it after every event
  // it has dealt with (written or filtered out), so that the wait at the end
  // of a run can tell a listener that is still working through a long history
  // from one that is stuck.
  class Progress {
   public:
    void Advance() { count_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t count() const { return count_.load(std::memory_order_relaxed); }

   private:
    std::atomic<uint64_t> count_{0};
  };

  explicit ListenerTask(std::function<void(Progress&)> body);
  ListenerTask(const ListenerTask&) = delete;
  ListenerTask& operator=(const ListenerTask&) = delete;
  // Joins the thread when the body has returned. A listener still busy (one
  // that WaitForDone gave up on) is detached: it owns everything it touches,
  // and the process must then end without running static destructors (see
  // Tandor::ListenersFinished), so that it never writes to a closed stream.
  ~ListenerTask();

  // Waits until the body has returned or `limit` has passed, whichever comes
  // first; true when it has returned. Returns at once when it already has.
  bool WaitUntilDone(std::chrono::milliseconds limit);
  bool Finished();
  // How many events the body has reported so far.
  uint64_t progress() const;

 private:
  struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    Progress progress;
  };
  std::shared_ptr<Signal> signal_;
  std::thread thread_;
};

// How long the process entry waits for a listener that makes no progress.
inline constexpr std::chrono::milliseconds kListenerDrainLimit{1000};

// Waits for the listener's completion signal: no error once it finished, else
// the error "timeout error" (kind kTimeout). The listener is abandoned only
// after kListenerDrainLimit has passed without it handling a single event: one
// that is stuck (a console that nobody reads) holds up the exit for at most
// that long, while one that is still writing a long history (a tool that
// printed millions of lines) is never cut short, so the log file always ends
// with the last event of the run. The limit is a bound, not a pause: a
// finished listener returns at once.
Error WaitForDone(ListenerTask& done);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_LISTENER_TASK_H_
