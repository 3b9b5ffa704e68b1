#include "execution/stage_executor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

#include "audit/audit_event.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/memory_limits.h"
#include "base/names.h"
#include "base/start_thread.h"
#include "execution/adapter_threads.h"
#include "manager/state.h"
#include "manager/status_change.h"

namespace tandor {
namespace {

bool StageRequested(const Adapter& adapter, const std::vector<std::string>& stages) {
  return std::find(stages.begin(), stages.end(), ToLowerText(adapter.GetStage())) != stages.end();
}

// Delivers an adapter that could not run as failed with `err`: status
// "failed" and an "AdapterFailed" event reported under its name.
Error FailWithoutRunning(TandorManager& manager, const std::shared_ptr<Adapter>& adapter,
                         const Error& err) {
  ChangeStatus(*adapter, StatusChange::kFail);
  std::unique_ptr<State> state = manager.NewAdapterProxy(adapter);
  state->Record(AdapterFailedEvent(err));
  return err;
}

// Queues an adapter of a requested stage that is "loaded" or "skipped".
// Returns true when the adapter is to run ("queued"); otherwise `result` is
// what it delivers: no error, or the cycle error of an adapter of a requested
// stage that the cycle check marked "failed" (with its "AdapterFailed" event).
bool PrepareToRun(TandorManager& manager, const std::shared_ptr<Adapter>& adapter,
                  const std::vector<std::string>& stages, Error* result) {
  bool requested = StageRequested(*adapter, stages);
  if (requested && ChangeStatus(*adapter, StatusChange::kQueue)) return true;
  std::string status = adapter->GetStatus();
  if (status == kStatusQueued) return true;
  *result = Error();
  if (status == kStatusFailed && requested) {
    Error cycle = manager.CycleFailure(*adapter);
    if (cycle) *result = FailWithoutRunning(manager, adapter, cycle);
  }
  return false;
}

// What an adapter delivers when no task can be started for it: a failure
// when it was to run, otherwise what it delivers anyway.
Error RefuseToRun(TandorManager& manager, const std::shared_ptr<Adapter>& adapter,
                  const std::vector<std::string>& stages, const Error& cause) {
  Error result;
  if (PrepareToRun(manager, adapter, stages, &result)) {
    result = FailWithoutRunning(manager, adapter, cause);
  }
  return result;
}

// The error that decides the adapter's end: Execute's own, or else the kill
// notice when the manager killed the adapter while it ran.
Error Outcome(Error executed, const TandorManager& manager, const Adapter& adapter) {
  if (executed) return executed;
  return manager.KillNotice(adapter);
}

// Hands `result` over and counts its adapter as finished; the last adapter
// to finish, with nothing waiting, closes `listener`.
void Finish(Error result, ResultQueue& results, AdapterStream& listener,
            std::atomic<uint64_t>& finished) {
  results.Hand(std::move(result));
  listener.CloseIfDone(++finished);
}

// Without a loop thread nothing can run: every adapter handed over that
// would have run fails at once, so that none stays "queued".
std::unique_ptr<AdapterResults> FailAllWithoutLoop(TandorManager& manager,
                                                   AdapterStream& listener,
                                                   const std::vector<std::string>& stages,
                                                   const Error& cause) {
  listener.Close();
  Error failure = cause.Wrap("cannot start the stage executor");
  std::deque<Error> ready;
  while (std::optional<std::shared_ptr<Adapter>> adapter = listener.TryReceive()) {
    ready.push_back(RefuseToRun(manager, *adapter, stages, failure));
  }
  return std::make_unique<AdapterResults>(nullptr, std::thread(), std::move(ready));
}

// Starts `task` on one of `tasks`' threads. Once memory ran
// low no task starts: what is left of it is for the adapters that run and
// for the end of the run.
template <typename Task>
Error StartTask(AdapterThreads& tasks, Task&& task) {
  if (MemoryRanLow()) return Error(ErrnoText(ENOMEM));
  return TryStartThread([&] { tasks.Run(std::forward<Task>(task)); });
}

// An adapter whose task runs out of memory (an address-space limit the run
// does not fit) fails with this error like an adapter whose tool failed, and
// the run goes on. The text is short enough to need no allocation.
constexpr char kOutOfMemory[] = "out of memory";

// Runs an adapter as RunAdapter describes; memory that runs out throws.
Error RunToTheEnd(TandorManager& manager, const std::shared_ptr<Adapter>& adapter,
                  const std::vector<std::string>& stages) {
  Error not_run;
  if (!PrepareToRun(manager, adapter, stages, &not_run)) return not_run;
  if (Error stopped = manager.runtime().interruption.reason()) {
    Error failure = FailWithoutRunning(
        manager, adapter, Error(Format("%s: the adapter was not started", stopped.message())));
    manager.FinishAdapter(adapter);
    return failure;
  }

  std::unique_ptr<State> state = manager.NewAdapterProxy(adapter);
  ChangeStatus(*adapter, StatusChange::kStart);
  AdapterDetail started;
  started.stage = adapter->GetStage();
  state->Record(WithDetail(AdapterStartedEvent(), std::move(started)));
  Error result = Outcome(adapter->Execute(*state), manager, *adapter);

  if (result.Is(ErrorKind::kRequiredResourcesNotAvailable)) {
    ChangeStatus(*adapter, StatusChange::kSkip);
    state->Record(AdapterSkippedEvent());
    manager.FinishAdapter(adapter);
    return Error();
  }
  if (result) {
    ChangeStatus(*adapter, StatusChange::kFail);
    state->Record(AdapterFailedEvent(result));
  } else {
    ChangeStatus(*adapter, StatusChange::kFinish);
    state->Record(AdapterFinishedEvent());
  }
  manager.FinishAdapter(adapter);
  return result;
}

// The end of an adapter whose task could not allocate: "failed", then as far
// as memory allows its "AdapterFailed" event and the notice to the manager.
Error FailForWantOfMemory(TandorManager& manager, const std::shared_ptr<Adapter>& adapter) {
  Error failure(kOutOfMemory);
  try {
    (void)FailWithoutRunning(manager, adapter, failure);
    manager.FinishAdapter(adapter);
  } catch (const std::bad_alloc&) {
    // FailWithoutRunning changes the status first, which allocates nothing:
    // without event and notice the manager's next tick finds it stopped.
  }
  return failure;
}

}  // namespace

AdapterResults::AdapterResults(std::shared_ptr<ResultQueue> channel, std::thread loop,
                               std::deque<Error> ready)
    : ready_(std::move(ready)), channel_(std::move(channel)), loop_(std::move(loop)) {}

AdapterResults::~AdapterResults() {
  while (Next().has_value()) {
  }
  if (loop_.joinable()) loop_.join();
}

std::optional<Error> AdapterResults::Next() {
  if (!ready_.empty()) {
    Error result = std::move(ready_.front());
    ready_.pop_front();
    return result;
  }
  return channel_ ? channel_->Receive() : std::nullopt;
}

std::unique_ptr<AdapterResults> ExecuteAdapters(std::shared_ptr<TandorManager> manager,
                                                std::vector<std::string> stages) {
  auto results = std::make_shared<ResultQueue>();
  for (const std::string& stage : stages) {
    manager->LogInfo(Format("Starting adapters for stage %s", stage));
  }
  if (!manager->EnableAdaptersForStages(stages)) {
    results->Close();
    return std::make_unique<AdapterResults>(results, std::thread());
  }
  std::shared_ptr<AdapterStream> listener = manager->ListenForAdapters();
  Result<std::thread> loop =
      StartThread([=] { executeLoop(listener, results, manager, stages); });
  if (!loop.ok()) return FailAllWithoutLoop(*manager, *listener, stages, loop.error());
  return std::make_unique<AdapterResults>(results, std::move(loop).value());
}

void executeLoop(std::shared_ptr<AdapterStream> listener, std::shared_ptr<ResultQueue> results,
                 std::shared_ptr<TandorManager> manager, std::vector<std::string> stages) {
  WaitForMemoryOnThisThread();
  AdapterThreads tasks;
  // An adapter that a running adapter adds is in `listener` before that
  // adapter counts as finished, so the stream never closes while it waits.
  std::atomic<uint64_t> finished{0};
  uint64_t received = 0;
  while (std::optional<std::shared_ptr<Adapter>> entry = listener->Receive()) {
    ++received;
    std::shared_ptr<Adapter> adapter = std::move(*entry);
    // A new task would only add a thread to those waiting to start a tool.
    manager->runtime().tool_starts.AwaitRoom();
    Error failed = StartTask(tasks, [&, adapter] {
      Finish(RunAdapter(*manager, adapter, stages), *results, *listener, finished);
    });
    if (failed) {
      Error cause = failed.Wrap(Format("cannot start a task for adapter %s", adapter->GetName()));
      Finish(RefuseToRun(*manager, adapter, stages, cause), *results, *listener, finished);
    }
  }
  // Once every adapter has handed its result over, its thread only ends: the
  // results end at once, and the reader goes on while the threads end (the
  // results' destructor waits for them).
  if (finished.load() == received) results->Close();
  tasks.Join();
  results->Close();
}

Error RunAdapter(TandorManager& manager, const std::shared_ptr<Adapter>& adapter,
                 const std::vector<std::string>& stages) {
  try {
    return RunToTheEnd(manager, adapter, stages);
  } catch (const std::bad_alloc&) {
    return FailForWantOfMemory(manager, adapter);
  }
}

}  // namespace tandor
