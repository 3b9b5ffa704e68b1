#include "manager/adapter_state.h"

#include <utility>

#include "base/fs.h"
#include "manager/tandor_manager.h"

namespace tandor {
namespace {

// Enters `resource` in `schema` under `name` with its type and sensitivity.
void EnterSchema(SchemaMap* schema, const std::string& name, const Resource& resource) {
  (*schema)[name] = Schema{"", resource.type, resource.is_sensitive};
}

// The reads of loadData that wait for no producer, done in one request: the
// schema entries of the private store and copies of the optional matches.
struct LoadPlan {
  SchemaMap schema;
  std::vector<Resource> matches;
};

Result<LoadPlan> PlanLoad(Storage& store, const std::vector<std::string>& required,
                          const std::vector<std::string>& optional) {
  LoadPlan plan;
  for (const std::string& name : required) {
    if (name.find('*') != std::string::npos) {
      return Error(
          "Resource namespaces that contain wildcard pattern are not allowed in the "
          "\"require\" field");
    }
    Result<Resource*> resource = store.GetResource(name);
    if (!resource.ok()) return resource.error();
    EnterSchema(&plan.schema, name, *resource.value());
  }
  for (const std::string& pattern : optional) {
    for (const std::string& name : store.GetWildCardPatternMatches(pattern)) {
      Result<Resource*> resource = store.GetResource(name);
      if (!resource.ok()) continue;
      plan.matches.push_back(*resource.value());
      EnterSchema(&plan.schema, name, *resource.value());
    }
  }
  return plan;
}

// The reads of loadData, in order, each answered as its own get would be,
// in fewer trips to the loop: what is set already comes in one answer
// (GetReady), and only a name that is not set yet goes alone through Get,
// which may wait for it.
class LoadReads {
 public:
  LoadReads(TandorManager& manager, const std::shared_ptr<Adapter>& adapter,
            std::vector<std::string> names)
      : manager_(manager), adapter_(adapter), names_(std::move(names)) {}

  // The answer for the next name.
  Result<Value> Next() {
    size_t at = next_++;
    if (at >= ready_from_ + ready_.size()) {
      ready_from_ = at;
      ready_ = manager_.GetReady(adapter_, {names_.begin() + at, names_.end()});
      if (ready_.empty()) return manager_.Get(adapter_, names_[at]);
    }
    return std::move(ready_[at - ready_from_]);
  }

 private:
  TandorManager& manager_;
  const std::shared_ptr<Adapter>& adapter_;
  const std::vector<std::string> names_;
  size_t next_ = 0;
  std::vector<Value> ready_;  // the answers for names_[ready_from_...]
  size_t ready_from_ = 0;
};

}  // namespace

AdapterState::AdapterState(std::shared_ptr<Adapter> adapter,
                           std::shared_ptr<TandorManager> manager)
    : adapter_(std::move(adapter)), tandor_(std::move(manager)) {}

AddAdapterResult AdapterState::AddAdapter(std::shared_ptr<Adapter> adapter) {
  return tandor_->AddAdapter(std::move(adapter));
}

Error AdapterState::AddToStorage(std::string_view name_space, const Schema& schema) {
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

Result<Value> AdapterState::Get(const std::string& key) { return tandor_->Get(adapter_, key); }

Result<std::string> AdapterState::GetResourceType(std::string_view name_space) {
  return tandor_->WithStore(
      [&](Storage& store) { return store.GetResourceType(name_space); });
}

std::shared_ptr<EventStream> AdapterState::Listen() { return tandor_->Listen(); }

// loadData: the reads that wait for nobody first (one request), then the values
// through the loop, which may wait for producers (LoadReads).
Result<Storage> AdapterState::LoadData(const std::vector<std::string>& required,
                                       const std::vector<std::string>& optional) {
  // An adapter that reads nothing asks nothing: a request costs the loop a
  // wake-up.
  Result<LoadPlan> plan = LoadPlan{};
  if (!required.empty() || !optional.empty()) {
    plan = tandor_->WithStore([&](Storage& store) { return PlanLoad(store, required, optional); });
  }
  if (!plan.ok()) return plan.error();
  Storage loaded;
  if (Error err = loaded.Initialize(plan.value().schema)) return err;
  std::vector<std::string> names = required;
  for (const Resource& match : plan.value().matches) names.push_back(match.name_space);
  LoadReads reads(*tandor_, adapter_, std::move(names));
  for (const std::string& name : required) {
    Result<Value> value = reads.Next();
    if (!value.ok()) return value.error();
    if (Error err = loaded.Set(name, std::move(value).value())) return err;
  }
  for (const Resource& match : plan.value().matches) {
    Result<Value> value = reads.Next();
    if (value.error().Is(ErrorKind::kNotFound)) return value.error();
    if (!value.ok()) continue;  // no value will come; nothing to store
    if (Error err = loaded.Set(match.name_space, std::move(value).value())) {
      LogError(err.message());
    }
  }
  return loaded;
}

void AdapterState::LogError(std::string_view message) { tandor_->LogError(message); }

void AdapterState::LogInfo(std::string_view message) { tandor_->LogInfo(message); }

void AdapterState::LogOutput(std::string_view line) {
  tandor_->logf(adapter_->GetName(), line, kLevelOutput);
  tandor_->AwaitListeners();
}

void AdapterState::LogWarning(std::string_view message) { tandor_->LogWarning(message); }

std::vector<Resource> AdapterState::Query(std::string_view pattern) {
  std::vector<std::string> names = tandor_->WithStore(
      [&](Storage& store) { return store.GetWildCardPatternMatches(pattern); });
  std::vector<Resource> found;
  for (const std::string& name : names) {
    if (!Get(name).ok()) continue;
    tandor_->WithStore([&](Storage& store) {
      Result<Resource*> resource = store.GetResource(name);
      if (resource.ok()) found.push_back(*resource.value());
    });
  }
  return found;
}

void AdapterState::Record(AuditEvent event) {
  if (event.Reporter.empty()) event.Reporter = adapter_->GetName();
  tandor_->Record(std::move(event));
}

Error AdapterState::Run(std::shared_ptr<Adapter> adapter) {
  return tandor_->RunAdapter(std::move(adapter), adapter_);
}

Error AdapterState::Set(const std::string& key, const Value& value) {
  return tandor_->Set(adapter_->GetName(), key, value);
}

Result<Storage> AdapterState::StorageFromFile(const std::string& path) {
  Result<Value> document = ReadJsonFile(path);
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
    schema = tandor_->WithStore([&](Storage& store) {
      SchemaMap produced;
      for (const std::string& pattern : produces) {
        for (const std::string& name : store.GetWildCardPatternMatches(pattern)) {
          Result<Resource*> resource = store.GetResource(name);
          if (resource.ok()) EnterSchema(&produced, name, *resource.value());
        }
      }
      return produced;
    });
  }
  Storage from_file;
  if (Error err = from_file.Initialize(schema)) return err;
  if (Error err = from_file.ReadDataObject(document)) return err;
  return from_file;
}

Error AdapterState::UpdateStore(const Storage& from_file, DataSetter& setter) {
  return tandor_->UpdateStore(from_file, setter);
}

const std::string& AdapterState::WorkingDir() const { return tandor_->WorkingDir(); }
int AdapterState::WorkingDirFd() const { return tandor_->WorkingDirFd(); }

Runtime& AdapterState::runtime() const { return tandor_->runtime(); }

}  // namespace tandor
