#ifndef TANDOR_MANAGER_STATE_H_
#define TANDOR_MANAGER_STATE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_event.h"
#include "audit/event_recorder.h"
#include "base/error.h"
#include "base/result.h"
#include "base/value.h"
#include "manager/adapter.h"
#include "process/runtime.h"
#include "store/data_setter.h"
#include "store/resource.h"
#include "store/schema.h"
#include "store/storage.h"

namespace tandor {

// The answer of AddAdapter: whether the adapter was accepted, and an error.
// Both can be set at once: an adapter that closes a dependency cycle is
// accepted and the cycle error is returned beside it.
struct AddAdapterResult {
  bool accepted = false;
  Error error;
};

// An adapter's view of the manager while it runs (one per adapter run, made by
// TandorManager::NewAdapterProxy). "Through the loop" below means a request
// answered by the manager's loop under this adapter's identity; "at once"
// means one request to the loop that reads or changes the store as it is,
// never waiting for a producer.
//
// It is also a DataSetter, so an adapter can pass its own view to UpdateStore
// and have merged values written through the loop under its name.
//
// Logging takes finished message texts: build them with Format() when they
// need data. A text given here is never used as a format, so outside text (a
// tool's line, an error text, a file name) prints unchanged, "%" included.
class State : public DataSetter {
 public:
  ~State() override = default;

  // TandorManager::AddAdapter (reported as "Tandor").
  virtual AddAdapterResult AddAdapter(std::shared_ptr<Adapter> adapter) = 0;
  // At once: Storage::AddToStorage of the manager's store; its error.
  virtual Error AddToStorage(std::string_view name_space, const Schema& schema) = 0;
  // Through the loop: appends under this adapter's name.
  Error Append(const std::string& key, const Value& value) override = 0;
  // At once: true when an adapter accepted into the run has exactly this
  // name (case-sensitive).
  virtual bool CheckForAdapter(std::string_view name) = 0;
  // Through the loop: the folded names of all resources set so far, in no
  // fixed order.
  virtual std::vector<std::string> Fields() = 0;
  // Through the loop: the value once it is set. The adapter is "waiting"
  // meanwhile; a name it does not consume gets it killed.
  virtual Result<Value> Get(const std::string& key) = 0;
  // At once: Storage::GetResourceType of the manager's store.
  virtual Result<std::string> GetResourceType(std::string_view name_space) = 0;
  // The recorder's new listener stream.
  virtual std::shared_ptr<EventStream> Listen() = 0;
  // The adapter's inputs in a private store (keyed by folded name): every
  // `required` name (no "*" allowed; waits until set; any failure is returned)
  // and every resource matching an `optional` name or pattern that has or gets
  // a value (a value that will never come is left out; an optional name the
  // store does not know fails the load).
  Result<Storage> LoadData(const std::vector<std::string>& required,
                           const std::vector<std::string>& optional) {
    return LoadData(required, optional, nullptr);
  }
  // The same, and with `produced`, in it what StorageFromJson of an empty
  // object gives (an empty store of the resources the adapter produces) as
  // the load ends, read in the same trip to the loop: for a caller that
  // needs both at once.
  virtual Result<Storage> LoadData(const std::vector<std::string>& required,
                                   const std::vector<std::string>& optional,
                                   Result<Storage>* produced) = 0;
  // Events of the manager: reporter "Tandor", levels ERROR / INFO / WARNING.
  virtual void LogError(std::string_view message) = 0;
  virtual void LogInfo(std::string_view message) = 0;
  // One line of a tool's output: reporter this adapter, level "OUTPUT". Goes
  // at the pace of the listeners: waits while they are far behind.
  virtual void LogOutput(std::string_view line) = 0;
  virtual void LogWarning(std::string_view message) = 0;
  // The resources matching `pattern` whose value this adapter gets through the
  // loop (copies as they are in the store then); failed gets are left out.
  virtual std::vector<Resource> Query(std::string_view pattern) = 0;
  // Records `event`; an empty reporter becomes this adapter's name.
  virtual void Record(AuditEvent event) = 0;
  // Through the loop: accepts `adapter` into the run, announced with this
  // adapter as reporter. The dependency-cycle error, if any.
  virtual Error Run(std::shared_ptr<Adapter> adapter) = 0;
  // Through the loop: sets under this adapter's name.
  Error Set(const std::string& key, const Value& value) override = 0;
  // The run's working folder: where its files (the tools' logs among them)
  // are kept. Fixed for the whole run: its path when the run began, for
  // messages, and an open descriptor of it, through which those files are
  // made (openat) so that they stay in it wherever it is moved.
  virtual const std::string& WorkingDir() const = 0;
  virtual int WorkingDirFd() const = 0;
  // What the run shares beyond the manager (TandorManager::runtime): what a
  // tool run starts its command with.
  virtual Runtime& runtime() const = 0;
  // Reads a resource data object file into a new store that knows only the
  // resources of the manager's store that match this adapter's produced list.
  // The file's reading or decoding error.
  virtual Result<Storage> StorageFromFile(const std::string& path) = 0;
  // The same for the file's JSON already read (ReadJsonFile), so that a
  // caller that needs more of the file reads and parses it once.
  virtual Result<Storage> StorageFromJson(const Value& document) = 0;
  // Storage::MergeStorage of `from_file` into the manager's store, writing
  // through `setter`; the first error.
  virtual Error UpdateStore(const Storage& from_file, DataSetter& setter) = 0;
};

}  // namespace tandor

#endif  // TANDOR_MANAGER_STATE_H_
