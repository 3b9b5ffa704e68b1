/*
 * Gives typed access to the members of one adapter's configuration, with errors that name the
 * adapter. CheckObject comes first; the typed readers then go through Find, which notes each key
 * asked for, and UnknownMembers compares those notes with the members present. It must therefore
 * come after the last read, or keys not yet read would be listed as unknown.
 */
#include "adapters/config_json.h"

#include <utility>

#include "base/format.h"
#include "base/json.h"

namespace tandor {

// The configuration is held by reference, so it must outlive the reader; the name and prefix are
// the reader's own copies.
ConfigReader::ConfigReader(const std::optional<Value>& config, std::string_view adapter_name,
                           std::string key_prefix)
    : config_(config), adapter_name_(adapter_name), key_prefix_(std::move(key_prefix)) {}

Error ConfigReader::Fail(std::string_view detail) const {
  return Error(Format("configuration of adapter %q: %s", adapter_name_, detail));
}

Error ConfigReader::FailMember(std::string_view key, std::string_view what) const {
  return Fail(Format("%q must be %s", key_prefix_ + std::string(key), what));
}

Error ConfigReader::CheckObject() const {
  if (!config_.has_value()) return Fail("no \"config\" given");
  if (config_->is_none() || config_->is<ValueObject>()) return Error();
  return Fail("\"config\" must be a JSON object");
}

const Value* ConfigReader::Find(std::string_view key) const {
  // Noted before the lookup, so a key whose member is null still counts as known.
  asked_.emplace_back(key);
  if (!config_.has_value()) return nullptr;
  const Value* member = FindMember(*config_, key);
  if (member == nullptr || member->is_none()) return nullptr;
  return member;
}

std::vector<std::string> ConfigReader::UnknownMembers() const {
  std::vector<std::string> unknown;
  if (config_.has_value()) {
    const std::vector<std::string_view> keys(asked_.begin(), asked_.end());
    unknown = UnmatchedMembers(*config_, keys);
  }
  unknown.insert(unknown.end(), added_unknown_.begin(), added_unknown_.end());
  return unknown;
}

// key_prefix_ is not added here, so the name must come with its full path.
void ConfigReader::AddUnknown(std::string name) const { added_unknown_.push_back(std::move(name)); }

Error ConfigReader::ReadString(std::string_view key, std::string* out) const {
  const Value* member = Find(key);
  if (member == nullptr) return Error();
  const std::string* text = member->get_if<std::string>();
  if (text == nullptr) return FailMember(key, "a string");
  *out = *text;
  return Error();
}

Error ConfigReader::ReadStringList(std::string_view key, std::vector<std::string>* out) const {
  const Value* member = Find(key);
  if (member == nullptr) return Error();
  const ValueList* list = member->get_if<ValueList>();
  if (list == nullptr) return FailMember(key, "a list of strings");
  // Gathered apart so that ["a", 1] fails without touching the caller's list; a list that passes
  // replaces the old contents.
  std::vector<std::string> items;
  for (const Value& item : *list) {
    const std::string* text = item.get_if<std::string>();
    if (text == nullptr) return FailMember(key, "a list of strings");
    items.push_back(*text);
  }
  if (out != nullptr) *out = std::move(items);
  return Error();
}

Error ConfigReader::CheckObjectMember(std::string_view key) const {
  const Value* member = Find(key);
  if (member == nullptr || member->is<ValueObject>()) return Error();
  return FailMember(key, "a JSON object");
}

Error ConfigReader::ReadPositiveSeconds(std::string_view key, std::optional<double>* out) const {
  const Value* member = Find(key);
  if (member == nullptr) return Error();
  const Float64* number = member->get_if<Float64>();
  // Written as a negated > so that NaN, for which > is false, is refused along with 0 and -1.
  if (number == nullptr || !(number->value > 0)) {
    return FailMember(key, "a positive number of seconds");
  }
  *out = number->value;
  return Error();
}

}  // namespace tandor
