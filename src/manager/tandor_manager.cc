/*
 * Turns calls from any thread into requests on the manager loop's queue, most of them blocking
 * until the loop fulfils the request's promise. The factory builds the store and hands it to the
 * loop, after which this class reaches it only by request. Notices such as a finished adapter or
 * an interrupt are sent without waiting. Events and listener streams bypass the queue and go
 * straight to the shared recorder, and kill notices are read directly from the loop object.
 */
#include "manager/tandor_manager.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "audit/audit_event.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/spin_wait.h"
#include "base/start_thread.h"
#include "manager/adapter_state.h"
#include "manager/manager_loop.h"
#include "manager/requests.h"
#include "manager/status_change.h"

namespace tandor {
namespace {

// Waits for the loop's answer, looking for it for a moment before sleeping:
// most answers come within microseconds, faster than a wake-up.
template <typename T>
T Await(std::future<T> answer) {
  SpinUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  // Sleeps here if the answer is still not there. A request destroyed unanswered makes get() throw
  // std::future_error (broken promise) instead of blocking forever.
  return answer.get();
}

// Sends `request` to `loop` and waits for its answer.
template <typename R>
auto Ask(ManagerLoop& loop, R request) {
  // The future has to be taken before the request is moved away: afterwards the local promise has
  // no shared state, and the loop may already be answering.
  auto answer = request.out.get_future();
  loop.Send(std::move(request));
  return Await(std::move(answer));
}

}  // namespace

// Whatever can fail without a thread comes first, so an early return only has local objects to
// release. The loop starts last, once the manager is complete.
Result<std::shared_ptr<TandorManager>> TandorManager::NewTandorManager(
    ManagerOptions options) {
  std::string working_dir = options.working_dir;
  if (working_dir.empty()) {
    Result<std::string> cwd = GetCwd();
    if (!cwd.ok()) return cwd.error();
    working_dir = cwd.value();
  }
  Result<Storage> store = Storage::NewStorage(working_dir);
  if (!store.ok()) return store.error();
  // O_PATH gives a descriptor that serves as a base for openat but cannot itself be read.
  // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
  // out of commands the process executes.
  UniqueFd working_dir_fd(::open(working_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!working_dir_fd) return Error("open " + working_dir + ": " + ErrnoText(errno));
  std::shared_ptr<EventRecorder> recorder =
      options.recorder ? options.recorder : std::make_shared<SimpleEventRecorder>();
  // The constructor is private, so make_shared cannot reach it. `recorder` is copied here because
  // the loop takes the other reference below; both must record into the same history.
  std::shared_ptr<TandorManager> manager(
      new TandorManager(recorder, std::move(working_dir), std::move(working_dir_fd),
                        options.runtime));
  manager->loop_ = std::make_unique<ManagerLoop>(std::move(store).value(), std::move(recorder),
                                                 options.tick_period);
  // On failure `manager` is the only owner, so returning the error also destroys the manager and
  // its unstarted loop.
  if (Error err = manager->loop_->Start()) return err.Wrap("cannot start the manager loop");
  return manager;
}

// `runtime_` may refer to what `own_runtime_` holds, so `own_runtime_` must stay declared before
// it: members are initialized in declaration order.
TandorManager::TandorManager(std::shared_ptr<EventRecorder> recorder, std::string working_dir,
                             UniqueFd working_dir_fd, Runtime* runtime)
    : working_dir_(std::move(working_dir)),
      working_dir_fd_(std::move(working_dir_fd)),
      recorder_(std::move(recorder)),
      own_runtime_(runtime ? nullptr : std::make_unique<Runtime>()),
      runtime_(runtime ? *runtime : *own_runtime_) {}

// Defined here because the header only forward-declares ManagerLoop, and deleting it needs the
// full type. The loop goes while the recorder and runtime still exist.
TandorManager::~TandorManager() { loop_.reset(); }

// ---- Blocking operations ----

std::future<GetResponse> TandorManager::GetAsync(std::shared_ptr<Adapter> adapter,
                                                 const std::string& key) {
  // `wait` keeps its default of true, so the loop may park this get.
  GetRequest request{key, std::move(adapter), {}};
  std::future<GetResponse> answer = request.out.get_future();
  loop_->Send(std::move(request));
  return answer;
}

Result<Value> TandorManager::Get(const std::shared_ptr<Adapter>& adapter,
                                 const std::string& key) {
  // Must come before the send: kWait applies from any status, so taken later it could overwrite a
  // kill the loop made for this very get.
  if (adapter) ChangeStatus(*adapter, StatusChange::kWait);
  GetResponse response = Await(GetAsync(adapter, key));
  // A kill while the get waited stays.
  if (adapter) ChangeStatus(*adapter, StatusChange::kResume);
  return response;
}

// `adapter` must not be null, unlike in Get. No kWait is taken here, since the loop itself marks
// the adapter "waiting" when it parks the load; the kResume below changes nothing if the status is
// not "waiting".
LoadAnswer TandorManager::Load(const std::shared_ptr<Adapter>& adapter,
                               std::vector<std::string> required,
                               std::vector<std::string> optional, bool with_produced) {
  LoadRequest request;
  request.adapter = adapter;
  request.required = std::move(required);
  request.optional = std::move(optional);
  request.with_produced = with_produced;
  LoadAnswer answer = Ask(*loop_, std::move(request));
  // A kill while the load waited stays.
  ChangeStatus(*adapter, StatusChange::kResume);
  return answer;
}

Result<Value> TandorManager::GetNow(const std::string& key) {
  // The final false is `wait`, and the null adapter means no consumed list is checked.
  return Ask(*loop_, GetRequest{key, nullptr, {}, false});
}

Error TandorManager::Set(std::string_view name, const std::string& key, Value value) {
  // Set and Append share one request type; the flag after the value is `append`, false here and
  // true below.
  return Ask(*loop_, SetRequest{key, std::string(name), std::move(value), false, {}});
}

Error TandorManager::Append(std::string_view name, const std::string& key, Value value) {
  return Ask(*loop_, SetRequest{key, std::string(name), std::move(value), true, {}});
}

Error TandorManager::RunAdapter(std::shared_ptr<Adapter> adapter,
                                std::shared_ptr<Adapter> parent) {
  // front() is valid because the list is never empty here and the loop answers once per adapter.
  return RunAdapters({std::move(adapter)}, std::move(parent)).front();
}

std::vector<Error> TandorManager::RunAdapters(std::vector<std::shared_ptr<Adapter>> adapters,
                                              std::shared_ptr<Adapter> parent) {
  if (adapters.empty()) return {};
  return Ask(*loop_, RunRequest{std::move(parent), std::move(adapters), {}});
}

void TandorManager::FinishAdapter(std::shared_ptr<Adapter> adapter) {
  // The request holds a shared reference, so the adapter stays alive until the loop has handled
  // it, even if the caller drops its own.
  loop_->Send(FinishRequest{std::move(adapter)});
}

bool TandorManager::EnableAdaptersForStages(std::vector<std::string> stages) {
  return Ask(*loop_, EnableRequest{std::move(stages), {}});
}

std::shared_ptr<AdapterStream> TandorManager::ListenForAdapters() {
  return Ask(*loop_, ListenRequest{});
}

void TandorManager::Interrupt(Error reason) {
  loop_->Send(InterruptRequest{std::move(reason)});
}

std::unique_ptr<State> TandorManager::NewAdapterProxy(std::shared_ptr<Adapter> adapter) {
  // shared_from_this() needs the manager to be held by a shared_ptr already, which the factory
  // ensures.
  return std::make_unique<AdapterState>(std::move(adapter), shared_from_this());
}

void TandorManager::SetStages(std::vector<std::string> stages) {
  loop_->Send(StagesRequest{std::move(stages)});
}

std::vector<std::string> TandorManager::Fields() { return Ask(*loop_, FieldsRequest{}); }

// ---- Store and adapter records ----

void TandorManager::OnStore(FunctionRef<void(Storage&)> f) {
  // The wait is essential: WithStore's lambda refers to a result on the caller's stack, which must
  // outlive the call made in the loop thread.
  Ask(*loop_, StoreRequest{f, {}});
}

Error TandorManager::ExtendState(const SchemaMap& schema) {
  return WithStore([&](Storage& store) { return store.ValidateAndInitializeSchema(schema); });
}

Error TandorManager::UpdateStore(const Storage& from_file, DataSetter& setter) {
  // A copy, because the merge writes through the loop; of only the records
  // the merge reads, so that a tool's read-back costs in proportion to what
  // it produced, not to the size of the store.
  // Nothing to merge asks nothing.
  if (from_file.resources().empty()) return Error();
  // Only the copy is made in the loop thread. Merging inside this function would deadlock as soon
  // as `setter` sent a request and waited. Sets made after the copy are not seen by the merge.
  Storage current = WithStore([&](Storage& store) { return store.CopyOf(from_file); });
  return Storage::MergeStorage(current, from_file, setter);
}

AddAdapterResult TandorManager::AddAdapter(std::shared_ptr<Adapter> adapter) {
  return AddAdapters({std::move(adapter)}).front();
}

std::vector<AddAdapterResult> TandorManager::AddAdapters(
    std::vector<std::shared_ptr<Adapter>> adapters) {
  if (adapters.empty()) return {};
  // The answer can be shorter than the list: of three adapters with the second refused, two
  // results come back and the third was never offered. Callers must go by the result count.
  return Ask(*loop_, AddRequest{std::move(adapters), {}});
}

Error TandorManager::ToFile(const std::string& path) {
  return Ask(*loop_, StateFileRequest{path, &runtime_.temporary_paths, {}});
}

bool TandorManager::CheckForAdapter(std::string_view name) {
  return Ask(*loop_, NameRequest{std::string(name), {}});
}

Error TandorManager::CycleFailure(const Adapter& adapter) {
  // The loop looks the failure up by the adapter's address, not its name, so pass the same object
  // that was accepted.
  return Ask(*loop_, NoticeRequest{&adapter, {}});
}

Error TandorManager::KillNotice(const Adapter& adapter) const {
  return loop_->KillNotice(adapter);
}

std::shared_ptr<EventStream> TandorManager::Listen() { return recorder_->Listen(); }

void TandorManager::Reset() { recorder_->Reset(); }

// ---- Logging ----

void TandorManager::Record(AuditEvent event) { recorder_->Record(std::move(event)); }

void TandorManager::logf(std::string_view reporter, std::string_view message,
                         std::string_view level) {
  // MessageEvent takes the level before the message, the reverse of logf. All three are string
  // views, so a swap would still compile.
  recorder_->Record(MessageEvent(reporter, level, message));
}

void TandorManager::AwaitListeners() { recorder_->AwaitListeners(); }

void TandorManager::LogInfo(std::string_view message) {
  logf(kTandorReporter, message, kLevelInfo);
}

void TandorManager::LogWarning(std::string_view message) {
  logf(kTandorReporter, message, kLevelWarning);
}

void TandorManager::LogError(std::string_view message) {
  logf(kTandorReporter, message, kLevelError);
}

void TandorManager::Errorf(std::string_view format, const std::vector<Value>& args) {
  // `format` is expanded once; the result is logged as finished text, so a "%" inside an argument
  // is not interpreted again.
  LogError(FormatArgs(format, args));
}

}  // namespace tandor
