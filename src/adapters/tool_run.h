#ifndef TANDOR_ADAPTERS_TOOL_RUN_H_
#define TANDOR_ADAPTERS_TOOL_RUN_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/cache_config.h"
#include "base/error.h"
#include "base/result.h"
#include "base/temporary_paths.h"
#include "base/value.h"
#include "manager/state.h"
#include "process/start_plan.h"
#include "process/tool_executor.h"
#include "store/storage.h"

namespace tandor {

// How an adapter's tool run is cached.
struct CachedToolRun {
  std::string adapter_type;  // part of the key
  const CacheConfig* config = nullptr;
  // An empty store of the resources the adapter produces, read with its
  // inputs (State::LoadData): whether one is sensitive, and what a recorded
  // result's data file is read into.
  Result<Storage>* produced = nullptr;
  // The hashing of its input files begun while it waited for its inputs
  // (ToolResultCache::Prefetch), if any.
  uint64_t prefetch = 0;
};

// What one run of an external tool does for an adapter.
struct ToolRun {
  // The program and its first arguments; the data exchange file's path is
  // appended as the last argument.
  std::vector<std::string> command;
  // Names or patterns of the resources read back from the file.
  std::vector<std::string> produce;
  // Seconds after which the tool is stopped, when given.
  std::optional<double> timeout;
  // Whether the adapters the tool lists under "adapters" join the run.
  bool adds_adapters = false;
  // When given, a recorded result is used instead of running the tool while
  // nothing it depends on changed, and a successful run is recorded.
  std::optional<CachedToolRun> cache;
  // Where the tool runs; none: the run's default (TANDOR_EXECUTOR).
  std::optional<ToolExecutor> executor;
};

// Runs the tool of `run` for the adapter `adapter_name` on `inputs`, started
// as the plan of its executor says (PlanToolStart): takes a slot of the
// plan, writes the data exchange file "data.json" in a new private folder
// (serializeState, in the plan's exchange root), runs the tool (execCommand,
// the text values of sensitive inputs masked in its output), reads the file
// back once (ReadExchangeFile with the plan's patience,
// State::StorageFromJson) and sets what it produced (deSerializeState) and,
// when asked, offers the adapters it added (loadAdapters) from that one
// reading. The folder is removed before it returns, whatever the outcome. The
// tool's start is recorded as a ToolStarted event (for a Slurm job, at the
// grant of its resources, with its job id and queue wait).
// Errors: serializeState's unchanged; the first read-back failure, the
// file's own wrapped as "error loading resources from state file: <cause>";
// when the tool itself failed, its error, wrapped with the text of the
// read-back failure when there is one.
Error RunTool(const ToolRun& run, const std::string& adapter_name, const Storage& inputs,
              State& state);

// Writes `storage` as the data exchange file "data.json" (resource data object,
// two-blank indentation) in a new folder "tempDir*" of the system's temporary
// folder, or of `exchange_root` when given (made, with its missing parents,
// only the user can reach them), and returns the file's path. Errors: "error
// while creating temporary directory : <cause>", "error occurred when
// encoding state to file: <cause>" (the folder is removed again then). The
// folder is listed in `temporary` from its making until it is removed.
Result<std::string> serializeState(TemporaryPaths& temporary, const Storage& storage,
                                   const std::string& exchange_root = "");

// Runs `adapter_cmd` followed by `json_file` (the program looked up in PATH,
// the process's working directory and environment, no standard input),
// through the command line of `plan`, whose error sink reads the error
// stream first and whose Outcome gives the result. Both
// output streams are copied as they come into the log files of
// CreateStdLogFiles (header: the command line joined by blanks, then a newline;
// folder ".tandor/<adapter_name>" of the run's working folder); each non-empty
// line of the output becomes an OUTPUT event as soon as it is complete. Memory
// does not grow with the output: only the unfinished line and the end of the
// error stream are held. Errors: the log files' error (the tool is not
// started); the tool's failure ("exit status N", "signal: ...", the start
// failure, "timed out after N s" when it ran past `timeout` seconds), wrapped
// with its error stream when that is not empty (only its last 64 KiB, after
// "...", when it is longer). When the tool left something running that held
// its streams past the output grace, both log files end with a note that the
// output was cut. Each of `secrets` (line by line) is replaced with "***"
// wherever the output carries it: in the events, the log files and the error.
Error execCommand(const std::vector<std::string>& adapter_cmd, const std::string& adapter_name,
                  const std::string& json_file, State& state, StartPlan& plan,
                  std::optional<double> timeout = std::nullopt,
                  const std::vector<std::string>& secrets = {});

// Takes the values the tool wrote back from `file_store`, the file as
// State::StorageFromJson read it (only resources matching `produce` that the
// run's schema knows). Sets each that has a value through `state`, then
// merges the file's store into the run's store. Errors: a refused set
// unchanged, "error occurred while updating resources from state file:
// <cause>".
Error deSerializeState(const std::vector<std::string>& produce, State& state,
                       const Storage& file_store);

// Reads `document`, the data exchange file's JSON, as an adapter file and
// offers each listed adapter to the run with the status "loaded", in order.
// Errors: the document's shape, an adapter record's (AdapterFromConfig), the
// AddAdapter error, or "an adapter named %s already exists. Adapter name must
// be unique" (later records are not read).
Error loadAdapters(State& state, const Value& document);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_TOOL_RUN_H_
