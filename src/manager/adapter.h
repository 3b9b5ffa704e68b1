#ifndef TANDOR_MANAGER_ADAPTER_H_
#define TANDOR_MANAGER_ADAPTER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/event_detail.h"
#include "base/error.h"
#include "base/value.h"
#include "store/adapter_config.h"
#include "store/schema.h"

namespace tandor {

class State;

// Adapter statuses, held as text in the adapter's record.
inline constexpr std::string_view kStatusLoaded = "loaded";
inline constexpr std::string_view kStatusQueued = "queued";
inline constexpr std::string_view kStatusRunning = "running";
inline constexpr std::string_view kStatusWaiting = "waiting";
inline constexpr std::string_view kStatusKilled = "killed";
inline constexpr std::string_view kStatusDone = "done";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusSkipped = "skipped";
// Counted as active by the deadlock check; nothing sets it.
inline constexpr std::string_view kStatusInitializing = "initializing";

// The record type of default adapters (compared exactly): they are only
// registered as fallback producers and run when nothing else can produce.
inline constexpr std::string_view kDefaultAdapterType = "default";

// One unit of work of a run. Adapters are always held by
// std::shared_ptr<Adapter>; the manager tells them apart by identity.
//
// Contract for implementations:
//  - Consumes() and Produces() give the same lists for the adapter's whole
//    life (the manager indexes them when it accepts the adapter).
//  - Everything except Consumes, Produces and Execute is the shared
//    AdapterConfig record's (see AdapterBase); only the status changes once the
//    adapter has been handed to the manager, guarded by the record's lock and
//    only through the steps of ChangeStatus.
class Adapter {
 public:
  virtual ~Adapter() = default;

  // The shared configuration record (not a copy).
  virtual std::shared_ptr<AdapterConfig> AsAdapterConfig() const = 0;
  // Resource names or patterns the adapter may read; the manager kills the
  // adapter when it asks for anything else.
  virtual std::vector<std::string> Consumes() const = 0;
  // Those of Consumes() that the adapter cannot do without; the others are
  // used when set. Only shown in views of the run (its graph); none unless
  // the adapter tells.
  virtual std::vector<std::string> Requires() const { return {}; }
  // Runs the adapter's work against `state`, in the caller's thread.
  virtual Error Execute(State& state) = 0;
  virtual const std::optional<Value>& GetConfig() const = 0;
  virtual const SchemaMap& GetModel() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual const std::string& GetStage() const = 0;
  // Read under the record's lock.
  virtual std::string GetStatus() const = 0;
  virtual const std::string& GetType() const = 0;
  // Resource names or patterns the adapter may set.
  virtual std::vector<std::string> Produces() const = 0;
  virtual void SetConfig(std::optional<Value> config) = 0;
  virtual void SetModel(SchemaMap model) = 0;
  virtual void SetStage(std::string stage) = 0;
  // Written under the record's lock. Only for a record nobody else sees yet
  // (reading files, test set-up): once an adapter is on its way to the
  // manager, its status changes only through ChangeStatus
  // (manager/status_change.h), which says which thread may make which change.
  virtual void SetStatus(std::string status) = 0;
  // ["name" "type" "status"].
  virtual std::string String() const = 0;
};

// Forwards every record operation to the AdapterConfig it keeps, so that a
// concrete adapter only adds Consumes, Produces and Execute.
class AdapterBase : public Adapter {
 public:
  // `config` must not be null.
  explicit AdapterBase(std::shared_ptr<AdapterConfig> config);

  std::shared_ptr<AdapterConfig> AsAdapterConfig() const final;
  const std::optional<Value>& GetConfig() const final;
  const SchemaMap& GetModel() const final;
  const std::string& GetName() const final;
  const std::string& GetStage() const final;
  std::string GetStatus() const final;
  const std::string& GetType() const final;
  void SetConfig(std::optional<Value> config) final;
  void SetModel(SchemaMap model) final;
  void SetStage(std::string stage) final;
  void SetStatus(std::string status) final;
  std::string String() const final;

 protected:
  const AdapterConfig& config() const { return *config_; }

 private:
  std::shared_ptr<AdapterConfig> config_;
};

// True for a default adapter (record type exactly "default").
bool IsDefaultAdapter(const Adapter& adapter);

// What the adapter declares, for the views of the run: its name, stage and type,
// what it requires, what else it may use (Consumes() less Requires()) and what
// it sets.
AdapterDetail DeclaredDetail(const Adapter& adapter);

}  // namespace tandor

#endif  // TANDOR_MANAGER_ADAPTER_H_
