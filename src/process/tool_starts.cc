/*
 * Counts the runs between a Starting's making and its end; a thread-local pointer lets Started()
 * find the calling thread's run without being handed it.
 */
#include "process/tool_starts.h"

namespace tandor {
namespace {

// The Starting of the calling thread's tool run, while it is on its way.
thread_local ToolStarts::Starting* this_thread_starting = nullptr;

}  // namespace

ToolStarts::Starting::Starting(ToolStarts& owner) : owner_(&owner) {
  {
    MutexLock lock(owner.mu_);
    ++owner.starting_;
  }
  this_thread_starting = this;
}

ToolStarts::Starting::~Starting() { End(); }

void ToolStarts::Starting::End() {
  // Started() may have ended it already; the destructor must not count it off twice.
  if (owner_ == nullptr) return;
  if (this_thread_starting == this) this_thread_starting = nullptr;
  owner_->Leave();
  owner_ = nullptr;
}

void ToolStarts::Started() {
  Starting* starting = this_thread_starting;
  if (starting != nullptr && starting->owner_ == this) starting->End();
}

void ToolStarts::AwaitRoom() {
  MutexLock lock(mu_);
  if (starting_ < bound_) return;
  ++awaiting_;
  lock.Wait(room_, [this]() REQUIRES(mu_) { return starting_ < bound_; });
  --awaiting_;
}

void ToolStarts::Leave() {
  bool wake;
  {
    MutexLock lock(mu_);
    --starting_;
    // Decided under the lock, so a caller already counted in awaiting_ is not missed.
    wake = awaiting_ > 0 && starting_ < bound_;
  }
  if (wake) room_.notify_all();
}

}  // namespace tandor
