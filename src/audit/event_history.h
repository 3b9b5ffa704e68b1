#ifndef TANDOR_AUDIT_EVENT_HISTORY_H_
#define TANDOR_AUDIT_EVENT_HISTORY_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "audit/audit_event.h"

namespace tandor {

// The recorder's history: one list of events, oldest first, never shortened,
// under one lock. The order of Append calls is the one total order every
// reader sees. Readers wait on a condition variable for events past their
// position, so appending never waits for a reader beyond the moment it holds
// the lock to copy one event.
class EventHistory {
 public:
  // Appends the event and wakes the waiting readers. Returns false, and drops
  // the event, once the history is closed.
  bool Append(AuditEvent event);

  // Closes the history: readers get std::nullopt after the last event.
  // Returns false when it was closed already.
  bool Close();

  // Blocks until the event at `*index` exists, returns it and advances
  // `*index`; returns std::nullopt when the history is closed and `*index` is
  // past its end. `*index` is read and changed under the history's lock.
  std::optional<AuditEvent> Next(size_t* index);

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<AuditEvent> events_;
  bool closed_ = false;
};

}  // namespace tandor

#endif  // TANDOR_AUDIT_EVENT_HISTORY_H_
