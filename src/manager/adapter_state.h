/*
 * Declares the State through which a running adapter reads, writes, logs and starts other
 * adapters. The calls end in the manager, so the class needs no locking or caching of its own.
 */
#ifndef TANDOR_MANAGER_ADAPTER_STATE_H_
#define TANDOR_MANAGER_ADAPTER_STATE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "manager/adapter.h"
#include "manager/state.h"

namespace tandor {

// Enough for the shared_ptr member; only the source file needs the full type.
class TandorManager;

// The State of one adapter run: binds the adapter to its manager. Holds no
// state of its own besides the two references; it keeps the manager alive.
class AdapterState : public State {
 public:
  // Neither pointer may be null: the methods use them without a check.
  AdapterState(std::shared_ptr<Adapter> adapter, std::shared_ptr<TandorManager> manager);

  AddAdapterResult AddAdapter(std::shared_ptr<Adapter> adapter) override;
  Error AddToStorage(std::string_view name_space, const Schema& schema) override;
  Error Append(const std::string& key, const Value& value) override;
  bool CheckForAdapter(std::string_view name) override;
  std::vector<std::string> Fields() override;
  Result<Value> Get(const std::string& key) override;
  Result<std::string> GetResourceType(std::string_view name_space) override;
  std::shared_ptr<EventStream> Listen() override;
  using State::LoadData;
  // On its own this override would hide the other LoadData overloads of the base, hence the using
  // line. A null produced means that the store of produced names is not wanted.
  Result<Storage> LoadData(const std::vector<std::string>& required,
                           const std::vector<std::string>& optional,
                           Result<Storage>* produced) override;
  void LogError(std::string_view message) override;
  void LogInfo(std::string_view message) override;
  void LogOutput(std::string_view line) override;
  void LogWarning(std::string_view message) override;
  std::vector<Resource> Query(std::string_view pattern) override;
  void Record(AuditEvent event) override;
  Error Run(std::shared_ptr<Adapter> adapter) override;
  Error Set(const std::string& key, const Value& value) override;
  Result<Storage> StorageFromFile(const std::string& path) override;
  // The result is separate from the manager's store; UpdateStore merges it.
  Result<Storage> StorageFromJson(const Value& document) override;
  const std::string& WorkingDir() const override;
  int WorkingDirFd() const override;
  Runtime& runtime() const override;
  Error UpdateStore(const Storage& from_file, DataSetter& setter) override;

 private:
  // Supplies the reporter name, the parent for Run and the list of names that may be read back.
  std::shared_ptr<Adapter> adapter_;
  std::shared_ptr<TandorManager> tandor_;
};

}  // namespace tandor

#endif  // TANDOR_MANAGER_ADAPTER_STATE_H_
