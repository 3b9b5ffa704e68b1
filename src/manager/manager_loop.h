#ifndef TANDOR_MANAGER_MANAGER_LOOP_H_
#define TANDOR_MANAGER_MANAGER_LOOP_H_

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audit/event_recorder.h"
#include "base/blocking_queue.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "manager/adapter.h"
#include "manager/adapter_stream.h"
#include "manager/dependency_graph.h"
#include "manager/requests.h"
#include "manager/wait_map.h"
#include "store/storage.h"

namespace tandor {

// The thread of a TandorManager that owns the run's bookkeeping: the store,
// the accepted adapters, its decisions about single adapters (cycle failures,
// kills), resource statuses, the wait map, producers, default adapters,
// listener streams, the stages and the dependency graph.
//
// Ownership rule: only the loop thread touches them. They are private to this
// class and only its handlers, which run on the loop thread, reach them; every
// other thread, the front end included, sends a request and reads the answer
// (so the promise orders each access before the caller goes on). No lock
// guards them, so none can be held while waiting for the loop. The one
// exception is the kills: the loop writes them, and any thread reads them
// under their own lock without a request (KillNotice).
//
// It answers the requests sent to it one at a time, completely, in arrival
// order; each request carries a one-shot promise for its answer. Its timed
// wait doubles as the periodic tick of the deadlock check.
class ManagerLoop {
 public:
  // `store`: the run's store, from now on the loop's; `recorder`: where its
  // events go.
  ManagerLoop(Storage store, std::shared_ptr<EventRecorder> recorder,
              std::chrono::milliseconds tick_period);
  ManagerLoop(const ManagerLoop&) = delete;
  ManagerLoop& operator=(const ManagerLoop&) = delete;
  // Stops the thread (Stop) if it still runs.
  ~ManagerLoop();

  // Starts the thread; the error when it cannot start.
  Error Start();
  // Queues `request` for the loop; never waits.
  void Send(Request request);
  // Drops the requests still queued (nobody waits for them once the manager's
  // last user has let go), ends the thread and closes the listeners' streams.
  void Stop();
  // "Adapter killed by Tandor Manager" once the loop has killed `adapter`,
  // or no error; any thread, without a trip to the loop. A kill is recorded
  // while the loop handles one of the adapter's own gets, before that get is
  // answered, so whoever reads after the answer sees it.
  Error KillNotice(const Adapter& adapter) const;

 private:
  // ---- The loop and its resource requests (manager_loop.cc) ----
  void Run();
  // Waits for the next request or the tick (std::nullopt); false once
  // stopping.
  bool NextRequest(std::optional<Request>* request);
  void Handle(Request& request);
  void HandleGet(GetRequest& request);
  void HandleLoad(LoadRequest& request);
  void HandleSet(SetRequest& request);
  void HandleAppend(SetRequest& request);
  void HandleFields(FieldsRequest& request);
  ResourceStatus* lookup(const std::string& key);
  GetResponse responseForStatus(ResourceStatus* status);
  void banish(const std::shared_ptr<Adapter>& adapter);
  // The answer to a get of `key` that `adapter` does not consume; it kills
  // the adapter.
  GetResponse RefuseRead(const std::shared_ptr<Adapter>& adapter, const std::string& key);
  void RecordSetEvents(const SetRequest& request, bool overwrite);
  // Answers `reads` with `response`, given by the set of `setter` (empty
  // when no set answers them). A load goes on with its next get as a request
  // of its own.
  void AnswerAll(std::vector<ParkedRead> reads, const GetResponse& response,
                 std::string_view setter = "");
  void EndListeners();
  // Records a message of the reporter "Tandor" at `level`.
  void Log(std::string_view level, std::string_view message);

  // ---- Requests about the store and the accepted adapters (store_requests.cc) ----
  void HandleStore(StoreRequest& request);
  void HandleNotice(NoticeRequest& request);
  void HandleStateFile(StateFileRequest& request);

  // ---- Adapter requests (adapter_requests.cc) ----
  void HandleRun(RunRequest& request);
  void HandleAdd(AddRequest& request);
  // One adapter of an add request: refused when an accepted adapter has its
  // name or the store refuses its model, else joined.
  AddAdapterResult Offer(const std::shared_ptr<Adapter>& adapter);
  // A run request's work: registers a default adapter, accepts any other;
  // the dependency-cycle error, if the adapter closes a cycle.
  Error Join(const std::shared_ptr<Adapter>& adapter, const std::shared_ptr<Adapter>& parent);
  void RegisterDefaultAdapter(const std::shared_ptr<Adapter>& adapter);
  void processRunReq(const std::shared_ptr<Adapter>& adapter,
                     const std::shared_ptr<Adapter>& parent);
  // Appends to the accepted adapters.
  void AppendAdapter(const std::shared_ptr<Adapter>& adapter);
  // `produces`: register the adapter as producer of what it declares (it
  // runs in this run).
  void Accept(const std::shared_ptr<Adapter>& adapter,
              const std::shared_ptr<Adapter>& parent, bool produces);
  // Pushes `adapter` to every open listener stream; false when none took it.
  bool DeliverToListeners(const std::shared_ptr<Adapter>& adapter);
  void HandleEnable(EnableRequest& request);
  void HandleListen(ListenRequest& request);
  void HandleInterrupt(InterruptRequest& request);

  // ---- Dependency analysis (dependency_analysis.cc) ----
  void updateProducers(const std::shared_ptr<Adapter>& adapter);
  Error CheckForCycles(const std::shared_ptr<Adapter>& adapter);
  void CheckDeadlock();
  // The producers of `status` among `waiting` (the adapters the check read as
  // "waiting"); empty when the resource can be decided now.
  std::vector<std::shared_ptr<Adapter>> WaitingProducers(
      const ResourceStatus& status, const std::unordered_set<const Adapter*>& waiting) const;
  void Decide(ResourceStatus* status);
  bool StartDefaultAdapter(const std::shared_ptr<Adapter>& adapter);
  void AnswerStall(const std::unordered_set<const Adapter*>& waiting);

  const std::shared_ptr<EventRecorder> recorder_;
  BlockingQueue<Request> requests_;
  const std::chrono::milliseconds tick_period_;
  std::chrono::steady_clock::time_point next_tick_;

  Storage store_;
  // Accepted adapters in acceptance order, and their names, so that a name is
  // checked without a scan.
  std::vector<std::shared_ptr<Adapter>> adapters_;
  std::unordered_set<std::string> adapter_names_;
  std::unordered_map<const Adapter*, Error> cycle_failures_;
  mutable Mutex kills_mu_;
  std::unordered_map<const Adapter*, Error> kills_ GUARDED_BY(kills_mu_);

  std::unordered_map<std::string, std::unique_ptr<ResourceStatus>> resources_;
  // Folded produced names containing "*" -> the adapters that declared them.
  std::map<std::string, std::vector<std::shared_ptr<Adapter>>> producers_;
  // Folded resource name -> the default adapter registered for it.
  std::map<std::string, std::shared_ptr<Adapter>> default_adapters_;
  std::vector<std::shared_ptr<AdapterStream>> adapter_listeners_;
  // Lower-cased stage names of the run (SetStages).
  std::vector<std::string> stages_;
  WaitMap wait_map_;
  DependencyGraph graph_;
  // Where in adapters_ the last deadlock check found an active adapter.
  size_t active_hint_ = 0;
  // Set by Interrupt: the answer to every get that would wait.
  Error interrupted_;

  std::thread thread_;
};

}  // namespace tandor

#endif  // TANDOR_MANAGER_MANAGER_LOOP_H_
