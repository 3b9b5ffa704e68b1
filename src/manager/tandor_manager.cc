#include "manager/tandor_manager.h"

#include <utility>

#include "audit/audit_event.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/start_thread.h"
#include "manager/adapter_state.h"
#include "store/state_file.h"

namespace tandor {
namespace {

// A copy of `store` (records and values), for readers that must not hold the
// store lock while they call the manager.
Storage CopyOfStore(const Storage& store) {
  Storage copy;
  copy.CopyResourcesWithoutValues(store);
  for (const auto& [key, resource] : store.resources()) {
    Result<Resource*> target = copy.GetResource(key);
    if (target.ok()) target.value()->value = resource->value;
  }
  return copy;
}

}  // namespace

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
  std::shared_ptr<EventRecorder> recorder =
      options.recorder ? options.recorder : GetEventRecorder();
  std::shared_ptr<TandorManager> manager(
      new TandorManager(std::move(store).value(), std::move(recorder), options.tick_period));
  Result<std::thread> loop = StartThread([raw = manager.get()] { raw->loop(); });
  if (!loop.ok()) return loop.error().Wrap("cannot start the manager loop");
  manager->loop_thread_ = std::move(loop).value();
  return manager;
}

TandorManager::TandorManager(Storage store, std::shared_ptr<EventRecorder> recorder,
                             std::chrono::milliseconds tick_period)
    : tick_period_(tick_period),
      next_tick_(std::chrono::steady_clock::now() + tick_period),
      recorder_(std::move(recorder)),
      store_(std::move(store)) {}

TandorManager::~TandorManager() { Stop(); }

void TandorManager::Stop() {
  {
    std::lock_guard<std::mutex> lock(queue_mu_);
    stopping_ = true;
  }
  queue_cv_.notify_all();
  if (loop_thread_.joinable()) loop_thread_.join();
}

void TandorManager::Send(Request request) {
  {
    std::lock_guard<std::mutex> lock(queue_mu_);
    queue_.push_back(std::move(request));
  }
  queue_cv_.notify_one();
}

// ---- Blocking operations ----

std::future<GetResponse> TandorManager::GetAsync(std::shared_ptr<Adapter> adapter,
                                                 const std::string& key) {
  GetRequest request{key, std::move(adapter), {}};
  std::future<GetResponse> answer = request.out.get_future();
  Send(std::move(request));
  return answer;
}

Result<Value> TandorManager::Get(const std::shared_ptr<Adapter>& adapter,
                                 const std::string& key) {
  if (adapter) adapter->SetStatus(std::string(kStatusWaiting));
  GetResponse response = GetAsync(adapter, key).get();
  // Only the adapter's own thread moves it out of "waiting", and the loop is
  // done with this get, so the status cannot change between these two steps.
  if (adapter && adapter->GetStatus() == kStatusWaiting) {
    adapter->SetStatus(std::string(kStatusRunning));
  }
  return response;
}

Result<Value> TandorManager::GetNow(const std::string& key) {
  GetRequest request{key, nullptr, {}, false};
  std::future<GetResponse> answer = request.out.get_future();
  Send(std::move(request));
  return answer.get();
}

tandor::Error TandorManager::Set(std::string_view name, const std::string& key,
                                 Value value) {
  SetRequest request{key, std::string(name), std::move(value), false, {}};
  std::future<tandor::Error> answer = request.out.get_future();
  Send(std::move(request));
  return answer.get();
}

tandor::Error TandorManager::Append(std::string_view name, const std::string& key,
                                    Value value) {
  SetRequest request{key, std::string(name), std::move(value), true, {}};
  std::future<tandor::Error> answer = request.out.get_future();
  Send(std::move(request));
  return answer.get();
}

tandor::Error TandorManager::RunAdapter(std::shared_ptr<Adapter> adapter,
                                        std::shared_ptr<Adapter> parent) {
  RunRequest request{std::move(parent), std::move(adapter), {}};
  std::future<tandor::Error> answer = request.out.get_future();
  Send(std::move(request));
  return answer.get();
}

