#ifndef TANDOR_MANAGER_TANDOR_MANAGER_H_
#define TANDOR_MANAGER_TANDOR_MANAGER_H_

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "audit/event_recorder.h"
#include "base/error.h"
#include "base/function_ref.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "base/value.h"
#include "manager/adapter.h"
#include "manager/adapter_stream.h"
#include "manager/load_plan.h"
#include "manager/manager_errors.h"
#include "manager/state.h"
#include "process/runtime.h"
#include "store/data_setter.h"
#include "store/schema.h"
#include "store/storage.h"

namespace tandor {

class ManagerLoop;

struct ManagerOptions {
  // How often the loop runs the deadlock check when nothing else triggers it.
  std::chrono::milliseconds tick_period{2000};
  // The run's working folder: the saved schema file is read from it and the
  // tools' logs are kept under it. Empty: the process's current directory,
  // read once when the manager is made.
  std::string working_dir;
  // The recorder events go to; null: a fresh one of the manager's own.
  std::shared_ptr<EventRecorder> recorder;
  // What the run shares beyond the manager (the executor and the adapters
  // reach it through the manager); it must outlive the manager. Null: the
  // manager makes one of its own (a manager used alone, as in a test).
  Runtime* runtime = nullptr;
};

// The one broker through which every read and write of a resource passes while
// a run is under way.
//
// Threads. One loop thread owns all bookkeeping: the store, the accepted
// adapters, the loop's decisions about single adapters (cycle failures,
// kills), the resource statuses, the wait map, producers, default adapters,
// listeners and the stages of the run. Every other thread, the front end's
// included, reaches it through requests on one FIFO queue; each request
// carries a one-shot promise for its answer (see ManagerLoop). No lock guards
// the bookkeeping.
//
// Orderings the loop keeps: a set answers the gets that waited for the
// resource, in arrival order, before the setter; Get moves the asking adapter
// "waiting" -> "running" (only if still "waiting" when the answer arrives).
// Adapter statuses change only through ChangeStatus (manager/status_change.h).
//
// No run hangs: when every accepted adapter is blocked or stopped and every
// waiting resource waits for a producer that is itself parked in a get, the
// waiting gets are answered with an error naming the resources and adapters.
//
// Lifetime: held by std::shared_ptr; adapter states keep their manager alive.
// It is destroyed when its last user lets go, so no operation is in progress
// then; the destructor stops the loop, closes the listeners' adapter streams
// and joins the thread.
//
// Process-wide objects. A manager owns its loop, store and tables; a test
// makes as many managers as it likes. What stays one per process, and why:
//  - Outside this folder: the adapter type registry, filled before any thread
//    starts.
// The temporary paths, the process groups of the commands, the run's
// interruption, the command loop, the child descriptors, the tool-run slots,
// the executor settings and the tool cache are the Runtime's
// (ManagerOptions::runtime), which main makes and hands down.
class TandorManager : public std::enable_shared_from_this<TandorManager> {
 public:
  // Builds the store (built-in schema plus the saved schema file of the
  // working directory) and starts the loop. When the store cannot be built,
  // or no thread can be started for the loop ("cannot start the manager loop:
  // <reason>"), returns that error and starts nothing.
  static Result<std::shared_ptr<TandorManager>> NewTandorManager(
      ManagerOptions options = {});

  TandorManager(const TandorManager&) = delete;
  TandorManager& operator=(const TandorManager&) = delete;
  ~TandorManager();

  // ---- Blocking operations: any thread; each waits for the loop's answer ----

