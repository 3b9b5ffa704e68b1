#include "store/adapter_config.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/mutex.h"

namespace tandor {
namespace {

// Reads the text member `key` of an adapter record into `out`; absent or null
// leaves it empty.
Error ReadText(const Value& record, std::string_view key, std::string* out) {
  const Value* member = FindMember(record, key);
  if (member == nullptr || member->is_none()) return Error();
  if (!member->is<std::string>()) {
    return Error(Format("the member %q of an adapter record must be text", key));
  }
  *out = member->as<std::string>();
  return Error();
}

// The statuses of an adapter whose run was under way when its record was
// written. A record read from a file belongs to a run that has ended, which
// did not finish that adapter; kept, such a status would count the adapter as
// busy for good. "queued" is not among them: it asks for the adapter to run
// in this run, whatever its stage.
bool WasInProgress(std::string_view status) {
  return status == "running" || status == "waiting" || status == "initializing";
}

// The keys of an adapter record.
constexpr std::string_view kRecordKeys[] = {"name", "type", "stage", "status", "model", "config"};

}  // namespace

AdapterConfig::AdapterConfig(std::string name, std::string type, std::string stage,
                             std::string status)
    : name_(std::move(name)),
      type_(std::move(type)),
      stage_(std::move(stage)),
      status_(std::move(status)) {}

Result<std::shared_ptr<AdapterConfig>> AdapterConfig::FromJson(const Value& json) {
  if (!json.is<ValueObject>()) return Error("an adapter record must be a JSON object");
  auto config = std::make_shared<AdapterConfig>();
  std::string status;
  if (Error e = ReadText(json, "name", &config->name_)) return e;
  if (Error e = ReadText(json, "type", &config->type_)) return e;
  if (Error e = ReadText(json, "stage", &config->stage_)) return e;
  if (Error e = ReadText(json, "status", &status)) return e;
  // A run that ended with the adapter still in progress did not finish it.
  config->SetStatus(WasInProgress(status) ? "failed" : std::move(status));
  if (const Value* model = FindMember(json, "model")) {
    Result<SchemaMap> schema = SchemaMapFromJson(*model);
    if (!schema.ok()) return schema.error();
    config->model_ = std::move(schema).value();
  }
  if (const Value* raw = FindMember(json, "config")) config->config_ = *raw;
  config->unknown_members_ = UnmatchedMembers(json, kRecordKeys);
  return config;
}

void AdapterConfig::WriteJson(JsonWriter& writer) const { WriteJson(writer, config_); }

void AdapterConfig::WriteJson(JsonWriter& writer, const std::optional<Value>& config) const {
  writer.BeginObject();
  writer.Key("name");
  writer.String(name_);
  writer.Key("type");
  writer.String(type_);
  writer.Key("stage");
  writer.String(stage_);
  writer.Key("status");
  writer.String(GetStatus());
  if (!model_.empty()) {
    writer.Key("model");
    WriteSchemaMap(writer, model_);
  }
  if (config) {
    writer.Key("config");
    writer.WriteVerbatim(*config);
  }
  writer.EndObject();
}

std::string AdapterConfig::GetStatus() const {
  MutexLock lock(mu_);
  return status_;
}

void AdapterConfig::SetStatus(std::string status) {
  MutexLock lock(mu_);
  status_ = std::move(status);
}

bool AdapterConfig::ReplaceStatus(std::span<const std::string_view> from,
                                  std::string_view status) {
  MutexLock lock(mu_);
  if (!from.empty() && std::find(from.begin(), from.end(), status_) == from.end()) return false;
  status_ = status;
  return true;
}

std::string AdapterConfig::String() const {
  return Format("[\"%s\" \"%s\" \"%s\"]", name_, type_, GetStatus());
}

}  // namespace tandor
