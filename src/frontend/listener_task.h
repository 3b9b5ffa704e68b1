#ifndef TANDOR_FRONTEND_LISTENER_TASK_H_
#define TANDOR_FRONTEND_LISTENER_TASK_H_

#include <chrono>
#include <condition_variable>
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
  explicit ListenerTask(std::function<void()> body);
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

 private:
  struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<Signal> signal_;
  std::thread thread_;
};

// The longest the process entry waits for one listener to finish.
inline constexpr std::chrono::milliseconds kListenerDrainLimit{1000};

// Waits for the listener's completion signal for at most kListenerDrainLimit:
// no error once it finished, else the error "timeout error" (kind kTimeout).
// The limit is a bound, not a pause: a finished listener returns at once.
Error WaitForDone(ListenerTask& done);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_LISTENER_TASK_H_
