#ifndef TANDOR_ADAPTERS_EXECUTABLE_ADAPTER_H_
#define TANDOR_ADAPTERS_EXECUTABLE_ADAPTER_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/cache_config.h"
#include "base/error.h"
#include "base/result.h"
#include "manager/adapter.h"
#include "manager/state.h"
#include "process/tool_executor.h"
#include "store/adapter_config.h"
#include "store/storage.h"

namespace tandor {

// The configuration of the configured executable adapter: the "config" value
// of records typed "ConfiguredExecutable" or "json".
struct ConfigValues {
  // The program to start and its first arguments.
  std::vector<std::string> Command;
  // Names or patterns of resources the tool uses when they are set.
  std::vector<std::string> Optional;
  // Names of resources the tool needs (no patterns).
  std::vector<std::string> Require;
  // Names or patterns of resources the tool sets.
  std::vector<std::string> Produce;
  // Seconds after which the tool is stopped, when given.
  std::optional<double> Timeout;
  // When given, the tool is run only when something its result depends on
  // changed; otherwise its recorded result is used.
  std::optional<CacheConfig> Cache;
  // Where the tool runs ("executor"); none: the run's default.
  std::optional<ToolExecutor> Executor;
};

// Runs one external tool. Its inputs (required and optional resources) go to
// a data exchange file "data.json" in a new private folder of the system's
// temporary folder, whose path is the tool's last argument; afterwards the
// values the tool wrote back for produced resources are set, and the adapters
// it listed under "adapters" are added to the run. The folder is removed when
// Execute returns, whatever the outcome.
class ConfiguredExecutableAdapter : public AdapterBase {
 public:
  ConfiguredExecutableAdapter(std::shared_ptr<AdapterConfig> conf, ConfigValues values);

  // Optional, then Require.
  std::vector<std::string> Consumes() const override;
  std::vector<std::string> Requires() const override { return values_.Require; }
  std::vector<std::string> Produces() const override;
  // Errors: the load failure wrapped with "error occurred when loading required
  // resources"; otherwise RunTool's, with the tool's adapters joining the run.
  Error Execute(State& state) override;

  const ConfigValues& values() const { return values_; }

 private:
  ConfigValues values_;
};

// The initializer registered under "json" and "ConfiguredExecutable": an
// adapter that keeps `conf`, with the ConfigValues read from its "config".
// Fails when "config" is absent or does not have the expected shape.
Result<std::shared_ptr<Adapter>> registerFunc(std::shared_ptr<AdapterConfig> conf);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_EXECUTABLE_ADAPTER_H_
