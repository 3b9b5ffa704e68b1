#include "manager/manager_loop.h"

#include <type_traits>
#include <utility>

#include "audit/audit_event.h"
#include "base/format.h"
#include "base/memory_limits.h"
#include "base/names.h"
#include "base/spin_wait.h"
#include "base/start_thread.h"
#include "manager/status_change.h"

namespace tandor {

ManagerLoop::ManagerLoop(Storage store, std::shared_ptr<EventRecorder> recorder,
                         std::chrono::milliseconds tick_period)
    : recorder_(std::move(recorder)),
      tick_period_(tick_period),
      next_tick_(std::chrono::steady_clock::now() + tick_period),
      store_(std::move(store)) {}

ManagerLoop::~ManagerLoop() { Stop(); }

Error ManagerLoop::Start() {
  Result<std::thread> thread = StartThread([this] { Run(); });
  if (!thread.ok()) return thread.error();
  thread_ = std::move(thread).value();
  return Error();
}

void ManagerLoop::Send(Request request) { requests_.Push(std::move(request)); }

void ManagerLoop::Stop() {
  requests_.Discard();
  if (thread_.joinable()) thread_.join();
}

Error ManagerLoop::KillNotice(const Adapter& adapter) const {
  MutexLock lock(kills_mu_);
  auto it = kills_.find(&adapter);
  return it == kills_.end() ? Error() : it->second;
}

// ---- The loop and its resource requests: get, set, append, the list of set
// names. Everything below runs in the loop thread. ----

void ManagerLoop::Run() {
  WaitForMemoryOnThisThread();
  std::optional<Request> request;
  while (NextRequest(&request)) {
    if (request) {
      Handle(*request);
    } else {
      CheckDeadlock();
    }
  }
  EndListeners();
}

bool ManagerLoop::NextRequest(std::optional<Request>* request) {
  // The tick is due every period whatever else happens; when it is due it
  // goes before the next request.
  if (std::chrono::steady_clock::now() < next_tick_) {
    // Answers a request, or nothing at the tick or once the queue is closed.
    // Requests come in bursts (an adapter's set after its get, the next
    // adapter's join): the next one is looked for before the thread sleeps.
    *request = requests_.ReceiveUntil(next_tick_, kShortSpin);
    if (*request) return true;
  }
  if (requests_.closed()) return false;
  request->reset();
  const auto now = std::chrono::steady_clock::now();
  next_tick_ += tick_period_;
  if (next_tick_ <= now) next_tick_ = now + tick_period_;
  return true;
}

void ManagerLoop::Handle(Request& request) {
  std::visit(
      [this](auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, GetRequest>) {
          HandleGet(r);
        } else if constexpr (std::is_same_v<T, LoadRequest>) {
          HandleLoad(r);
        } else if constexpr (std::is_same_v<T, SetRequest>) {
          if (r.append) {
            HandleAppend(r);
          } else {
            HandleSet(r);
          }
        } else if constexpr (std::is_same_v<T, FieldsRequest>) {
          HandleFields(r);
        } else if constexpr (std::is_same_v<T, RunRequest>) {
          HandleRun(r);
        } else if constexpr (std::is_same_v<T, FinishRequest>) {
          CheckDeadlock();
        } else if constexpr (std::is_same_v<T, EnableRequest>) {
          HandleEnable(r);
        } else if constexpr (std::is_same_v<T, StagesRequest>) {
          stages_ = std::move(r.stages);
        } else if constexpr (std::is_same_v<T, InterruptRequest>) {
          HandleInterrupt(r);
        } else if constexpr (std::is_same_v<T, StoreRequest>) {
          HandleStore(r);
        } else if constexpr (std::is_same_v<T, AddRequest>) {
          HandleAdd(r);
        } else if constexpr (std::is_same_v<T, NameRequest>) {
          r.out.set_value(adapter_names_.count(r.name) > 0);
        } else if constexpr (std::is_same_v<T, NoticeRequest>) {
          HandleNotice(r);
        } else if constexpr (std::is_same_v<T, StateFileRequest>) {
          HandleStateFile(r);
        } else {
          static_assert(std::is_same_v<T, ListenRequest>);
          HandleListen(r);
        }
      },
      request);
}

