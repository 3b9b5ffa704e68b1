#ifndef TANDOR_ADAPTERS_CONFIG_JSON_H_
#define TANDOR_ADAPTERS_CONFIG_JSON_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace tandor {

// Reading the "config" value of an adapter record into an adapter type's own
// configuration. Members are found leniently (exact name first, then ignoring
// letter case); an absent member or JSON null leaves the field as it is; other
// members are ignored. Errors name the adapter and the member.
class ConfigReader {
 public:
  // `config` is the record's "config" value as read (nullopt: the record had
  // none), or an object inside it; `adapter_name` is used in error texts,
  // which name each member with `key_prefix` in front ("executor.").
  ConfigReader(const std::optional<Value>& config, std::string_view adapter_name,
               std::string key_prefix = "");

  // The configuration must be present and be an object (JSON null counts as an
  // empty object). Call first; the readers below assume it passed.
  Error CheckObject() const;

  Error ReadString(std::string_view key, std::string* out) const;
  // With `out` null the member is checked and not kept.
  Error ReadStringList(std::string_view key, std::vector<std::string>* out) const;
  // The member, when present, must be a JSON object; it is not kept.
  Error CheckObjectMember(std::string_view key) const;
  // A number of seconds greater than zero.
  Error ReadPositiveSeconds(std::string_view key, std::optional<double>* out) const;
  // The member's value; nullptr when it is absent or JSON null.
  const Value* Find(std::string_view key) const;

  // The members of the configuration that match none of the keys this reader
  // was asked for so far (see UnmatchedMembers), in document order, and then
  // those that AddUnknown added: once the type has read all of its keys, the
  // members it ignores.
  std::vector<std::string> UnknownMembers() const;
  // Counts `name` (a member of an object inside the configuration, named
  // with its path, "executor.cpu") among the unknown members.
  void AddUnknown(std::string name) const;

  const std::string& adapter_name() const { return adapter_name_; }

  // "configuration of adapter %q: %s" with `detail`.
  Error Fail(std::string_view detail) const;
  // "configuration of adapter %q: %q must be %s" with the member's name.
  Error FailMember(std::string_view key, std::string_view what) const;

 private:
  const std::optional<Value>& config_;
  std::string adapter_name_;
  mutable std::vector<std::string> asked_;  // the keys asked for
  mutable std::vector<std::string> added_unknown_;
  std::string key_prefix_;
};

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_CONFIG_JSON_H_
