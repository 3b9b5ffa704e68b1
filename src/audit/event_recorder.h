#ifndef TANDOR_AUDIT_EVENT_RECORDER_H_
#define TANDOR_AUDIT_EVENT_RECORDER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/audit_event.h"
#include "audit/event_history.h"
#include "base/mutex.h"

namespace tandor {

// One listener's view of a recorder: every event recorded so far, oldest
// first, then every later one, in the recorder's single total order; nothing
// is delivered twice, and nothing skipped unless the stream is left behind
// (see missed_before_last()). Each stream reads at its own pace: a slow reader never
// holds up `Record` nor other streams (events wait for it in the recorder's
// history). Once the recorder forgets handled events, the events a stream
// has still to take are what it holds in memory, up to the recorder's bound;
// destroying the stream releases them.
// Safe to use from several threads; each event goes to exactly one caller.
// A stream keeps its recorder's history alive, so it may outlive the recorder.
class EventStream {
 public:
  explicit EventStream(std::shared_ptr<EventHistory> history);
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  ~EventStream();

  // Blocks until the next event exists and returns it; returns std::nullopt
  // once the recorder has been reset and every event recorded before the reset
  // has been delivered (and then on every later call).
  std::optional<AuditEvent> Next();
  // The same for a run of events: blocks until the next event exists, then
  // returns it and those after it that exist already, at most `max` in all;
  // an empty list where Next gives std::nullopt.
  std::vector<AuditEvent> Take(size_t max);
  // The same, but waits at most `wait` for the first event: an empty list
  // then either means the stream has ended (Ended) or that nothing came.
  std::vector<AuditEvent> TakeWithin(size_t max, std::chrono::milliseconds wait);
  // True once the stream has delivered its last event.
  bool Ended();
  // Sleeps for `length`, cut short when the recorder is reset (see
  // EventHistory::Pause).
  void Pause(std::chrono::milliseconds length);
  // How many events this stream missed right before the first event of the
  // last Take or Next (0 when none): the recorder dropped them while the
  // stream took nothing for long (see EventHistory). The events it yields are
  // still in order, with such gaps. For the thread that takes.
  uint64_t missed_before_last() const { return missed_; }

 private:
  std::shared_ptr<EventHistory> history_;
  EventHistory::Reader reader_;
  uint64_t missed_ = 0;
};

// Takes events from any thread, keeps the history of the run and hands
// every event to every listener in one order. It also keeps the log modes the
// front end selects, without interpreting them.
class EventRecorder {
 public:
  virtual ~EventRecorder() = default;

  // Appends a log mode ("verbose", "debug"); a mode added twice is listed
  // twice. Works on a reset recorder too.
  virtual void AddLogMode(const std::string& mode) = 0;
  // A copy of the log modes, in the order added.
  virtual std::vector<std::string> GetLogModes() const = 0;
  // A new listener: its stream yields the whole history, then live events,
  // and ends after the last event once the recorder is reset. On a reset
  // recorder it yields the history and then ends. After ForgetHandledEvents
  // the history is not replayed: the stream starts with the next event.
  virtual std::shared_ptr<EventStream> Listen() = 0;
  // Every listener that needs the history has joined: from now on an event is
  // kept only until every stream has taken it, so that a long run holds no
  // more events than its slowest listener has still to handle.
  virtual void ForgetHandledEvents() = 0;
  // Appends the event to the history and makes it available to every stream.
  // Never waits for a listener. On a reset recorder the event is dropped.
  virtual void Record(AuditEvent event) = 0;
  // For a source of many events (a tool's output), called between them:
  // waits while the listeners have a large backlog, so that the events held
  // take bounded memory whatever the source sends, in short lines or long.
  // A listener that takes nothing for a second is not waited for until it
  // moves again (a console nobody reads), and misses the events the recorder
  // can no longer hold for it; nor is anyone waited for before
  // ForgetHandledEvents or after Reset.
  virtual void AwaitListeners() = 0;
  // Stops the recorder: every stream ends after the events recorded so far.
  // A second Reset does nothing.
  virtual void Reset() = 0;
};

// The recorder. No thread of its own: the history is the one ordered list
// under one lock, and each stream is a reading position in it.
class SimpleEventRecorder : public EventRecorder {
 public:
  SimpleEventRecorder();
  // Ends every stream after the events recorded so far: nothing can be
  // recorded any more, so no reader may wait for more.
  ~SimpleEventRecorder() override;

  void AddLogMode(const std::string& mode) override;
  std::vector<std::string> GetLogModes() const override;
  std::shared_ptr<EventStream> Listen() override;
  void ForgetHandledEvents() override;
  void Record(AuditEvent event) override;
  void AwaitListeners() override;
  void Reset() override;

 private:
  std::shared_ptr<EventHistory> history_;
  mutable Mutex mu_;
  std::vector<std::string> log_modes_ GUARDED_BY(mu_);
};

}  // namespace tandor

#endif  // TANDOR_AUDIT_EVENT_RECORDER_H_