ResourceStatus* ManagerLoop::lookup(const std::string& key) {
  std::string folded = FoldName(key);
  auto it = resources_.find(folded);
  if (it == resources_.end()) {
    it = resources_.emplace(std::move(folded), std::make_unique<ResourceStatus>(key)).first;
  }
  return it->second.get();
}

GetResponse ManagerLoop::responseForStatus(ResourceStatus* status) {
  if (status->err) return status->err;
  Result<Value> value = store_.Get(status->key);
  if (value.ok()) status->is_set = true;
  return value;
}

void ManagerLoop::banish(const std::shared_ptr<Adapter>& adapter) {
  ChangeStatus(*adapter, StatusChange::kKill);
  {
    MutexLock lock(kills_mu_);
    if (!kills_.emplace(adapter.get(), Error("Adapter killed by Tandor Manager")).second) {
      return;  // told once
    }
  }
  Log(kLevelInfo, Format("Killing adapter %s", adapter->String()));
}

GetResponse ManagerLoop::RefuseRead(const std::shared_ptr<Adapter>& adapter,
                                    const std::string& key) {
  recorder_->Record(IllegalGetEvent(adapter->GetName(), key));
  banish(adapter);
  return Error(Format("resource %v not in this adapters list of consumed resources", key));
}

void ManagerLoop::HandleGet(GetRequest& request) {
  if (request.adapter && !MatchesPatternInList(request.adapter->Consumes(), request.key)) {
    request.out.set_value(RefuseRead(request.adapter, request.key));
    return;
  }
  ResourceStatus* status = lookup(request.key);
  if (status->is_set) {
    request.out.set_value(responseForStatus(status));
    return;
  }
  if (!request.wait) {
    request.out.set_value(store_.Get(request.key));
    return;
  }
  if (interrupted_) {
    request.out.set_value(interrupted_);
    return;
  }
  if (request.adapter) {
    recorder_->Record(ReadWaitStartedEvent(request.adapter->GetName(), request.key));
  }
  wait_map_.Add(status, std::move(request));
  CheckDeadlock();
}

namespace {

// Whether the last answer of `answer` ends its load, as it ends loadData: an
// error for a required name, a NotFoundError for an optional one.
bool LoadEnded(const LoadAnswer& answer) {
  if (answer.responses.empty()) return false;
  const GetResponse& last = answer.responses.back();
  if (answer.responses.size() <= answer.plan.required) return !last.ok();
  return last.error().Is(ErrorKind::kNotFound);
}

}  // namespace

// Each get as HandleGet takes it, one after the other, up to the first that
// parks: the load waits in the wait map then, and AnswerAll sends it here
// again once that get is answered.
void ManagerLoop::HandleLoad(LoadRequest& request) {
  LoadAnswer& answer = request.answer;
  if (!request.planned) {
    request.planned = true;
    Result<LoadPlan> plan = PlanLoad(store_, request.required, request.optional);
    if (!plan.ok()) {
      answer.error = plan.error();
      request.out.set_value(std::move(answer));
      return;
    }
    answer.plan = std::move(plan).value();
    request.consumed = request.adapter->Consumes();
  }
  const std::vector<std::string>& names = answer.plan.names;
  while (answer.responses.size() < names.size() && !LoadEnded(answer)) {
    const std::string& key = names[answer.responses.size()];
    if (!MatchesPatternInList(request.consumed, key)) {
      answer.responses.push_back(RefuseRead(request.adapter, key));
      continue;
    }
    ResourceStatus* status = lookup(key);
    if (status->is_set) {
      answer.responses.push_back(responseForStatus(status));
      continue;
    }
    if (interrupted_) {
      answer.responses.push_back(interrupted_);
      continue;
    }
    recorder_->Record(ReadWaitStartedEvent(request.adapter->GetName(), key));
    ChangeStatus(*request.adapter, StatusChange::kWait);
    wait_map_.Add(status, std::move(request));
    CheckDeadlock();
    return;
  }
  if (request.with_produced) {
    answer.produced = ProducedSchema(store_, request.adapter->Produces());
  }
  request.out.set_value(std::move(answer));
}

