#include "adapters/executable_adapter.h"

#include <utility>

#include "adapters/config_json.h"
#include "adapters/executor_config.h"
#include "adapters/tool_result_cache.h"
#include "adapters/tool_run.h"

namespace tandor {
namespace {

Result<ConfigValues> DecodeConfigValues(AdapterConfig& conf) {
  ConfigReader reader(conf.GetConfig(), conf.GetName());
  ConfigValues v;
  Error e = reader.CheckObject();
  if (!e) e = reader.ReadStringList("command", &v.Command);
  if (!e) e = reader.ReadStringList("optional", &v.Optional);
  if (!e) e = reader.ReadStringList("require", &v.Require);
  if (!e) e = reader.ReadStringList("produce", &v.Produce);
  // Accepted and checked, not kept: nothing reads them, and the record is
  // written back with its "config" as it was read.
  if (!e) e = reader.ReadStringList("conditions", nullptr);
  if (!e) e = reader.CheckObjectMember("success");
  if (!e) e = reader.CheckObjectMember("failure");
  if (!e) e = reader.ReadPositiveSeconds("timeout", &v.Timeout);
  std::vector<std::string> unknown_in_cache;
  if (!e) e = ReadCacheConfig(reader, &v.Cache, &unknown_in_cache);
  if (!e) e = ReadExecutor(reader, &v.Executor);
  if (e) return e;
  std::vector<std::string> unknown = reader.UnknownMembers();
  unknown.insert(unknown.end(), unknown_in_cache.begin(), unknown_in_cache.end());
  conf.SetUnknownConfigMembers(std::move(unknown));
  return v;
}

}  // namespace

ConfiguredExecutableAdapter::ConfiguredExecutableAdapter(std::shared_ptr<AdapterConfig> conf,
                                                         ConfigValues values)
    : AdapterBase(std::move(conf)), values_(std::move(values)) {}

std::vector<std::string> ConfiguredExecutableAdapter::Consumes() const {
  std::vector<std::string> names = values_.Optional;
  names.insert(names.end(), values_.Require.begin(), values_.Require.end());
  return names;
}

std::vector<std::string> ConfiguredExecutableAdapter::Produces() const { return values_.Produce; }

Error ConfiguredExecutableAdapter::Execute(State& state) {
  // The input files of a cached run are hashed while the adapter waits for
  // the values it requires (an adapter that requires none waits for
  // nothing).
  const bool waits = !values_.Require.empty() || !values_.Optional.empty();
  const uint64_t prefetch =
      values_.Cache && waits ? ToolResultCache::Prefetch(*values_.Cache, state) : 0;
  // A cached run needs to know what the adapter produces before it runs:
  // read with the inputs, in the same trip to the manager.
  Result<Storage> produced = Storage();
  Result<Storage> inputs =
      state.LoadData(values_.Require, values_.Optional, values_.Cache ? &produced : nullptr);
  if (!inputs.ok()) {
    return inputs.error().Wrap("error occurred when loading required resources");
  }
  ToolRun run{values_.Command, values_.Produce, values_.Timeout, /*adds_adapters=*/true,
              /*cache=*/std::nullopt, values_.Executor};
  if (values_.Cache) run.cache = CachedToolRun{GetType(), &*values_.Cache, &produced, prefetch};
  return RunTool(run, GetName(), inputs.value(), state);
}

Result<std::shared_ptr<Adapter>> registerFunc(std::shared_ptr<AdapterConfig> conf) {
  Result<ConfigValues> values = DecodeConfigValues(*conf);
  if (!values.ok()) return values.error();
  return std::shared_ptr<Adapter>(
      std::make_shared<ConfiguredExecutableAdapter>(std::move(conf), std::move(values).value()));
}

}  // namespace tandor
