/*
 * Supplies one resource, either by setting a constant or by running a command that computes it.
 * defaultAdapterRegister decodes the configuration, validates it and hands it to the adapter. From
 * then on an empty Set.Key selects command mode, and Produces and Execute apply the same test, so
 * the resource announced is the one worked on.
 */
#include "adapters/default_adapter.h"

#include <utility>

#include "adapters/config_json.h"
#include "adapters/executor_config.h"
#include "adapters/tool_run.h"
#include "base/json.h"

namespace tandor {
namespace {

Error ReadSetConfig(const ConfigReader& reader, DefaultConfig::SetConfig* out) {
  const Value* set = reader.Find("set");
  if (set == nullptr) return Error();
  if (!set->is<ValueObject>()) return reader.Fail("\"set\" must be a JSON object");
  // A null key is treated as an absent one: Key stays empty and the adapter falls to command mode,
  // where Target is needed.
  if (const Value* key = FindMember(*set, "key"); key != nullptr && !key->is_none()) {
    const std::string* text = key->get_if<std::string>();
    if (text == nullptr) return reader.Fail("\"set.key\" must be a string");
    out->Key = *text;
  }
  // A null value is accepted here and refused only when ExecuteSet runs.
  if (const Value* value = FindMember(*set, "value")) out->Value = *value;
  return Error();
}

Result<DefaultConfig> DecodeDefaultConfig(AdapterConfig& conf) {
  ConfigReader reader(conf.GetConfig(), conf.GetName());
  DefaultConfig d;
  // Each step runs only while e is empty, so the first error in this order is the one returned.
  Error e = reader.CheckObject();
  if (!e) e = ReadSetConfig(reader, &d.Set);
  if (!e) e = reader.ReadStringList("command", &d.Command);
  if (!e) e = reader.ReadStringList("optional", &d.Optional);
  if (!e) e = reader.ReadString("target", &d.Target);
  if (!e) e = reader.ReadPositiveSeconds("timeout", &d.Timeout);
  if (!e) e = ReadExecutor(reader, &d.Executor);
  if (e) return e;
  conf.SetUnknownConfigMembers(reader.UnknownMembers());
  return d;
}

}  // namespace

DefaultAdapter::DefaultAdapter(std::shared_ptr<AdapterConfig> conf, DefaultConfig config)
    : AdapterBase(std::move(conf)), config_(std::move(config)) {}

std::vector<std::string> DefaultAdapter::Consumes() const { return config_.Optional; }

std::vector<std::string> DefaultAdapter::Produces() const {
  // With set.key "a" and target "b" this gives "a" alone, and Execute does not run the command.
  return {config_.Set.Key.empty() ? config_.Target : config_.Set.Key};
}

Error DefaultAdapter::Execute(State& state) {
  return config_.Set.Key.empty() ? ExecuteCommand(state) : ExecuteSet(state);
}

Error DefaultAdapter::ExecuteSet(State& state) {
  if (config_.Set.Value.is_none()) {
    return Error("default Adapter set.value field cannot be empty or null");
  }
  return state.Set(config_.Set.Key, config_.Set.Value);
}

Error DefaultAdapter::ExecuteCommand(State& state) {
  Result<Storage> inputs = state.LoadData({}, config_.Optional);
  if (!inputs.ok()) return inputs.error().Wrap("error occurred while loading resources");
  ToolRun run{config_.Command, {config_.Target}, config_.Timeout, /*adds_adapters=*/false,
              /*cache=*/std::nullopt, config_.Executor};
  return RunTool(run, GetName(), inputs.value(), state);
}

Error doValidation(const DefaultConfig& d) {
  if (d.Set.Key.empty() && d.Target.empty()) {
    return Error("'set.key' or 'target' field must be provided for default adapters");
  }
  // Produces returns this name as it stands, so it has to be one resource; patterns remain allowed
  // in Optional.
  if (d.Set.Key.find('*') != std::string::npos || d.Target.find('*') != std::string::npos) {
    return Error(
        "wildcard characters (*) are not allowed in 'set.key' and 'target' fields of default "
        "adapters");
  }
  return Error();
}

Result<std::shared_ptr<Adapter>> defaultAdapterRegister(std::shared_ptr<AdapterConfig> conf) {
  // Decoding also stores the unknown members on conf, so it is done before conf is moved into the
  // adapter.
  Result<DefaultConfig> config = DecodeDefaultConfig(*conf);
  if (!config.ok()) return config.error();
  if (Error e = doValidation(config.value())) return e;
  return std::shared_ptr<Adapter>(
      std::make_shared<DefaultAdapter>(std::move(conf), std::move(config).value()));
}

}  // namespace tandor
