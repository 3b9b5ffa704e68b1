#include "adapters/config_json.h"

#include "base/format.h"
#include "base/json.h"

namespace tandor {

ConfigReader::ConfigReader(const std::optional<Value>& config, std::string_view adapter_name)
    : config_(config), adapter_name_(adapter_name) {}

Error ConfigReader::Fail(std::string_view detail) const {
  return Error(Format("configuration of adapter %q: %s", adapter_name_, detail));
}

Error ConfigReader::CheckObject() const {
  if (!config_.has_value()) return Fail("no \"config\" given");
  if (config_->is_none() || config_->is<ValueObject>()) return Error();
  return Fail("\"config\" must be a JSON object");
}

const Value* ConfigReader::Find(std::string_view key) const {
  asked_.emplace_back(key);
  if (!config_.has_value()) return nullptr;
  const Value* member = FindMember(*config_, key);
  if (member == nullptr || member->is_none()) return nullptr;
  return member;
}

std::vector<std::string> ConfigReader::UnknownMembers() const {
  if (!config_.has_value()) return {};
  const std::vector<std::string_view> keys(asked_.begin(), asked_.end());
  return UnmatchedMembers(*config_, keys);
}

Error ConfigReader::ReadString(std::string_view key, std::string* out) const {
  const Value* member = Find(key);
  if (member == nullptr) return Error();
  const std::string* text = member->get_if<std::string>();
  if (text == nullptr) return Fail(Format("%q must be a string", key));
  *out = *text;
  return Error();
}

Error ConfigReader::ReadStringList(std::string_view key, std::vector<std::string>* out) const {
  const Value* member = Find(key);
  if (member == nullptr) return Error();
  const ValueList* list = member->get_if<ValueList>();
  if (list == nullptr) return Fail(Format("%q must be a list of strings", key));
  std::vector<std::string> items;
  for (const Value& item : *list) {
    const std::string* text = item.get_if<std::string>();
    if (text == nullptr) return Fail(Format("%q must be a list of strings", key));
    items.push_back(*text);
  }
  if (out != nullptr) *out = std::move(items);
  return Error();
}

Error ConfigReader::CheckObjectMember(std::string_view key) const {
  const Value* member = Find(key);
  if (member == nullptr || member->is<ValueObject>()) return Error();
  return Fail(Format("%q must be a JSON object", key));
}

Error ConfigReader::ReadPositiveSeconds(std::string_view key, std::optional<double>* out) const {
  const Value* member = Find(key);
  if (member == nullptr) return Error();
  const Float64* number = member->get_if<Float64>();
  if (number == nullptr || !(number->value > 0)) {
    return Fail(Format("%q must be a positive number of seconds", key));
  }
  *out = number->value;
  return Error();
}

}  // namespace tandor
