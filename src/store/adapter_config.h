#ifndef TANDOR_STORE_ADAPTER_CONFIG_H_
#define TANDOR_STORE_ADAPTER_CONFIG_H_

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/value.h"
#include "store/schema.h"

namespace tandor {

// The configuration record every adapter carries. It is always held by
// std::shared_ptr: the adapter made from it keeps that very record, so a status
// set through the adapter is the record's status, and the state file writes the
// same records.
//
// Only the status changes while adapters run, from several tasks (the
// adapter's own, the manager loop, the front end); it is guarded by the
// record's lock, and the manager changes it only in named steps that check
// the status they start from (ReplaceStatus). The other fields are filled when the record is made or read
// and only read afterwards, so they take no lock.
class AdapterConfig {
 public:
  AdapterConfig() = default;
  AdapterConfig(std::string name, std::string type, std::string stage = "",
                std::string status = "");
  AdapterConfig(const AdapterConfig&) = delete;
  AdapterConfig& operator=(const AdapterConfig&) = delete;

  // Reads one adapter record from a JSON value read by ParseJson. Members are
  // matched leniently (FindMember: exact name first, then ignoring case);
  // missing members and JSON null leave fields empty, other members are
  // ignored (and listed, see GetUnknownMembers). "model" is read with SchemaMapFromJson; "config" may hold any
  // value and is kept exactly as read (document order, number literals). A
  // "status" of an adapter in progress ("running", "waiting", "initializing")
  // reads as "failed": the run that wrote the record has ended without
  // finishing it. "queued" stays: such an adapter runs in the next stage run,
  // whatever its stage. A record that is not an object, or a "name", "type",
  // "stage" or "status" that is not text, fails.
  static Result<std::shared_ptr<AdapterConfig>> FromJson(const Value& json);

  // Writes the record as a JSON object: "name", "type", "stage" and "status"
  // always (read under the lock), then "model" when it has entries and
  // "config" when present, written verbatim.
  void WriteJson(JsonWriter& writer) const;
  // The same with `config` written in place of the record's own.
  void WriteJson(JsonWriter& writer, const std::optional<Value>& config) const;

  const std::string& GetName() const { return name_; }
  const std::string& GetType() const { return type_; }
  const std::string& GetStage() const { return stage_; }
  const SchemaMap& GetModel() const { return model_; }
  // The "config" value as read; nullopt when the record had none. A record
  // whose "config" was JSON null holds a Value without value (written back as
  // null).
  const std::optional<Value>& GetConfig() const { return config_; }

  // The members of the record, and of its "config", that no key of the
  // record or of its adapter type matches (letter case ignored), as written,
  // in document order. Reading ignores them; they are kept so that a loader
  // can name them (a misspelt key would otherwise go unnoticed). The config
  // members are set by the type's initializer, which alone knows its keys.
  const std::vector<std::string>& GetUnknownMembers() const { return unknown_members_; }
  const std::vector<std::string>& GetUnknownConfigMembers() const {
    return unknown_config_members_;
  }

  // No lock: only for records not yet handed to the manager.
  void SetUnknownConfigMembers(std::vector<std::string> members) {
    unknown_config_members_ = std::move(members);
  }
  void SetStage(std::string stage) { stage_ = std::move(stage); }
  void SetModel(SchemaMap model) { model_ = std::move(model); }
  void SetConfig(std::optional<Value> config) { config_ = std::move(config); }

  std::string GetStatus() const;
  void SetStatus(std::string status);
  // Writes `status` only when the current status is one of `from` (any, when
  // `from` is empty), reading and writing under one hold of the lock; returns
  // whether it wrote.
  bool ReplaceStatus(std::span<const std::string_view> from, std::string_view status);

  // ["name" "type" "status"], the status read under the lock.
  std::string String() const;

 private:
  std::string name_;
  std::string type_;
  std::string stage_;
  SchemaMap model_;
  std::optional<Value> config_;
  std::vector<std::string> unknown_members_;
  std::vector<std::string> unknown_config_members_;

  mutable Mutex mu_;
  std::string status_ GUARDED_BY(mu_);
};

}  // namespace tandor

#endif  // TANDOR_STORE_ADAPTER_CONFIG_H_
