/*
 * Keeps events in a deque whose front has the absolute index first_; dropping events advances
 * first_, so readers' positions keep their meaning. Append adds at the back, TakeUntil moves a
 * reader forward, and DropTaken frees what all readers have passed. Waiters are split over three
 * condition variables: changed_ for takers, room_ for sources in AwaitRoom, closed_cv_ for pauses.
 */
#include "audit/event_history.h"

#include <algorithm>
#include <utility>

#include "base/mutex.h"

namespace tandor {

EventHistory::Reader EventHistory::Join() {
  MutexLock lock(mu_);
  // List iterators stay valid while other readers come and go, so this one serves as the reader's
  // handle until Leave erases it.
  return readers_.insert(readers_.end(), ReaderState{keep_all_ ? first_ : end()});
}

void EventHistory::Leave(Reader reader) {
  MutexLock lock(mu_);
  readers_.erase(reader);
  DropTaken();
}

uint64_t EventHistory::Weight(const AuditEvent& event) {
  uint64_t weight = sizeof(AuditEvent) + event.Message.size() + event.Reporter.size();
  return event.Detail ? weight + DetailWeight(*event.Detail) : weight;
}

bool EventHistory::Append(AuditEvent event) {
  {
    MutexLock lock(mu_);
    if (closed_) return false;
    // Weighed before the event is moved from, while its strings are still there to measure.
    const uint64_t weight = Weight(event);
    events_.push_back(Held{std::move(event), appended_weight_});
    appended_weight_ += weight;
    if (readers_.empty()) {
      DropTaken();
    } else if (!keep_all_) {
      // The size check keeps the newest event even when it alone outweighs the bound. Readers'
      // positions are not touched here; TakeUntil makes up for the gap.
      while (events_.size() > 1 && WeightFrom(first_) > max_held_) {
        events_.pop_front();
        ++first_;
      }
    }
  }
  changed_.notify_all();
  return true;
}

void EventHistory::Close() {
  {
    MutexLock lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  // Each kind of wait also watches closed_, so all three groups have to be woken.
  changed_.notify_all();
  closed_cv_.notify_all();
  room_.notify_all();
}

void EventHistory::ForgetTaken() {
  MutexLock lock(mu_);
  keep_all_ = false;
  DropTaken();
}

std::vector<AuditEvent> EventHistory::Take(Reader reader, size_t max, uint64_t& missed) {
  return TakeUntil(reader, max, missed, std::chrono::steady_clock::time_point::max());
}

bool EventHistory::Ended(Reader reader) {
  MutexLock lock(mu_);
  return closed_ && reader->position >= end();
}

std::vector<AuditEvent> EventHistory::TakeUntil(Reader reader, size_t max, uint64_t& missed,
                                                std::chrono::steady_clock::time_point deadline) {
  MutexLock lock(mu_);
  auto ready = [&]() REQUIRES(mu_) { return reader->position < end() || closed_; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    lock.Wait(changed_, ready);
  } else if (!lock.WaitUntil(changed_, deadline, ready)) {
    return {};
  }
  if (reader->position < first_) {
    // For a reader at 0 when first_ is 7, this adds 7 and goes on at 7. It adds to the caller's
    // count, never resets it.
    missed += first_ - reader->position;
    reader->position = first_;
  }
  const uint64_t from = reader->position;
  // A `max` of 0 counts as 1. On a closed history with nothing left, `to` equals `from` and the
  // batch is empty.
  const uint64_t to = std::min<uint64_t>(end(), from + std::max<size_t>(max, 1));
  std::vector<AuditEvent> taken;
  taken.reserve(to - from);
  // Copied, not moved: other readers may still have to take the same event.
  for (uint64_t i = from; i < to; ++i) taken.push_back(events_[i - first_].event);
  reader->position = to;
  DropTaken();
  // DropTaken signals only when it frees events. A reader left behind may still hold them all, yet
  // this take can be the progress a source waits for.
  if (room_waiters_ > 0 && to > from) room_.notify_all();
  return taken;
}

void EventHistory::Pause(std::chrono::milliseconds length) {
  MutexLock lock(mu_);
  lock.WaitFor(closed_cv_, length, [this]() REQUIRES(mu_) { return closed_; });
}

void EventHistory::AwaitRoom(uint64_t max_kept, std::chrono::milliseconds stall) {
  MutexLock lock(mu_);
  ++room_waiters_;
  // The slowest reader followed, by its position: whoever it is, it is left
  // behind once that position has not changed for `stall`.
  uint64_t watched = UINT64_MAX;
  // No real position equals the initial `watched`, so the first round starts a full `stall` before
  // this deadline counts.
  auto deadline = std::chrono::steady_clock::now();
  while (!keep_all_ && !closed_) {
    Reader slowest = SlowestFollowed();
    if (slowest == readers_.end() || WeightFrom(slowest->position) <= max_kept) break;
    const auto now = std::chrono::steady_clock::now();
    if (slowest->position != watched) {
      watched = slowest->position;
      deadline = now + stall;
    } else if (now >= deadline) {
      // Marks the reader and looks at once for the next slowest, which gets a `stall` of its own.
      slowest->left_behind_at = watched;
      continue;
    }
    lock.WaitUntil(room_, deadline);
  }
  --room_waiters_;
}

size_t EventHistory::kept() {
  MutexLock lock(mu_);
  return events_.size();
}

uint64_t EventHistory::WeightFrom(uint64_t position) const {
  if (position >= end()) return 0;
  const uint64_t from = std::max(position, first_);
  // Events weighing 10, 20 and 30 store 0, 10 and 30, with a total of 60; from the second on that
  // gives 60 - 10 = 50, without a loop.
  return appended_weight_ - events_[from - first_].weight_before;
}

EventHistory::Reader EventHistory::SlowestFollowed() {
  Reader slowest = readers_.end();
  for (Reader r = readers_.begin(); r != readers_.end(); ++r) {
    // The mark lapses by itself once the reader's position moves.
    if (r->left_behind_at == r->position) continue;
    if (slowest == readers_.end() || r->position < slowest->position) slowest = r;
  }
  return slowest;
}

void EventHistory::DropTaken() {
  if (keep_all_) return;
  // Without readers this stays at end() and everything is dropped. Readers left behind count here
  // too, so their events stay until Append's bound removes them.
  uint64_t oldest_needed = end();
  for (const ReaderState& reader : readers_) {
    oldest_needed = std::min(oldest_needed, reader.position);
  }
  if (first_ >= oldest_needed) return;
  for (; first_ < oldest_needed; ++first_) events_.pop_front();
  if (room_waiters_ > 0) room_.notify_all();
}

}  // namespace tandor
