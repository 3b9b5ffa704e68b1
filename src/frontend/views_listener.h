#ifndef TANDOR_FRONTEND_VIEWS_LISTENER_H_
#define TANDOR_FRONTEND_VIEWS_LISTENER_H_

#include <condition_variable>
#include <memory>
#include <optional>

#include "audit/event_recorder.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/temporary_paths.h"
#include "frontend/listener_task.h"
#include "frontend/output.h"
#include "report/run_facts.h"
#include "report/run_views.h"

namespace tandor {

// The facts of a run, handed from the front end to the views listener once
// the run is over and its exit code decided.
class RunFactsHandover {
 public:
  void Give(RunFacts facts);
  // Blocks until Give.
  RunFacts Take();

 private:
  Mutex mu_;
  std::condition_variable given_;
  std::optional<RunFacts> facts_ GUARDED_BY(mu_);
};

// Starts the listener that builds the run's record from the recorder's whole
// history and every later event, and once the recorder is reset and the
// facts are given, writes `files` (WriteRunViews). A file that cannot be
// written is reported as one line on the standard error of `out`; the run's
// exit code is not changed. `temporary` lists the files while they are made
// and must outlive the listener. Fails only when its thread cannot be started:
// "cannot start the listener of --report, --trace and --graph: <reason>".
Result<std::unique_ptr<ListenerTask>> writeToViewsListener(
    std::shared_ptr<EventRecorder> recorder, ViewFiles files,
    std::shared_ptr<RunFactsHandover> facts, const Output& out, TemporaryPaths& temporary);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_VIEWS_LISTENER_H_
