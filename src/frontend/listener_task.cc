/*
 * Runs a listener's body on a thread that is started before the body is known. Serve sleeps until
 * Run hands over a body or the destructor gives up the wait, then runs what it got and sets done.
 * Both sides meet in one Signal, whose mutex guards the body and flags, while progress is atomic
 * and read without the lock.
 */
#include "frontend/listener_task.h"

#include <utility>

#include "base/memory_limits.h"
#include "base/mutex.h"
#include "base/start_thread.h"

namespace tandor {

Result<std::unique_ptr<ListenerTask>> ListenerTask::Start() {
  // Shared by the task and the thread, so a detached thread still has its Signal after the task is
  // destroyed.
  auto signal = std::make_shared<Signal>();
  Result<std::thread> thread = StartThread([signal] { Serve(signal); });
  if (!thread.ok()) return thread.error();
  std::unique_ptr<ListenerTask> task(new ListenerTask(std::move(signal)));
  task->thread_ = std::move(thread).value();
  return task;
}

void ListenerTask::Serve(const std::shared_ptr<Signal>& signal) {
  WaitForMemoryOnThisThread();
  Body body;
  {
    MutexLock lock(signal->mu);
    lock.Wait(signal->cv,
              [&]() REQUIRES(signal->mu) { return signal->given || signal->abandoned; });
    // Moved out so that the body runs without the lock, which WaitUntilDone and Finished need
    // meanwhile. After an abandoned start it is empty and is not called.
    body = std::move(signal->body);
  }
  if (body) body(signal->progress);
  body = nullptr;  // releases what the body holds (its event stream) before the signal
  MutexLock lock(signal->mu);
  signal->done = true;
  signal->cv.notify_all();
}

void ListenerTask::Run(Body body) {
  {
    MutexLock lock(signal_->mu);
    signal_->body = std::move(body);
    signal_->given = true;
  }
  signal_->cv.notify_all();
}

ListenerTask::~ListenerTask() {
  bool ends = false;
  {
    MutexLock lock(signal_->mu);
    if (!signal_->given) signal_->abandoned = true;
    // Joining is quick in these two cases, but would block on a body that is still running.
    ends = signal_->abandoned || signal_->done;
  }
  signal_->cv.notify_all();
  if (ends) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool ListenerTask::WaitUntilDone(std::chrono::milliseconds limit) {
  MutexLock lock(signal_->mu);
  return lock.WaitFor(signal_->cv, limit, [this]() REQUIRES(signal_->mu) { return signal_->done; });
}

bool ListenerTask::Finished() const {
  MutexLock lock(signal_->mu);
  return signal_->done;
}

uint64_t ListenerTask::progress() const { return signal_->progress.count(); }

bool ListenerTask::LostEvents() const { return signal_->progress.lost(); }

Error WaitForDone(ListenerTask& done) {
  uint64_t seen = done.progress();
  while (!done.WaitUntilDone(kListenerDrainLimit)) {
    const uint64_t now = done.progress();
    // Only a full interval without a change counts as stuck: going from 50 to 51 events earns
    // another wait, while 51 twice in a row gives the timeout.
    if (now == seen) return Error("timeout error", ErrorKind::kTimeout);
    seen = now;
  }
  return Error();
}

}  // namespace tandor
