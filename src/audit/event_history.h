#ifndef TANDOR_AUDIT_EVENT_HISTORY_H_
#define TANDOR_AUDIT_EVENT_HISTORY_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <vector>

#include "audit/audit_event.h"
#include "base/mutex.h"

namespace tandor {

// The recorder's history: one list of events, oldest first, under one lock,
// read by any number of readers, each at its own position. The order of
// Append calls is the one total order every reader sees. Readers wait on a
// condition variable for events past their position, so appending never waits
// for a reader beyond the moment it holds the lock.
//
// The whole history is kept while readers may still join and need it from the
// start. Once ForgetTaken is called, an event is kept only until every reader
// has taken it, so the memory held follows the slowest reader's backlog, not
// the length of the run.
//
// Bounds are in bytes, as Weight counts them, not in events: a tool line may
// be a megabyte long. A reader that takes nothing for long is left behind (see
// AwaitRoom), and once the events held weigh more than `max_held`, each new
// event drops the oldest ones (never the newest): a reader that had still to
// take them misses them and learns how many it missed (Take). So a listener
// whose output is stuck (a console nobody reads) costs bounded memory,
// whatever a tool prints meanwhile, in short lines or long ones.
class EventHistory {
 public:
  struct ReaderState {
    uint64_t position;                   // the absolute index of the next event it takes
    uint64_t left_behind_at = UINT64_MAX;  // its position when AwaitRoom gave up on it
  };
  using Reader = std::list<ReaderState>::iterator;

  explicit EventHistory(uint64_t max_held = UINT64_MAX) : max_held_(max_held) {}

  // The bytes an event counts for: its texts that may be long, and its fixed
  // part.
  static uint64_t Weight(const AuditEvent& event);

  // A new reader: at the oldest event while the history is kept whole, else
  // at the next event to be appended.
  Reader Join();
  // The reader is gone: the events it had still to take no longer wait for it.
  void Leave(Reader reader);

  // Appends the event and wakes the waiting readers. Returns false, and drops
  // the event, once the history is closed.
  bool Append(AuditEvent event);

  // Closes the history: readers get an empty batch after the last event.
  // Closing it again does nothing.
  void Close();

  // No reader that needs earlier events will join any more: from now on events
  // that every reader has taken are dropped.
  void ForgetTaken();

  // Blocks until the reader has an event to take, then returns up to `max`
  // events (at least one) in order and moves the reader past them; returns an
  // empty list once the history is closed and the reader has taken its last
  // event. When events the reader had still to take were dropped, their
  // number is added to `missed` and the reader goes on with the oldest event
  // held.
  std::vector<AuditEvent> Take(Reader reader, size_t max, uint64_t& missed);
  // The same, but waits only until `deadline`: then returns an empty list
  // when there is nothing to take yet. Ended tells the two empty lists apart.
  std::vector<AuditEvent> TakeUntil(Reader reader, size_t max, uint64_t& missed,
                                    std::chrono::steady_clock::time_point deadline);
  // True once the history is closed and the reader has taken its last event.
  bool Ended(Reader reader);

  // Sleeps for `length`, or until the history is closed if that comes first.
  // Appending does not cut it short: a reader that pauses between small
  // batches lets events gather without being woken by each one.
  void Pause(std::chrono::milliseconds length);

  // Waits while a reader that is not left behind has events of more than
  // `max_kept` bytes still to take: a reader that takes nothing for `stall` is left
  // behind, and is not waited for until it moves again. Returns at once while
  // the history is kept whole or once it is closed. This lets a source of
  // many events (a tool's output) go at the pace of the listeners that keep
  // up, while Append itself never waits.
  void AwaitRoom(uint64_t max_kept, std::chrono::milliseconds stall);

  // How many events are held (for tests).
  size_t kept();

 private:
  // Drops the events every reader has taken, when they are no longer kept for
  // readers to come.
  void DropTaken() REQUIRES(mu_);
  // The reader furthest behind among those not left behind, or readers_.end().
  Reader SlowestFollowed() REQUIRES(mu_);
  uint64_t end() const REQUIRES(mu_) { return first_ + events_.size(); }
  // The weight of the events from absolute index `position` (at least the
  // oldest held) to the newest.
  uint64_t WeightFrom(uint64_t position) const REQUIRES(mu_);

  struct Held {
    AuditEvent event;
    uint64_t weight_before;  // the weight of every event appended before it
  };

  Mutex mu_;
  std::condition_variable changed_;
  std::condition_variable closed_cv_;  // the history was closed
  std::deque<Held> events_ GUARDED_BY(mu_);
  uint64_t first_ GUARDED_BY(mu_) = 0;            // absolute index of events_.front()
  uint64_t appended_weight_ GUARDED_BY(mu_) = 0;  // the weight of every event appended
  // A reader's state is the history's too: its position moves under mu_.
  std::list<ReaderState> readers_ GUARDED_BY(mu_);
  std::condition_variable room_;  // a reader took events, or events were dropped
  int room_waiters_ GUARDED_BY(mu_) = 0;
  const uint64_t max_held_;
  bool keep_all_ GUARDED_BY(mu_) = true;
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace tandor

#endif  // TANDOR_AUDIT_EVENT_HISTORY_H_
