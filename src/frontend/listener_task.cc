#include "frontend/listener_task.h"

#include <utility>

namespace tandor {

ListenerTask::ListenerTask(std::function<void()> body) : signal_(std::make_shared<Signal>()) {
  thread_ = std::thread([signal = signal_, body = std::move(body)] {
    body();
    std::lock_guard<std::mutex> lock(signal->mu);
    signal->done = true;
    signal->cv.notify_all();
  });
}

ListenerTask::~ListenerTask() {
  if (Finished()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool ListenerTask::WaitUntilDone(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(signal_->mu);
  return signal_->cv.wait_for(lock, limit, [this] { return signal_->done; });
}

bool ListenerTask::Finished() {
  std::lock_guard<std::mutex> lock(signal_->mu);
  return signal_->done;
}

Error WaitForDone(ListenerTask& done) {
  if (done.WaitUntilDone(kListenerDrainLimit)) return Error();
  return Error("timeout error", ErrorKind::kTimeout);
}

}  // namespace tandor
