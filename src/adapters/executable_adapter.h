#ifndef TANDOR_ADAPTERS_EXECUTABLE_ADAPTER_H_
#define TANDOR_ADAPTERS_EXECUTABLE_ADAPTER_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/value.h"
#include "manager/adapter.h"
#include "manager/state.h"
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
  // Accepted and kept; nothing reads them.
  std::vector<std::string> Conditions;
  ValueObject Success;
  ValueObject Failure;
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
  std::vector<std::string> Produces() const override;
  // Errors: the load failure wrapped with "error occurred when loading required
  // resources"; serializeState's error; after the tool, the first failure of
  // deSerializeState or loadAdapters, and when the tool itself failed, its
  // error wrapped with the text of that failure (or alone).
  Error Execute(State& state) override;

  const ConfigValues& values() const { return values_; }

 private:
  ConfigValues values_;
};

// The initializer registered under "json" and "ConfiguredExecutable": an
// adapter that keeps `conf`, with the ConfigValues read from its "config".
// Fails when "config" is absent or does not have the expected shape.
Result<std::shared_ptr<Adapter>> registerFunc(std::shared_ptr<AdapterConfig> conf);

// Writes `storage` as the data exchange file "data.json" (resource data object,
// two-blank indentation) in a new folder "tempDir*" of the system's temporary
// folder, and returns the file's path. Errors: "error while creating temporary
// directory : <cause>", "error occurred when encoding state to file: <cause>"
// (the folder is removed again then).
Result<std::string> serializeState(const Storage& storage);

// Removes the folder of a data exchange file, and everything in it, when it
// goes out of scope. A folder that holds only its data file is removed by
// name, without a descriptor.
class ExchangeDirRemover {
 public:
  explicit ExchangeDirRemover(const std::string& json_file);
  ExchangeDirRemover(const ExchangeDirRemover&) = delete;
  ExchangeDirRemover& operator=(const ExchangeDirRemover&) = delete;
  ~ExchangeDirRemover();

 private:
  std::string dir_;
};

// Runs `adapter_cmd` followed by `json_file` (the program looked up in PATH,
// the caller's working directory and environment, no standard input). Both
// output streams are copied as they come into the log files of
// CreateStdLogFiles (header: the command line joined by blanks, then a newline;
// folder ".tandor/<adapter_name>" of the working directory); each non-empty
// line of the output becomes an OUTPUT event as soon as it is complete. Memory
// does not grow with the output: only the unfinished line and the end of the
// error stream are held. Errors: the working directory's or the log files'
// error (the tool is not started); the tool's failure ("exit status N",
// "signal: ...", the start failure, "timed out after N s" when it ran past
// `timeout` seconds), wrapped with its error stream when that is not empty
// (only its last 64 KiB, after "...", when it is longer). When the tool left
// something running that held its streams past the output grace, both log
// files end with a note that the output was cut.
Error execCommand(const std::vector<std::string>& adapter_cmd, const std::string& adapter_name,
                  const std::string& json_file, State& state,
                  std::optional<double> timeout = std::nullopt);

// Reads the values the tool wrote back: only resources matching `produce` that
// the run's schema knows. Sets each that has a value through `state`, then
// merges the file's store into the run's store. Errors: "error loading
// resources from state file: <cause>", a refused set unchanged, "error
// occurred while updating resources from state file: <cause>".
Error deSerializeState(const std::vector<std::string>& produce, State& state,
                       const std::string& json_file);

// Reads `json_file` as an adapter file and offers each listed adapter to the
// run with the status "loaded", in order. Errors: the file's, an adapter
// record's (AdapterFromConfig), the AddAdapter error, or "an adapter named %s
// already exists. Adapter name must be unique" (later records are not read).
Error loadAdapters(State& state, const std::string& json_file);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_EXECUTABLE_ADAPTER_H_