  // The value of `key` once it has been set through the loop (at once when it
  // is), or the error the loop answers: a name the adapter does not consume
  // ("resource <key> not in this adapters list of consumed resources", and the
  // adapter is killed), the deadlock check's decision, the stall error. With an
  // adapter, its status is "waiting" while the get is out and "running"
  // afterwards unless something else was set meanwhile (e.g. "killed"). With a
  // null adapter (the front end) no status is touched and nothing is illegal.
  Result<Value> Get(const std::shared_ptr<Adapter>& adapter, const std::string& key);
  // loadData of `adapter` in one request: the plan (PlanLoad), then each
  // name's get in order, each answered, waited for, refused or killing
  // exactly as the adapter's own get would, up to the one that ends the
  // load. The adapter is "waiting" while the load waits for a value, and
  // "running" again each time that value comes (only if still "waiting"
  // then), as between its own gets. With
  // `with_produced`, the answer also holds ProducedSchema as the load ends.
  LoadAnswer Load(const std::shared_ptr<Adapter>& adapter, std::vector<std::string> required,
                  std::vector<std::string> optional, bool with_produced);
  // Sends the same get without waiting and without touching any status: the
  // answer arrives on the future. Requests are served in the order they are
  // sent, so gets sent one after another from one thread arrive in that order.
  std::future<Result<Value>> GetAsync(std::shared_ptr<Adapter> adapter,
                                      const std::string& key);
  // The value of `key` as the store holds it now, or its error, answered at
  // once: it never waits for a producer and never starts a default adapter.
  // For reads that must not wait whatever adapters are queued or registered
  // (the front end's final read of "tandor.break").
  Result<Value> GetNow(const std::string& key);
  // Sets `key` in the store; `name` is the setter recorded in the events (an
  // adapter's name or a source label such as "Command line argument").
  Error Set(std::string_view name, const std::string& key, Value value);
  // Appends one element to the list resource `key`. Does not answer gets that
  // already wait for it.
  Error Append(std::string_view name, const std::string& key, Value value);
  // Accepts `adapter` into the run (or registers a default adapter as the
  // fallback producer of its resources). `parent` (may be null) is the adapter
  // that asked, the reporter of the announcement. Answers the dependency-cycle
  // error, if the adapter closes a cycle; the adapter stays accepted then.
  Error RunAdapter(std::shared_ptr<Adapter> adapter,
                           std::shared_ptr<Adapter> parent);
  // RunAdapter of each of `adapters` in order, in one request: one answer
  // per adapter. Every event of an adapter comes before any of the next one's.
  std::vector<Error> RunAdapters(std::vector<std::shared_ptr<Adapter>> adapters,
                                 std::shared_ptr<Adapter> parent);
  // Tells the loop that `adapter` has finished (the deadlock check runs).
  // Does not wait.
  void FinishAdapter(std::shared_ptr<Adapter> adapter);
  // Marks "queued" every accepted adapter in "loaded" or "skipped" whose
  // lower-cased stage is one of `stages` (lower-case names); warns about each
  // requested stage without an adapter of exactly that stage, and "No adapters
  // to run" when nothing is to be delivered. True when something was queued,
  // an accepted adapter already is "queued" (it runs whatever its stage), or
  // an adapter of a requested stage was failed by the cycle check (its
  // failure is a result of the stage run).
  bool EnableAdaptersForStages(std::vector<std::string> stages);
  // A new adapter stream holding every adapter accepted so far, in acceptance
  // order, that then receives each adapter accepted later. The listener reads
  // it until it is done and then closes it (AdapterStream::CloseIfDone);
  // the manager closes it when it stops. An adapter accepted while no open
  // stream exists reaches no listener.
  std::shared_ptr<AdapterStream> ListenForAdapters();
  // The run is being stopped: every get that waits is answered with `reason`
  // at once, and so is every later get of a resource that has no value yet
  // (gets of set resources still answer their value); no default adapter is
  // started any more. Does not wait.
  void Interrupt(Error reason);
  // The State through which `adapter` reaches this manager while it runs.
  std::unique_ptr<State> NewAdapterProxy(std::shared_ptr<Adapter> adapter);
  // The stage names of this run, lower-cased: an adapter accepted afterwards
  // produces in this run when its stage is one of them. Set before any
  // adapter is added.
  void SetStages(std::vector<std::string> stages);
  // The folded names of the resources set through the loop (or read by an
  // answered get), in no fixed order.
  std::vector<std::string> Fields();

  // ---- Store and adapter records: any thread; each waits for the loop ----

