#ifndef TANDOR_EXECUTION_STAGE_EXECUTOR_H_
#define TANDOR_EXECUTION_STAGE_EXECUTOR_H_

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/blocking_queue.h"
#include "manager/adapter.h"
#include "manager/adapter_stream.h"
#include "manager/tandor_manager.h"

namespace tandor {

// The hand-over of adapter results from the adapter tasks to one reader (the
// front end): a task hands its result over and ends only once it was taken.
using ResultQueue = BlockingQueue<Error>;

// The results of one stage run: one per adapter handed to the executor (no
// error for an adapter that did not run or succeeded), in the order the
// adapters finished.
class AdapterResults {
 public:
  // `loop` (may be empty) is the thread that sends to `channel` and closes it;
  // `ready` are results known before any thread starts, delivered first.
  AdapterResults(std::shared_ptr<ResultQueue> channel, std::thread loop,
                 std::deque<Error> ready = {});
  AdapterResults(const AdapterResults&) = delete;
  AdapterResults& operator=(const AdapterResults&) = delete;
  // Takes (and drops) the results nobody read, then joins: nothing the run
  // started is left running.
  ~AdapterResults();

  // Blocks until the next result and returns it. Returns std::nullopt once
  // every adapter has delivered its result; the threads that ran them may
  // still be ending then (the destructor waits for them). One reader at a
  // time.
  std::optional<Error> Next();

 private:
  std::deque<Error> ready_;
  std::shared_ptr<ResultQueue> channel_;
  std::thread loop_;
};

// Runs the adapters of `stages` (lower-cased names): logs "Starting adapters
// for stage %s" for each, asks the manager to queue the adapters of those
// stages and, when it queued any, runs every adapter the manager hands over
// (those accepted so far and those accepted while the run goes on, e.g. added
// by a tool), each in a thread of its own, until all have finished. With
// nothing queued the results end at once and no thread starts.
std::unique_ptr<AdapterResults> ExecuteAdapters(std::shared_ptr<TandorManager> manager,
                                                std::vector<std::string> stages);

// The executor's loop: takes adapters from `listener` and starts a task for
// each at once (RunAdapter, then its result handed over on `results`), on a
// thread whose earlier task has ended or else on a new one. It counts the
// adapters that have finished; the one that finishes last with nothing
// waiting in `listener` closes it (AdapterStream::CloseIfDone), which ends
// the loop. Then joins every task and closes `results`.
void executeLoop(std::shared_ptr<AdapterStream> listener,
                 std::shared_ptr<ResultQueue> results,
                 std::shared_ptr<TandorManager> manager, std::vector<std::string> stages);

// Runs one adapter in the caller's thread when it is to run:
//  - "loaded" or "skipped" with its lower-cased stage among `stages` becomes
//    "queued"; anything but "queued" does not run and gives no error, except
//    an adapter of a requested stage that the cycle check marked "failed"
//    during this run: its cycle error is returned, with an "AdapterFailed"
//    event;
//  - once the run has been stopped (the interruption of the manager's
//    runtime), an adapter that was to
//    run is not started: it becomes "failed" ("AdapterFailed") with the
//    stop's reason followed by ": the adapter was not started";
//  - otherwise "running" ("AdapterStarted"), Execute, then "skipped" for an
//    unwrapped RequiredResourcesNotAvailableError ("AdapterSkipped"; no error
//    returned), "failed" for any other error ("AdapterFailed"; the error is
//    returned) or "done" ("AdapterFinished"). An adapter the manager killed
//    while it ran fails with Execute's error or, when Execute returned none,
//    with the kill error. The manager is told when the adapter has finished.
// Memory that runs out on the way (std::bad_alloc) fails the adapter with
// "out of memory" ("AdapterFailed", as far as memory allows the event).
Error RunAdapter(TandorManager& manager, const std::shared_ptr<Adapter>& adapter,
                 const std::vector<std::string>& stages);

}  // namespace tandor

#endif  // TANDOR_EXECUTION_STAGE_EXECUTOR_H_
