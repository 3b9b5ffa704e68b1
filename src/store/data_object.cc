// The resource data object: a store's values nested by the segments of their
// names, the "data" of the state file and the whole data exchange file.

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/format.h"
#include "base/names.h"
#include "store/convert.h"
#include "store/storage.h"

namespace tandor {
namespace {

// One member of the object being written: a group of members, or a value.
struct Node {
  std::map<std::string, std::unique_ptr<Node>> children;  // a group's members
  const Value* value = nullptr;  // a value; then `children` is unused
  Value pruned;                  // an object value without its empty objects
};

// `object` without the members whose values are objects without members,
// innermost first.
ValueObject WithoutEmptyObjects(const ValueObject& object) {
  ValueObject kept;
  for (const auto& [name, member] : object) {
    if (const auto* inner = member.get_if<ValueObject>()) {
      ValueObject pruned = WithoutEmptyObjects(*inner);
      if (!pruned.empty()) kept.emplace_back(name, Value(std::move(pruned)));
    } else {
      kept.emplace_back(name, member);
    }
  }
  return kept;
}

// Places `resource` in the tree at the path of its name as written ("_" and
// "." both delimit). A path step through a member that holds a value stays at
// the current group.
void Place(Node& root, const Resource& resource) {
  if (resource.value.is_list() && resource.value.list_size() == 0) return;
  std::string dotted = resource.name_space;
  std::replace(dotted.begin(), dotted.end(), '_', '.');
  const size_t last_dot = dotted.rfind('.');
  if (last_dot == std::string::npos) return;
  Node* group = &root;
  size_t start = 0;
  while (start <= last_dot) {
    const size_t dot = dotted.find('.', start);
    std::unique_ptr<Node>& child = group->children[dotted.substr(start, dot - start)];
    if (child == nullptr) child = std::make_unique<Node>();
    if (child->value == nullptr) group = child.get();
    start = dot + 1;
  }
  auto leaf = std::make_unique<Node>();
  if (const auto* object = resource.value.get_if<ValueObject>()) {
    leaf->pruned = Value(WithoutEmptyObjects(*object));
    leaf->value = &leaf->pruned;
  } else {
    leaf->value = &resource.value;
  }
  group->children[dotted.substr(last_dot + 1)] = std::move(leaf);
}

// True when the node writes nothing: a group without members that write
// something, or an object value without members.
bool IsEmpty(const Node& node) {
  if (node.value != nullptr) {
    const auto* object = node.value->get_if<ValueObject>();
    return object != nullptr && object->empty();
  }
  return std::all_of(node.children.begin(), node.children.end(),
                     [](const auto& child) { return IsEmpty(*child.second); });
}

void WriteNode(JsonWriter& writer, const Node& node) {
  if (node.value != nullptr) {
    writer.Write(*node.value);
    return;
  }
  writer.BeginObject();
  for (const auto& [name, child] : node.children) {
    if (IsEmpty(*child)) continue;
    writer.Key(name);
    WriteNode(writer, *child);
  }
  writer.EndObject();
}

// The members of `object` in document order, leaving out each member that a
// later one of the same name replaces.
std::vector<const ValueObject::value_type*> EffectiveMembers(const ValueObject& object) {
  std::vector<const ValueObject::value_type*> members;
  std::unordered_set<std::string_view> seen;
  for (auto it = object.rbegin(); it != object.rend(); ++it) {
    if (seen.insert(it->first).second) members.push_back(&*it);
  }
  std::reverse(members.begin(), members.end());
  return members;
}

}  // namespace

Error Storage::WriteDataObject(JsonWriter& writer, SensitiveValues sensitive) const {
  Node root;
  for (const auto& entry : resources_) {
    const Resource& resource = *entry.second;
    if (resource.is_sensitive && sensitive == SensitiveValues::kOmit) continue;
    if (!resource.value.is_none()) Place(root, resource);
  }
  WriteNode(writer, root);
  return writer.error();
}

Result<std::string> Storage::MarshalJSON() const {
  JsonWriter writer;
  if (Error e = WriteDataObject(writer)) return e;
  return writer.str();
}

Error Storage::UnmarshalJSON(std::string_view data) {
  Result<Value> json = ParseJson(data);
  if (!json.ok()) return json.error();
  return ReadDataObject(json.value());
}

Error Storage::ReadDataObject(const Value& data, std::vector<std::string>* unknown) {
  const auto* top = data.get_if<ValueObject>();
  if (top == nullptr) {
    return Error(Format("the resource data must be a JSON object, not %s", TypeText(data)));
  }
  for (const auto* member : EffectiveMembers(*top)) {
    // A top-level member never names a resource (names have two segments).
    if (const auto* group = member->second.get_if<ValueObject>()) {
      if (Error e = DeserializeEach(*group, FoldName(member->first), unknown)) return e;
    } else if (unknown != nullptr && !member->second.is_none()) {
      unknown->push_back(FoldName(member->first));
    }
  }
  return Error();
}

Error Storage::DeserializeEach(const ValueObject& items, const std::string& path,
                               std::vector<std::string>* unknown) {
  for (const auto* member : EffectiveMembers(items)) {
    const std::string member_path = path + "." + FoldName(member->first);
    const auto found = resources_.find(member_path);
    Resource* resource = found == resources_.end() ? nullptr : found->second.get();
    const Value& value = member->second;
    if (const auto* group = value.get_if<ValueObject>()) {
      // An object at a resource's full path is that resource's value.
      if (resource != nullptr) {
        resource->value = value;
      } else if (Error e = DeserializeEach(*group, member_path, unknown)) {
        return e;
      }
    } else if (value.is_none()) {
      continue;
    } else if (resource != nullptr) {
      if (Error e = CheckAndAssign(value, member_path, *resource)) return e;
    } else if (unknown != nullptr) {
      unknown->push_back(member_path);
    }
  }
  return Error();
}

Error Storage::CheckAndAssign(const Value& value, const std::string& path, Resource& resource) {
  if (TypeText(value) == resource.type) {
    resource.value = value;
    return Error();
  }
  Result<Value> converted = Convert(value, resource.type);
  if (!converted.ok()) {
    return Error(Format(
        "the type of the value '%s' in state file do not match with the type '%s' associated "
        "with the resource '%s'",
        TypeText(value), resource.type, path));
  }
  resource.value = std::move(converted).value();
  return Error();
}

}  // namespace tandor
