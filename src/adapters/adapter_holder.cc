/*
 * Turns an adapter file into records and schema entries that callers read through ExtensionReader.
 * Load parses the file and passes its value to FromJson, which hands "adapters" and "schema" to
 * separate decoders; the first error ends the reading. GetExtensionReader gives the holder away as
 * the interface, and only after Load succeeded.
 */
#include "adapters/adapter_holder.h"

#include <utility>

#include "base/fs.h"
#include "base/json.h"

namespace tandor {
namespace {

// JSON null gives an empty list, not an error, so FromJson then clears Adapters. Records keep the
// array's order, and one bad record refuses the whole list.
Result<std::vector<std::shared_ptr<AdapterConfig>>> RecordsFromJson(const Value& json) {
  std::vector<std::shared_ptr<AdapterConfig>> records;
  if (json.is_none()) return records;
  const ValueList* list = json.get_if<ValueList>();
  if (list == nullptr) {
    return Error("cannot read \"adapters\" of an adapter file: an array of adapter records "
                 "is expected");
  }
  for (const Value& item : *list) {
    Result<std::shared_ptr<AdapterConfig>> record = AdapterConfig::FromJson(item);
    if (!record.ok()) return record.error();
    records.push_back(std::move(record).value());
  }
  return records;
}

}  // namespace

Error AdapterHolder::FromJson(const Value& json) {
  // A bare JSON null succeeds and leaves both fields as they were.
  if (json.is_none()) return Error();
  if (!json.is<ValueObject>()) {
    return Error("cannot read an adapter file: the JSON value is not an object");
  }
  if (const Value* adapters = FindMember(json, "adapters")) {
    Result<std::vector<std::shared_ptr<AdapterConfig>>> records = RecordsFromJson(*adapters);
    if (!records.ok()) return records.error();
    Adapters = std::move(records).value();
  }
  if (const Value* schema = FindMember(json, "schema")) {
    Result<SchemaMap> map = SchemaMapFromJson(*schema);
    if (!map.ok()) return map.error();
    Schema = std::move(map).value();
  }
  return Error();
}

Error AdapterHolder::Load(const std::string& json_file) {
  Result<Value> json = ReadJsonFile(json_file);
  if (!json.ok()) return json.error();
  return FromJson(json.value());
}

Result<std::unique_ptr<ExtensionReader>> GetExtensionReader(const std::string& json_file) {
  auto holder = std::make_unique<AdapterHolder>();
  if (Error e = holder->Load(json_file)) return e;
  return std::unique_ptr<ExtensionReader>(std::move(holder));
}

}  // namespace tandor
