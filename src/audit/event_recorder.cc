#include "audit/event_recorder.h"

#include <utility>

#include "audit/event_history.h"
#include "base/mutex.h"

namespace tandor {
EventStream::EventStream(std::shared_ptr<EventHistory> history)
    : history_(std::move(history)), reader_(history_->Join()) {}

EventStream::~EventStream() { history_->Leave(reader_); }

std::optional<AuditEvent> EventStream::Next() {
  missed_ = 0;
  std::vector<AuditEvent> next = history_->Take(reader_, 1, missed_);
  if (next.empty()) return std::nullopt;
  return std::move(next.front());
}

std::vector<AuditEvent> EventStream::Take(size_t max) {
  missed_ = 0;
  return history_->Take(reader_, max, missed_);
}

std::vector<AuditEvent> EventStream::TakeWithin(size_t max, std::chrono::milliseconds wait) {
  missed_ = 0;
  return history_->TakeUntil(reader_, max, missed_, std::chrono::steady_clock::now() + wait);
}

bool EventStream::Ended() { return history_->Ended(reader_); }

void EventStream::Pause(std::chrono::milliseconds length) { history_->Pause(length); }

// How many bytes of events (EventHistory::Weight) listeners that keep up may
// have still to take before a source of many events waits for them
// (AwaitListeners), and how many are held at most for listeners left behind:
// some 40,000 lines of 80 characters, or 8 of the 1 MiB pieces a long line
// of a tool is cut into.
constexpr uint64_t kFollowedBacklog = 8 << 20;
constexpr uint64_t kMaxHeld = 2 * kFollowedBacklog;

SimpleEventRecorder::SimpleEventRecorder()
    : history_(std::make_shared<EventHistory>(kMaxHeld)) {}

SimpleEventRecorder::~SimpleEventRecorder() { history_->Close(); }

void SimpleEventRecorder::AddLogMode(const std::string& mode) {
  MutexLock lock(mu_);
  log_modes_.push_back(mode);
}

std::vector<std::string> SimpleEventRecorder::GetLogModes() const {
  MutexLock lock(mu_);
  return log_modes_;
}

std::shared_ptr<EventStream> SimpleEventRecorder::Listen() {
  return std::make_shared<EventStream>(history_);
}

void SimpleEventRecorder::ForgetHandledEvents() { history_->ForgetTaken(); }

void SimpleEventRecorder::Record(AuditEvent event) {
  history_->Append(std::move(event));
}

void SimpleEventRecorder::AwaitListeners() {
  history_->AwaitRoom(kFollowedBacklog, std::chrono::milliseconds(1000));
}

void SimpleEventRecorder::Reset() { history_->Close(); }

}  // namespace tandor
