#ifndef TANDOR_MANAGER_REQUESTS_H_
#define TANDOR_MANAGER_REQUESTS_H_

#include <future>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/function_ref.h"
#include "base/result.h"
#include "base/temporary_paths.h"
#include "base/value.h"
#include "manager/adapter.h"
#include "manager/adapter_stream.h"
#include "manager/load_plan.h"
#include "manager/state.h"
#include "store/storage.h"

namespace tandor {

// The records that travel on the manager's request queue. Each (but the
// finish notice) carries the one-shot promise its sender waits on; the loop
// fulfils it exactly once, at once or, for a get that has to wait, later.

using GetResponse = Result<Value>;

struct GetRequest {
  std::string key;                   // as asked, not folded
  std::shared_ptr<Adapter> adapter;  // null when the front end asks
  std::promise<GetResponse> out;
  // False: answered at once, never parked (TandorManager::GetNow).
  bool wait = true;
};

// An adapter's loadData in one request: the plan (PlanLoad), then the get of
// each name in order, answered, parked and taken up again by the loop as the
// adapter's own gets one after the other would be (a parked one goes on once
// answered, as a new request would). The adapter is "waiting" while the load
// is parked, "running" otherwise.
struct LoadRequest {
  std::shared_ptr<Adapter> adapter;
  std::vector<std::string> required;
  std::vector<std::string> optional;
  bool with_produced = false;
  std::promise<LoadAnswer> out;
  // The loop's, as it goes through the names.
  bool planned = false;
  std::vector<std::string> consumed;  // the adapter's, read once
  LoadAnswer answer;
};

// A read parked in the wait map: a get, or the get a load is at.
using ParkedRead = std::variant<GetRequest, LoadRequest>;

// Serves sets and appends alike.
struct SetRequest {
  std::string key;
  std::string name;  // who sets: an adapter's name or a source label
  Value value;
  bool append = false;
  std::promise<Error> out;
};

struct FieldsRequest {
  std::promise<std::vector<std::string>> out;
};

// Joins each adapter in order, in one step of the loop: one answer per adapter.
struct RunRequest {
  std::shared_ptr<Adapter> parent;  // may be null
  std::vector<std::shared_ptr<Adapter>> adapters;
  std::promise<std::vector<Error>> out;
};

// Not answered: the sender does not wait.
struct FinishRequest {
  std::shared_ptr<Adapter> adapter;
};

struct EnableRequest {
  std::vector<std::string> stages;
  std::promise<bool> out;
};

struct ListenRequest {
  std::promise<std::shared_ptr<AdapterStream>> out;
};

// Not answered: the stage names of the run (TandorManager::SetStages).
struct StagesRequest {
  std::vector<std::string> stages;
};

// Not answered: the run is being stopped (TandorManager::Interrupt).
struct InterruptRequest {
  Error reason;
};

// Runs a caller's function on the store (TandorManager::WithStore). The
// function stays the caller's: the caller waits until it has run.
struct StoreRequest {
  FunctionRef<void(Storage&)> function;
  std::promise<void> out;
};

// The duplicate check, the model and the run request of each offered adapter
// in order (TandorManager::AddAdapters), in one step of the loop. The loop
// stops after the first adapter that is not cleanly accepted (refused, or
// accepted with an error): the answer holds one result per adapter taken, so
// the sender can act on that result before anything of the next one happens.
struct AddRequest {
  std::vector<std::shared_ptr<Adapter>> adapters;
  std::promise<std::vector<AddAdapterResult>> out;
};

// Whether an accepted adapter has exactly this name.
struct NameRequest {
  std::string name;
  std::promise<bool> out;
};

// What the loop decided about one adapter: its cycle failure. (Its kill is
// read without a request: ManagerLoop::KillNotice.)
struct NoticeRequest {
  const Adapter* adapter;
  std::promise<Error> out;
};

// Writes the state file (TandorManager::ToFile).
struct StateFileRequest {
  std::string path;
  TemporaryPaths* temporary;  // the runtime's, where the file is made
  std::promise<Error> out;
};

using Request = std::variant<GetRequest, LoadRequest, SetRequest, FieldsRequest, RunRequest,
                             FinishRequest, EnableRequest, ListenRequest, StagesRequest,
                             InterruptRequest, StoreRequest, AddRequest, NameRequest,
                             NoticeRequest, StateFileRequest>;

}  // namespace tandor

#endif  // TANDOR_MANAGER_REQUESTS_H_
