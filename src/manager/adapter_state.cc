/*
 * Turns the calls of one adapter into requests to its manager and adds the adapter's identity
 * where it matters: its name for writes and output, the adapter itself for reads, and as the
 * parent of adapters it runs. Most calls are passed straight on. LoadData, Query and the
 * StorageFrom calls do more: they gather names or a schema from the manager's store and build a
 * separate result that the caller owns.
 */
#include "manager/adapter_state.h"

#include <utility>

#include "base/fs.h"
#include "manager/tandor_manager.h"

namespace tandor {
namespace {

// An empty store that knows the resources of `schema`.
Result<Storage> StoreOf(const SchemaMap& schema) {
  Storage store;
  // A schema that cannot be initialized gives the error instead of a partly filled store.
  if (Error err = store.Initialize(schema)) return err;
  return store;
}

}  // namespace

AdapterState::AdapterState(std::shared_ptr<Adapter> adapter,
                           std::shared_ptr<TandorManager> manager)
    : adapter_(std::move(adapter)), tandor_(std::move(manager)) {}

AddAdapterResult AdapterState::AddAdapter(std::shared_ptr<Adapter> adapter) {
  return tandor_->AddAdapter(std::move(adapter));
}

Error AdapterState::AddToStorage(std::string_view name_space, const Schema& schema) {
  // The callback borrows the arguments by reference. That works because WithStore hands back the
  // callback's result, so the callback has run before this method returns.
  return tandor_->WithStore(
      [&](Storage& store) { return store.AddToStorage(name_space, schema); });
}

Error AdapterState::Append(const std::string& key, const Value& value) {
  return tandor_->Append(adapter_->GetName(), key, value);
}

bool AdapterState::CheckForAdapter(std::string_view name) {
  return tandor_->CheckForAdapter(name);
}

std::vector<std::string> AdapterState::Fields() { return tandor_->Fields(); }

// Passes the adapter itself and not just its name, because a read is judged by what the adapter
// declares it consumes.
Result<Value> AdapterState::Get(const std::string& key) { return tandor_->Get(adapter_, key); }

Result<std::string> AdapterState::GetResourceType(std::string_view name_space) {
  return tandor_->WithStore(
      [&](Storage& store) { return store.GetResourceType(name_space); });
}

std::shared_ptr<EventStream> AdapterState::Listen() { return tandor_->Listen(); }

// loadData: the plan and every get in one request (TandorManager::Load),
// then the private store made from their answers.
Result<Storage> AdapterState::LoadData(const std::vector<std::string>& required,
                                       const std::vector<std::string>& optional,
                                       Result<Storage>* produced) {
  // An adapter that asks for nothing sends nothing: a request costs the loop
  // a wake-up.
  if (required.empty() && optional.empty() && produced == nullptr) return Storage();
  LoadAnswer answer = tandor_->Load(adapter_, required, optional, produced != nullptr);
  if (answer.error) return answer.error;
  // A failure here is left in *produced and does not end the load, so the caller has to check that
  // result separately.
  if (produced != nullptr) *produced = StoreOf(answer.produced);
  Result<Storage> loaded = StoreOf(answer.plan.schema);
  if (!loaded.ok()) return loaded.error();
  Storage& store = loaded.value();
  const std::vector<std::string>& names = answer.plan.names;
  // Names and responses run in parallel, required ones first. With "a.b" required and "c.*"
  // matching c.x and c.y, plan.required is 1: index 0 must have a value, while indexes 1 and 2 may
  // lack one.
  for (size_t i = 0; i < answer.responses.size(); ++i) {
    Result<Value>& value = answer.responses[i];
    if (i < answer.plan.required) {
      if (!value.ok()) return value.error();
      if (Error err = store.Set(names[i], std::move(value).value())) return err;
      continue;
    }
    // Has to come before the general check below: an unknown name ends the load even when it is
    // optional, while other failures only leave the resource without a value.
    if (value.error().Is(ErrorKind::kNotFound)) return value.error();
    if (!value.ok()) continue;  // no value will come; nothing to store
    // A value that does not fit is fatal for a required name but only logged for an optional one.
    if (Error err = store.Set(names[i], std::move(value).value())) LogError(err.message());
  }
  return loaded;
}

void AdapterState::LogError(std::string_view message) { tandor_->LogError(message); }

void AdapterState::LogInfo(std::string_view message) { tandor_->LogInfo(message); }

void AdapterState::LogOutput(std::string_view line) {
  tandor_->logf(adapter_->GetName(), line, kLevelOutput);
  // Unlike the other log calls, output waits for the event listeners before it returns to the
  // adapter.
  tandor_->AwaitListeners();
}

void AdapterState::LogWarning(std::string_view message) { tandor_->LogWarning(message); }

std::vector<Resource> AdapterState::Query(std::string_view pattern) {
  std::vector<std::string> names = tandor_->WithStore(
      [&](Storage& store) { return store.GetWildCardPatternMatches(pattern); });
  std::vector<Resource> found;
  for (const std::string& name : names) {
    // The read is made as this adapter, in a request of its own, and a name whose read fails for
    // whatever reason is left out.
    if (!Get(name).ok()) continue;
    tandor_->WithStore([&](Storage& store) {
      Result<Resource*> resource = store.GetResource(name);
      // Copies the resource inside the callback, so the pointer into the manager's store is not
      // used after the request ends.
      if (resource.ok()) found.push_back(*resource.value());
    });
  }
  return found;
}

void AdapterState::Record(AuditEvent event) {
  // Only an empty reporter is filled in; an event that names one keeps it.
  if (event.Reporter.empty()) event.Reporter = adapter_->GetName();
  tandor_->Record(std::move(event));
}

Error AdapterState::Run(std::shared_ptr<Adapter> adapter) {
  // The own adapter goes along as the parent, so the new adapter is announced under its name.
  return tandor_->RunAdapter(std::move(adapter), adapter_);
}

Error AdapterState::Set(const std::string& key, const Value& value) {
  return tandor_->Set(adapter_->GetName(), key, value);
}

Result<Storage> AdapterState::StorageFromFile(const std::string& path) {
  Result<Value> document = ReadJsonFile(path);
  // An unreadable file is reported before the manager is asked for anything.
  if (!document.ok()) return document.error();
  return StorageFromJson(document.value());
}

// Only names the adapter declares as produced and the manager's store knows
// can be read back; the document is one resource data object.
Result<Storage> AdapterState::StorageFromJson(const Value& document) {
  const std::vector<std::string> produces = adapter_->Produces();
  // An adapter that produces nothing asks nothing: its store knows no name.
  SchemaMap schema;
  if (!produces.empty()) {
    schema = tandor_->WithStore([&](Storage& store) { return ProducedSchema(store, produces); });
  }
  Result<Storage> from_file = StoreOf(schema);
  if (!from_file.ok()) return from_file;
  // One value of the wrong type, such as "many" for an int, fails the whole read, and the values
  // read before it are dropped with the store.
  if (Error err = from_file.value().ReadDataObject(document)) return err;
  return from_file;
}

Error AdapterState::UpdateStore(const Storage& from_file, DataSetter& setter) {
  // The writes go through the setter, so it decides under whose name they are recorded.
  return tandor_->UpdateStore(from_file, setter);
}

const std::string& AdapterState::WorkingDir() const { return tandor_->WorkingDir(); }
int AdapterState::WorkingDirFd() const { return tandor_->WorkingDirFd(); }

Runtime& AdapterState::runtime() const { return tandor_->runtime(); }

}  // namespace tandor
