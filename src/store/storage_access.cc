// Reading and writing values of a store by name and by wildcard pattern.

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/names.h"
#include "base/utf8.h"
#include "store/convert.h"
#include "store/storage.h"

namespace tandor {
namespace {

// Adds `element` to the typed list `list` when it is of the list's element
// kind; false otherwise.
bool AppendElement(Value& list, const Value& element) {
  // The list and the element must both fit one branch. When `list` holds no list at all, no branch
  // applies and the result is false; Append relies on that for resources of a single value.
  const std::string_view list_type = TypeText(list);
  if (list_type == kTypeIntList && element.is<int64_t>()) {
    list.as<std::vector<int64_t>>().push_back(element.as<int64_t>());
  } else if (list_type == kTypeBoolList && element.is<bool>()) {
    list.as<std::vector<bool>>().push_back(element.as<bool>());
  } else if (list_type == kTypeStringList && element.is<std::string>()) {
    list.as<std::vector<std::string>>().push_back(element.as<std::string>());
  } else if (list_type == kTypeFloat32List && element.is<float>()) {
    list.as<std::vector<float>>().push_back(element.as<float>());
  } else {
    return false;
  }
  return true;
}

// True when every text in `value` (a text, the elements of a list, the
// members of an object) is valid UTF-8.
bool TextIsValidUtf8(const Value& value) {
  if (const auto* text = value.get_if<std::string>()) return IsValidUtf8(*text);
  if (const auto* texts = value.get_if<std::vector<std::string>>()) {
    return std::all_of(texts->begin(), texts->end(),
                       [](const std::string& text) { return IsValidUtf8(text); });
  }
  if (const auto* list = value.get_if<ValueList>()) {
    return std::all_of(list->begin(), list->end(), TextIsValidUtf8);
  }
  if (const auto* object = value.get_if<ValueObject>()) {
    return std::all_of(object->begin(), object->end(), [](const auto& member) {
      return IsValidUtf8(member.first) && TextIsValidUtf8(member.second);
    });
  }
  return true;
}

}  // namespace

// The name is folded on every lookup, so "App_Port" and "app.port" reach the same record. The
// method is const yet gives a mutable record, because a const unique_ptr does not make its target
// const; the const GetResource adds the const again.
Resource* Storage::Find(std::string_view name) const {
  const auto it = resources_.find(FoldName(name));
  return it == resources_.end() ? nullptr : it->second.get();
}

Result<Value> Storage::Get(std::string_view name) const {
  const Resource* resource = Find(name);
  if (resource == nullptr) return NotFoundError(name);
  // Keeps a resource that exists but has no value apart from an unknown name, so callers can tell
  // the two by error kind.
  if (resource->value.is_none()) return NotInitializedError(name);
  return resource->value;
}

Result<Resource*> Storage::GetResource(std::string_view name) {
  Resource* resource = Find(name);
  if (resource == nullptr) return NotFoundError(name);
  return resource;
}

Result<const Resource*> Storage::GetResource(std::string_view name) const {
  const Resource* resource = Find(name);
  if (resource == nullptr) return NotFoundError(name);
  return resource;
}

Result<std::string> Storage::GetResourceType(std::string_view name) const {
  const Resource* resource = Find(name);
  if (resource == nullptr) return NotFoundError(name);
  return resource->type;
}

Result<bool> Storage::IsSensitive(std::string_view name) const {
  const Resource* resource = Find(name);
  if (resource == nullptr) return NotFoundError(name);
  return resource->is_sensitive;
}

Error Storage::Set(std::string_view name, Value value) {
  if (value.is_none()) return Error();
  Resource* resource = Find(name);
  if (resource == nullptr) return NotFoundError(name);
  // A tool gets its values in a JSON file, which holds UTF-8 only: it would
  // be given an altered secret, and its printing of that form would not be
  // masked. Values read from JSON are UTF-8 already; raw text (an argument,
  // an environment variable) is refused here, where it comes in.
  if (resource->is_sensitive && !TextIsValidUtf8(value)) {
    return Error(Format(
        "the value for the sensitive resource '%s' is not valid UTF-8 text, which a tool's data "
        "exchange file cannot carry unaltered",
        name));
  }
  if (TypeText(value) == resource->type) {
    resource->value = std::move(value);
    return Error();
  }
  Result<Value> converted = Convert(value, resource->type);
  if (!converted.ok()) {
    return Error(Format(
        "the type of the supplied value '%s' do not match with the type '%s' associated with the "
        "resource '%s'",
        TypeText(value), resource->type, name));
  }
  resource->value = std::move(converted).value();
  return Error();
}

// Works on a copy: Get returns the list, the element is added to it, and Set writes it back. A
// refused element therefore leaves the stored list untouched, at the price of copying the whole
// list on each call.
Error Storage::Append(std::string_view key, const Value& val) {
  Result<Value> current = Get(key);
  if (!current.ok()) return current.error();
  Value list = std::move(current).value();
  if (!AppendElement(list, val)) return Error(Format("appending wrong type to '%s'", key));
  return Set(key, std::move(list));
}

std::vector<std::string> Storage::GetWildCardPatternMatches(std::string_view pattern) const {
  // A plain name matches the one resource of its folded name, if any: found
  // without a walk over the store, which every adapter's read-back asks for.
  if (pattern.find('*') == std::string_view::npos) {
    auto found = resources_.find(FoldName(pattern));
    if (found == resources_.end()) return {};
    return {found->second->name_space};
  }
  std::string dotted(pattern);
  std::replace(dotted.begin(), dotted.end(), '_', '.');
  const std::vector<std::string_view> wanted = Segments(dotted);
  std::vector<std::string> matches;
  for (const auto& [folded, resource] : resources_) {
    const std::vector<std::string_view> segments = Segments(folded);
    if (segments.size() != wanted.size()) continue;
    bool match = true;
    for (size_t i = 0; match && i < segments.size(); ++i) {
      match = wanted[i] == "*" || EqualFold(wanted[i], segments[i]);
    }
    if (match) matches.push_back(resource->name_space);
  }
  return matches;
}

}  // namespace tandor
