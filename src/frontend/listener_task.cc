#include "frontend/listener_task.h"

#include <utility>

namespace tandor {

ListenerTask::ListenerTask(std::function<void(Progress&)> body)
    : signal_(std::make_shared<Signal>()) {
  thread_ = std::thread([signal = signal_, body = std::move(body)] {
    body(signal->progress);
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

uint64_t ListenerTask::progress() const { return signal_->progress.count(); }

Error WaitForDone(ListenerTask& done) {
  uint64_t seen = done.progress();
  while (!done.WaitUntilDone(kListenerDrainLimit)) {
    const uint64_t now = done.progress();
    if (now == seen) return Error("timeout error", ErrorKind::kTimeout);
    seen = now;
  }
  return Error();
}

}  // namespace tandor
