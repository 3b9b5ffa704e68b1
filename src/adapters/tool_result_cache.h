#ifndef TANDOR_ADAPTERS_TOOL_RESULT_CACHE_H_
#define TANDOR_ADAPTERS_TOOL_RESULT_CACHE_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "adapters/cache_config.h"
#include "base/value.h"
#include "cache/cache_key.h"
#include "cache/file_fingerprints.h"
#include "cache/record_store.h"
#include "cache/tool_cache.h"
#include "manager/state.h"
#include "store/storage.h"

namespace tandor {

// The cache's part in one tool run of an adapter that declares "cache". The
// key holds the adapter's type, every argument of its command, the content
// of the program the command starts, each resource of the data exchange
// file (a sensitive one as an HMAC under the cache's secret), the set of
// input files with each one's content and executable bit, the declared
// environment variables (as HMACs: any of them may be a secret), the produce
// list, the output patterns and the timeout.
class ToolResultCache {
 public:
  struct Run {
    std::string adapter;       // the adapter's name
    std::string adapter_type;  // its type
    const std::vector<std::string>& command;
    const std::vector<std::string>& produce;
    std::optional<double> timeout;
    const CacheConfig& config;
    uint64_t prefetch = 0;  // the job of Prefetch, if any
  };

  // Starts hashing the input files of `config` ahead (ToolCache::Prefetch),
  // for an adapter that is about to wait for the values it requires; the
  // job for Run::prefetch.
  static uint64_t Prefetch(const CacheConfig& config, State& state);

  // The key of this run. `produced`: an empty store of the resources the
  // adapter produces (State::LoadData), or why it could not be made. nullopt
  // when the run does not use the cache: it is off; its folder cannot be
  // used (a WARNING, once per run); the adapter produces a sensitive
  // resource, whose value would have to be stored; or an input or the schema
  // of what it produces cannot be read (a WARNING each).
  static std::optional<ToolResultCache> Prepare(const Run& run, const Storage& inputs,
                                                Result<Storage> produced, State& state);

  // The data file recorded by an earlier run of this key, with the outputs
  // restored where they are missing or differ: a hit, told by an INFO event
  // "Up to date: ..." naming the time of that run. nullopt for a miss, told
  // by an INFO event "Running: <what differs from the last recorded run>",
  // after a WARNING when the record or a stored output is damaged.
  std::optional<Value> Reuse(State& state);
  // The data file of a hit, `document`, read into a store of the resources
  // the adapter produces, as the read-back of a tool's own file reads it,
  // with the schema Prepare was given (which spares the manager a request).
  // Once per hit.
  Result<Storage> ReadRecorded(const Value& document);

  // Records the run that has just succeeded, which started at `started` and
  // left the data file `json_file`: its data file without the values of the
  // sensitive inputs, and its outputs. Not recorded, with a WARNING, when an
  // input changed while the tool ran, when the file still holds a sensitive
  // value, or when the cache cannot be written.
  void Record(const std::string& json_file, std::chrono::system_clock::time_point started,
              State& state);

 private:
  ToolResultCache(ToolCache& cache, const RecordStore& store, const Run& run,
                  const std::string& working_dir);

  // The parts of the key that do not come from files or values.
  void AddCommandParts(const Run& run);
  void AddValueParts(const Storage& inputs);
  Error AddFileParts(const Run& run);
  // Restores the recorded outputs; false (after saying why) when one cannot
  // be restored.
  bool RestoreOutputs(const CacheRecord& record, State& state);
  // `document` without the members of the sensitive inputs, as text; empty
  // when a sensitive value still shows in it.
  std::string RecordableData(Value document) const;
  bool InputsUnchanged(State& state) const;

  ToolCache* cache_;  // the run's (Runtime::tool_cache)
  const RecordStore* store_;
  std::string adapter_;
  std::string working_dir_;
  std::vector<std::string> output_patterns_;
  Storage produced_;  // empty, with the schema of what the adapter produces
  CacheKey key_;
  std::string digest_;
  std::vector<std::string> input_paths_;
  std::vector<FileStat> input_stats_;
  std::vector<std::string> sensitive_names_;  // folded names of sensitive inputs
  std::vector<std::string> secret_texts_;     // their text values
};

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_TOOL_RESULT_CACHE_H_