void ManagerLoop::HandleSet(SetRequest& request) {
  ResourceStatus* status = lookup(request.key);
  Error err = store_.Set(request.key, request.value);
  if (err) {
    request.out.set_value(err);
    return;
  }
  RecordSetEvents(request, status->is_set);
  status->is_set = true;
  status->err = Error();
  std::vector<ParkedRead> waiting = wait_map_.Pop(status);
  if (!waiting.empty()) AnswerAll(std::move(waiting), responseForStatus(status), request.name);
  request.out.set_value(Error());
}

// The plain event, then its debug twin when the resource's record can be read
// (the twin leaves the value out for a sensitive resource, in its message and
// in its detail).
void ManagerLoop::RecordSetEvents(const SetRequest& request, bool overwrite) {
  std::string type;
  if (Result<std::string> found = store_.GetResourceType(request.key); found.ok()) {
    type = found.value();
  }
  Result<bool> sensitive = store_.IsSensitive(request.key);
  if (request.append) {
    recorder_->Record(ResourceAppendEvent(request.name, request.key));
  } else if (overwrite) {
    recorder_->Record(ResourceOverWriteEvent(request.name, request.key));
  } else {
    recorder_->Record(ResourceSetEvent(request.name, request.key));
  }
  if (!sensitive.ok()) return;
  AuditEvent twin =
      request.append ? DebugAppendEvent(request.name, request.key, request.value, sensitive.value())
      : overwrite
          ? DebugOverWriteEvent(request.name, request.key, request.value, sensitive.value())
          : DebugSetEvent(request.name, request.key, request.value, sensitive.value());
  recorder_->Record(WithDetail(
      std::move(twin), ResourceValueDetail(request.key, type, sensitive.value(), request.value)));
}

// Appends answer no waiting get: those stay parked until a set or the
// deadlock check answers them. Later gets are answered at once.
void ManagerLoop::HandleAppend(SetRequest& request) {
  ResourceStatus* status = lookup(request.key);
  Error err = store_.Append(request.key, request.value);
  if (err) {
    request.out.set_value(err);
    return;
  }
  status->is_set = true;
  RecordSetEvents(request, false);
  request.out.set_value(Error());
}

void ManagerLoop::HandleFields(FieldsRequest& request) {
  std::vector<std::string> names;
  for (const auto& [folded, status] : resources_) {
    if (status->is_set) names.push_back(folded);
  }
  request.out.set_value(std::move(names));
}

// With every waiting get answered and later ones answered at once, the wait
// map stays empty, so the deadlock check starts no default adapter either.
void ManagerLoop::HandleInterrupt(InterruptRequest& request) {
  interrupted_ = request.reason ? request.reason : Error("interrupted");
  AnswerAll(wait_map_.PopAll(), interrupted_);
}

// Answers in the order given; a promise never waits for its reader. The end
// of each wait is recorded before its reader goes on, so that it comes before
// anything the reader records next.
void ManagerLoop::AnswerAll(std::vector<ParkedRead> reads, const GetResponse& response,
                            std::string_view setter) {
  const std::string_view answered_by = response.ok() ? setter : "";
  for (ParkedRead& read : reads) {
    if (GetRequest* get = std::get_if<GetRequest>(&read)) {
      if (get->adapter) {
        recorder_->Record(ReadWaitEndedEvent(get->adapter->GetName(), get->key, answered_by));
      }
      get->out.set_value(response);
      continue;
    }
    LoadRequest& load = std::get<LoadRequest>(read);
    const std::string& key = load.answer.plan.names[load.answer.responses.size()];
    recorder_->Record(ReadWaitEndedEvent(load.adapter->GetName(), key, answered_by));
    load.answer.responses.push_back(response);
    // The load goes on, as its adapter would after a get's answer: it counts
    // as running for the deadlock check until it waits again (which also
    // ends that check at once while a layer of loads goes on).
    ChangeStatus(*load.adapter, StatusChange::kResume);
    requests_.Push(std::move(load));
  }
}

// Once the manager stops, every listener's stream ends. No request can be
// pending or parked then: each caller of a waiting operation holds a reference
// to the manager, so the manager cannot be destroyed under it.
void ManagerLoop::EndListeners() {
  for (const std::shared_ptr<AdapterStream>& listener : adapter_listeners_) listener->Close();
}

void ManagerLoop::Log(std::string_view level, std::string_view message) {
  recorder_->Record(MessageEvent(kTandorReporter, level, message));
}

}  // namespace tandor