void TandorManager::FinishAdapter(std::shared_ptr<Adapter> adapter) {
  Send(FinishRequest{std::move(adapter)});
}

bool TandorManager::EnableAdaptersForStages(std::vector<std::string> stages) {
  EnableRequest request{std::move(stages), {}};
  std::future<bool> answer = request.out.get_future();
  Send(std::move(request));
  return answer.get();
}

std::shared_ptr<AdapterStream> TandorManager::ListenForAdapters() {
  ListenRequest request;
  std::future<std::shared_ptr<AdapterStream>> answer = request.out.get_future();
  Send(std::move(request));
  return answer.get();
}

void TandorManager::Interrupt(tandor::Error reason) {
  Send(InterruptRequest{std::move(reason)});
}

std::unique_ptr<State> TandorManager::NewAdapterProxy(std::shared_ptr<Adapter> adapter,
                                                      std::shared_ptr<KillChannel> kill) {
  KillRequest request{adapter, std::move(kill), {}};
  std::future<bool> answer = request.out.get_future();
  Send(std::move(request));
  answer.get();
  return std::make_unique<AdapterState>(std::move(adapter), shared_from_this());
}

std::vector<std::string> TandorManager::Fields() {
  FieldsRequest request;
  std::future<std::vector<std::string>> answer = request.out.get_future();
  Send(std::move(request));
  return answer.get();
}

// ---- Direct operations ----

tandor::Error TandorManager::ExtendState(const SchemaMap& schema) {
  std::lock_guard<std::mutex> lock(store_mu_);
  return store_.ValidateAndInitializeSchema(schema);
}

tandor::Error TandorManager::UpdateStore(const Storage& from_file, DataSetter& setter) {
  Storage current = WithStore([](Storage& store) { return CopyOfStore(store); });
  return Storage::MergeStorage(current, from_file, setter);
}

AddAdapterResult TandorManager::AddAdapter(std::shared_ptr<Adapter> adapter) {
  std::lock_guard<std::mutex> serial(add_mu_);
  if (CheckForAdapter(adapter->GetName())) return AddAdapterResult{false, {}};
  if (tandor::Error err = ExtendState(adapter->GetModel())) {
    return AddAdapterResult{false, ModelConfigProcessingError(adapter->GetName(), err)};
  }
  return AddAdapterResult{true, RunAdapter(std::move(adapter), nullptr)};
}

tandor::Error TandorManager::ToFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(store_mu_);
  // The state file owns its store by value: lend it ours for the write. The
  // store's records stay where they are (moving a Storage keeps them).
  StateFile state{std::move(store_), {}};
  for (const std::shared_ptr<Adapter>& adapter : adapters_) {
    state.adapters.push_back(adapter->AsAdapterConfig());
  }
  tandor::Error err = state.ToFile(path);
  store_ = std::move(state.data);
  return err;
}

bool TandorManager::CheckForAdapter(std::string_view name) {
  std::lock_guard<std::mutex> lock(store_mu_);
  return adapter_names_.count(std::string(name)) > 0;
}

tandor::Error TandorManager::CycleFailure(const Adapter& adapter) {
  std::lock_guard<std::mutex> lock(store_mu_);
  auto it = cycle_failures_.find(&adapter);
  return it == cycle_failures_.end() ? tandor::Error() : it->second;
}

std::shared_ptr<EventStream> TandorManager::Listen() { return recorder_->Listen(); }

void TandorManager::Reset() { recorder_->Reset(); }

// ---- Logging ----

void TandorManager::Record(AuditEvent event) { recorder_->Record(std::move(event)); }

void TandorManager::logf(std::string_view reporter, std::string_view message,
                         std::string_view level) {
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

void TandorManager::Error(std::string_view message) { LogError(message); }

void TandorManager::Errorf(std::string_view format, const std::vector<Value>& args) {
  Error(FormatArgs(format, args));
}

}  // namespace tandor
