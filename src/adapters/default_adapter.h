#ifndef TANDOR_ADAPTERS_DEFAULT_ADAPTER_H_
#define TANDOR_ADAPTERS_DEFAULT_ADAPTER_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/value.h"
#include "manager/adapter.h"
#include "manager/state.h"
#include "process/tool_executor.h"
#include "store/adapter_config.h"

namespace tandor {

// The configuration of a default adapter: the "config" value of records typed
// "default".
struct DefaultConfig {
  // The constant to set ("set": {"key": ..., "value": ...}).
  struct SetConfig {
    std::string Key;
    // As the JSON gives it (numbers are 64-bit floats); the store converts it
    // to the resource's type. No value when "value" is absent or null.
    tandor::Value Value;
  };

  SetConfig Set;
  // Program and first arguments of the command that computes Target.
  std::vector<std::string> Command;
  // Names or patterns of resources the command may use; also what the adapter
  // consumes.
  std::vector<std::string> Optional;
  // The resource the command computes.
  std::string Target;
  // Seconds after which the command is stopped, when given.
  std::optional<double> Timeout;
  // Where the command runs ("executor"); none: the run's default.
  std::optional<ToolExecutor> Executor;
};

// Supplies a fallback value for one resource. Set mode (Set.Key given): sets
// Set.Key to Set.Value. Command mode: runs Command with the data exchange file
// and command contract of the configured executable adapter and reads Target
// back from the file; the exchange folder is removed when Execute returns.
class DefaultAdapter : public AdapterBase {
 public:
  DefaultAdapter(std::shared_ptr<AdapterConfig> conf, DefaultConfig config);

  // Optional.
  std::vector<std::string> Consumes() const override;
  // Set.Key when given, otherwise Target.
  std::vector<std::string> Produces() const override;
  // Set mode: "default Adapter set.value field cannot be empty or null" for a
  // missing value, else the set's error unchanged. Command mode: the load
  // failure wrapped with "error occurred while loading resources",
  // serializeState's error, and the tool's and read-back's errors combined as
  // the configured executable adapter combines them.
  Error Execute(State& state) override;

  const DefaultConfig& config_values() const { return config_; }

 private:
  Error ExecuteSet(State& state);
  Error ExecuteCommand(State& state);

  DefaultConfig config_;
};

// "'set.key' or 'target' field must be provided for default adapters" when
// both are empty; "wildcard characters (*) are not allowed in 'set.key' and
// 'target' fields of default adapters" when either holds "*".
Error doValidation(const DefaultConfig& d);

// The initializer registered under "default": a DefaultAdapter that keeps
// `conf`, with its DefaultConfig read from "config" (absent or misshapen:
// error) and validated with doValidation.
Result<std::shared_ptr<Adapter>> defaultAdapterRegister(std::shared_ptr<AdapterConfig> conf);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_DEFAULT_ADAPTER_H_
