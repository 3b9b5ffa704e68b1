/*
 * Saves a run's values and adapter records as one JSON document, reads such a document back, and
 * carries saved values into another store. Writing encodes the whole document in memory and checks
 * the writer's error before it touches the file. Reading sets up the store's schema before it
 * parses any value, since each value is checked against the resource its path names. Merging
 * changes neither store itself: each write goes through a DataSetter, and the first error it
 * returns ends the merge.
 */
#include "store/state_file.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "base/fs.h"
#include "base/json.h"
#include "base/names.h"

namespace tandor {
namespace {

// The elements of a list value, each as a value of its own.
std::vector<Value> ListElements(const Value& list) {
  // The visitor is compiled once per alternative of the variant, so the type tests are settled at
  // compile time and a value that is no list gives an empty vector.
  return std::visit(
      [](const auto& v) -> std::vector<Value> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ValueList>) {
          return v;
        } else if constexpr (std::is_same_v<V, std::vector<std::string>> ||
                             std::is_same_v<V, std::vector<int64_t>> ||
                             std::is_same_v<V, std::vector<bool>> ||
                             std::is_same_v<V, std::vector<float>>) {
          std::vector<Value> elements;
          elements.reserve(v.size());
          // The cast turns an element of vector<bool>, which may be a proxy object, into a plain
          // bool before a Value is built from it.
          for (const auto& element : v) elements.emplace_back(static_cast<typename V::value_type>(element));
          return elements;
        } else {
          return {};
        }
      },
      list.variant());
}

// A missing member and null both mean no adapters, matching the null that ToFile writes for an
// empty list. One bad record fails the whole read.
Result<std::vector<std::shared_ptr<AdapterConfig>>> AdaptersFromJson(const Value* json) {
  std::vector<std::shared_ptr<AdapterConfig>> adapters;
  if (json == nullptr || json->is_none()) return adapters;
  const auto* records = json->get_if<ValueList>();
  if (records == nullptr) return Error("the \"adapters\" of a state file must be a JSON array");
  for (const Value& record : *records) {
    Result<std::shared_ptr<AdapterConfig>> adapter = AdapterConfig::FromJson(record);
    if (!adapter.ok()) return adapter.error();
    adapters.push_back(std::move(adapter).value());
  }
  return adapters;
}

// The "config" of `adapter` as the state file writes it. A default adapter
// whose "set.key" names a sensitive resource of `data` keeps its constant out
// of the file, like the resource's own value in "data": every "value" member
// of that "set" is left out (the record reads back; the adapter only fails if
// it is ever run again).
std::optional<Value> ConfigToWrite(const AdapterConfig& adapter, const Storage& data) {
  const std::optional<Value>& config = adapter.GetConfig();
  if (!config || ToLowerText(adapter.GetType()) != "default") return config;
  const Value* set = FindMember(*config, "set");
  const Value* key = set == nullptr ? nullptr : FindMember(*set, "key");
  if (key == nullptr || !key->is<std::string>()) return config;
  // A key that names no resource of the store leaves the config as it is, since there is no
  // sensitive mark to go by.
  Result<const Resource*> resource = data.GetResource(key->as<std::string>());
  if (!resource.ok() || !resource.value()->is_sensitive) return config;
  ValueObject members = config->as<ValueObject>();
  for (size_t i = 0; i < members.size(); ++i) {
    // `members` is a copy in the same order, so index i names the same member in both. Comparing
    // addresses in the original finds exactly the member FindMember chose, however its name is
    // spelled.
    if (&config->as<ValueObject>()[i].second != set) continue;
    ValueObject& set_members = members[i].second.as<ValueObject>();
    std::erase_if(set_members,
                  [](const auto& member) { return ToLowerText(member.first) == "value"; });
  }
  return Value(std::move(members));
}

}  // namespace

Error StateFile::ToFile(TemporaryPaths& temporary, const std::string& path) const {
  JsonWriter writer(2);
  writer.BeginObject();
  writer.Key("data");
  // The state file outlives the run and is read by scripts: secrets stay out.
  if (Error e = data.WriteDataObject(writer, Storage::SensitiveValues::kOmit)) return e;
  writer.Key("adapters");
  if (adapters.empty()) {
    writer.Null();
  } else {
    writer.BeginArray();
    for (const auto& adapter : adapters) {
      adapter->WriteJson(writer, ConfigToWrite(*adapter, data));
    }
    writer.EndArray();
  }
  writer.EndObject();
  // Has to come before the write: after an encoding error the text is incomplete, and the old file
  // must stay.
  if (writer.error()) return writer.error();
  return WriteFileAtomic(temporary, path, writer.str() + "\n", kValuesFileMode);
}

Result<StateFile> StateFromFile(const std::string& path, const Storage* existing_store,
                                const std::string& working_dir,
                                std::vector<std::string>* unknown_names) {
  // This loads the saved schema of `working_dir`, so a bad schema file fails the read even when
  // the state file is fine.
  Result<Storage> fresh = Storage::NewStorage(working_dir);
  if (!fresh.ok()) return fresh.error();
  StateFile state{std::move(fresh).value(), {}};
  if (existing_store != nullptr) state.data.CopyResourcesWithoutValues(*existing_store);

  Result<Value> json = ReadJsonFile(path);
  if (!json.ok()) return json.error();
  if (!json.value().is<ValueObject>()) return Error("a state file must hold a JSON object");

  // A missing or null "data" leaves the store without values.
  if (const Value* data = FindMember(json.value(), "data"); data != nullptr && !data->is_none()) {
    if (Error e = state.data.ReadDataObject(*data, unknown_names)) return e;
  }
  auto adapters = AdaptersFromJson(FindMember(json.value(), "adapters"));
  if (!adapters.ok()) return adapters.error();
  state.adapters = std::move(adapters).value();
  return state;
}

Error Storage::MergeStorage(const Storage& current, const Storage& from_state_file,
                            DataSetter& state) {
  for (const auto& [key, saved] : from_state_file.resources_) {
    // The walk is over the saved store, so resources that only `current` holds are never visited.
    const auto found = current.resources_.find(key);
    if (found == current.resources_.end()) {
      if (Error e = state.Set(key, saved->value)) return e;
      continue;
    }
    const Resource& now = *found->second;
    // No conversion is tried between types: a saved int 3 does not fill an unset string.
    if (now.type != saved->type) continue;
    // Lists are not joined: one that already has elements stays whole. Emptiness is tested once,
    // before the first append, so all saved elements follow even when the setter writes to
    // `current` itself.
    if (now.value.is_list() && now.value.list_size() == 0 && saved->value.list_size() > 0) {
      for (const Value& element : ListElements(saved->value)) {
        if (Error e = state.Append(key, element)) return e;
      }
    } else if (now.value.is_none() && !saved->value.is_none()) {
      if (Error e = state.Set(key, saved->value)) return e;
    }
  }
  return Error();
}

}  // namespace tandor
