/*
 * Builds the run's view files on a listener thread. The thread gathers events into one record
 * until the stream ends, then blocks until the front end hands over the facts, and only then
 * writes. Without a call to Give the thread never finishes.
 */
#include "frontend/views_listener.h"

#include <utility>
#include <vector>

#include "base/mutex.h"
#include "report/run_record.h"

namespace tandor {
namespace {

// Events taken from the stream at a time.
constexpr size_t kViewsBatch = 1024;

void BuildAndWrite(EventStream& events, const ViewFiles& files, RunFactsHandover& facts,
                   const Output& out, ListenerTask::Progress& progress,
                   TemporaryPaths& temporary) {
  RunRecord record;
  // An empty batch means the stream has ended, not that it is idle for now.
  for (std::vector<AuditEvent> batch = events.Take(kViewsBatch); !batch.empty();
       batch = events.Take(kViewsBatch)) {
    for (const AuditEvent& event : batch) record.Add(event);
    progress.Advance(batch.size());
  }
  for (const Error& err : WriteRunViews(record, facts.Take(), files, temporary)) {
    out.logErr({Value(err.message())});
  }
}

}  // namespace

void RunFactsHandover::Give(RunFacts facts) {
  {
    MutexLock lock(mu_);
    facts_ = std::move(facts);
  }
  given_.notify_all();
}

RunFacts RunFactsHandover::Take() {
  MutexLock lock(mu_);
  // The predicate covers both orders: facts given before this call are found without waiting, and
  // a spurious wake-up waits again.
  lock.Wait(given_, [this]() REQUIRES(mu_) { return facts_.has_value(); });
  return *facts_;
}

Result<std::unique_ptr<ListenerTask>> writeToViewsListener(
    std::shared_ptr<EventRecorder> recorder, ViewFiles files,
    std::shared_ptr<RunFactsHandover> facts, const Output& out, TemporaryPaths& temporary) {
  Result<std::unique_ptr<ListenerTask>> task = ListenerTask::Start();
  if (!task.ok()) {
    return task.error().Wrap("cannot start the listener of --report, --trace and --graph");
  }
  // Listen() runs here, on the caller's thread, before the task starts. The task owns its captures
  // except `temporary`, held by reference.
  task.value()->Run([events = recorder->Listen(), files = std::move(files), facts, out,
                     &temporary](ListenerTask::Progress& progress) {
    BuildAndWrite(*events, files, *facts, out, progress, temporary);
  });
  return task;
}

}  // namespace tandor
