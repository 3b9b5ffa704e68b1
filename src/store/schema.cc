/*
 * Turns JSON into schema entries and back, and settles what a type name means. SchemaMapFromJson
 * hands each member to SchemaFromJson and stops at the first error, so a caller gets a whole map
 * or none. Type names pass through reading and writing as they were spelled; ToResource is the
 * step that runs them through NormalizeTypeName, so code that looks at a freshly read entry must
 * not count on lower case.
 */
#include "store/schema.h"

#include <array>

#include "base/format.h"
#include "base/names.h"
#include "store/resource.h"

namespace tandor {
namespace {

constexpr std::array<std::string_view, 8> kSupportedTypes = {
    "int", "float", "string", "bool", "[]string", "[]int", "[]bool", "[]float"};

// Reads the text member `key` of a schema entry into `out`; absent or null
// leaves it empty.
Error ReadText(const Value& entry, std::string_view key, std::string_view resource,
               std::string* out) {
  const Value* member = FindMember(entry, key);
  if (member == nullptr || member->is_none()) return Error();
  if (const auto* text = member->get_if<std::string>()) {
    *out = *text;
    return Error();
  }
  // Other kinds are refused rather than converted: {"type": 5} ends here.
  return Error(Format("the schema entry for resource %q: %q must be text", resource, key));
}

Result<Schema> SchemaFromJson(const Value& entry, std::string_view resource) {
  if (entry.is_none()) return Error(Format("the schema entry for resource %q is null", resource));
  if (!entry.is<ValueObject>()) {
    return Error(Format("the schema entry for resource %q must be a JSON object", resource));
  }
  Schema schema;
  // An Error tests true when it holds a failure, so these lines return early only then. An
  // unsupported type name is not refused at this point.
  if (Error e = ReadText(entry, "description", resource, &schema.description)) return e;
  if (Error e = ReadText(entry, "type", resource, &schema.type)) return e;
  const Value* sensitive = FindMember(entry, "isSensitive");
  if (sensitive != nullptr && !sensitive->is_none()) {
    if (!sensitive->is<bool>()) {
      return Error(Format("the schema entry for resource %q: \"isSensitive\" must be true or false",
                          resource));
    }
    schema.is_sensitive = sensitive->as<bool>();
  }
  return schema;
}

}  // namespace

Resource Schema::ToResource(std::string_view name_space) const {
  return NewResource(description, std::string(name_space), NormalizeTypeName(type),
                     is_sensitive);
}

bool IsSupportedType(std::string_view type) {
  for (std::string_view supported : kSupportedTypes) {
    if (type == supported) return true;
  }
  return false;
}

std::string NormalizeTypeName(std::string_view type) {
  // "[]String" lowers to "[]string", which is in the table and is returned. "Date" lowers to
  // "date", which is not, so the caller gets "Date" back with its capital.
  std::string lowered = ToLowerText(type);
  return IsSupportedType(lowered) ? lowered : std::string(type);
}

// The comparison is exact: "[]Int" falls through to no value, so pass a normalised name.
Value CreationValue(std::string_view type) {
  if (type == "[]string") return Value(std::vector<std::string>{});
  if (type == "[]int") return Value(std::vector<int64_t>{});
  if (type == "[]bool") return Value(std::vector<bool>{});
  if (type == "[]float") return Value(std::vector<float>{});
  return Value();
}

Result<SchemaMap> SchemaMapFromJson(const Value& json) {
  if (json.is_none()) return SchemaMap{};
  const auto* members = json.get_if<ValueObject>();
  if (members == nullptr) return Error("the schema must be a JSON object");
  SchemaMap schema_map;
  // A later member of the same name replaces an earlier one.
  for (const auto* member : SortedMembers(*members)) {
    Result<Schema> entry = SchemaFromJson(member->second, member->first);
    if (!entry.ok()) return entry.error();
    schema_map[member->first] = std::move(entry).value();
  }
  return schema_map;
}

void WriteSchemaMap(JsonWriter& writer, const SchemaMap& schema_map) {
  writer.BeginObject();
  for (const auto& [name, entry] : schema_map) {
    writer.Key(name);
    writer.BeginObject();
    if (!entry.description.empty()) {
      writer.Key("description");
      writer.String(entry.description);
    }
    if (!entry.type.empty()) {
      writer.Key("type");
      writer.String(entry.type);
    }
    // Leaving out false loses nothing, because SchemaFromJson keeps the default false when the
    // member is absent.
    if (entry.is_sensitive) {
      writer.Key("isSensitive");
      writer.Bool(true);
    }
    writer.EndObject();
  }
  writer.EndObject();
}

}  // namespace tandor