  // Runs `f(Storage&)` on the loop thread, the store's owner, and returns its
  // result. `f` must not call the manager (the loop would wait for itself).
  template <typename F>
  std::invoke_result_t<F&, Storage&> WithStore(F&& f) {
    using R = std::invoke_result_t<F&, Storage&>;
    if constexpr (std::is_void_v<R>) {
      OnStore([&](Storage& store) { f(store); });
    } else {
      std::optional<R> result;
      OnStore([&](Storage& store) { result.emplace(f(store)); });
      return std::move(*result);
    }
  }
  // Adds schema entries (Storage::ValidateAndInitializeSchema).
  Error ExtendState(const SchemaMap& schema);
  // Storage::MergeStorage of `from_file` into the store, writing through
  // `setter`. The merge reads a copy of the store taken at the start, so that
  // the setter may go through the loop (the merge runs in the caller's
  // thread).
  Error UpdateStore(const Storage& from_file, DataSetter& setter);
  // Offers `adapter` to the run: {false, no error} when an accepted adapter
  // has exactly the same name; {false, ModelConfigProcessingError} when its
  // model is refused; otherwise the run request's answer with accepted = true.
  // One request: two offers of one name never both pass.
  AddAdapterResult AddAdapter(std::shared_ptr<Adapter> adapter);
  // Offers each of `adapters` in order as AddAdapter would, in one request,
  // up to and including the first that is refused or answered with an error:
  // one result per adapter offered, so fewer than `adapters` when it stopped
  // early (the rest were not offered). Every event of an adapter comes before
  // any of the next one's, as with one AddAdapter after the other.
  std::vector<AddAdapterResult> AddAdapters(std::vector<std::shared_ptr<Adapter>> adapters);
  // Writes the state file, on the loop thread: the store's values and the
  // record of each accepted adapter in acceptance order.
  Error ToFile(const std::string& path);
  // True when an accepted adapter has exactly this name.
  bool CheckForAdapter(std::string_view name);
  // The dependency-cycle error with which the cycle check marked `adapter`
  // "failed" during this run, or no error.
  Error CycleFailure(const Adapter& adapter);
  // "Adapter killed by Tandor Manager" once the loop has killed `adapter`
  // (it asked for a resource it does not consume), or no error. The adapter's
  // task reads it after Execute: a killed adapter fails even when Execute
  // returned no error. No trip to the loop: the kill is recorded before the
  // get that caused it is answered, so a read after that answer sees it.
  Error KillNotice(const Adapter& adapter) const;
  // The run's working folder (ManagerOptions::working_dir, resolved): its
  // path when the manager was made, and a descriptor of it held open for the
  // manager's life, through which the files kept under it are reached
  // wherever the folder is moved meanwhile.
  const std::string& WorkingDir() const { return working_dir_; }
  int WorkingDirFd() const { return working_dir_fd_.get(); }
  // ManagerOptions::runtime, or the manager's own.
  Runtime& runtime() const { return runtime_; }
  // The recorder (ManagerOptions::recorder, or the manager's own): the front
  // end's listeners read the run's history from it.
  const std::shared_ptr<EventRecorder>& recorder() const { return recorder_; }
  // The recorder's new listener stream.
  std::shared_ptr<EventStream> Listen();
  // Stops the recorder (every listener stream ends after the events so far).
  void Reset();

  // ---- Logging: each records one "Message" event, stamped now ----
  // Message texts are used as they are, never as formats; build them with
  // Format() when they need data.

  // Records `event` as it is.
  void Record(AuditEvent event);
  // An event of `reporter` at `level`.
  void logf(std::string_view reporter, std::string_view message,
            std::string_view level);
  // Between the events of a source of many (a tool's output): waits while the
  // listeners are far behind (EventRecorder::AwaitListeners).
  void AwaitListeners();
  // Reporter "Tandor", levels INFO / WARNING / ERROR.
  void LogInfo(std::string_view message);
  void LogWarning(std::string_view message);
  void LogError(std::string_view message);
  // Reporter "Tandor", level ERROR, `format` filled with `args` (see Format).
  void Errorf(std::string_view format, const std::vector<Value>& args);

 private:
  TandorManager(std::shared_ptr<EventRecorder> recorder, std::string working_dir,
                UniqueFd working_dir_fd, Runtime* runtime);

  // Runs `f` on the store in the loop thread and waits until it has.
  void OnStore(FunctionRef<void(Storage&)> f);

  const std::string working_dir_;
  const UniqueFd working_dir_fd_;
  std::shared_ptr<EventRecorder> recorder_;
  const std::unique_ptr<Runtime> own_runtime_;  // null when the options named one
  Runtime& runtime_;

  // Declared last: it is stopped and destroyed first.
  std::unique_ptr<ManagerLoop> loop_;
};

}  // namespace tandor

#endif  // TANDOR_MANAGER_TANDOR_MANAGER_H_
