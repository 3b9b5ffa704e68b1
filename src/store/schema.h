#ifndef TANDOR_STORE_SCHEMA_H_
#define TANDOR_STORE_SCHEMA_H_

#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "base/value.h"

namespace tandor {

struct Resource;

// One schema entry: what a resource is. JSON keys "description", "type" and
// "isSensitive", each left out when empty or false.
struct Schema {
  std::string description;
  // One of the supported type names; other letter case ("Int", "[]String") is
  // accepted and normalised when the entry is added to a store.
  std::string type;
  // The value is kept out of event messages.
  bool is_sensitive = false;

  // A new resource named `name_space` (as written) with this entry's
  // attributes and the creation value of its type.
  Resource ToResource(std::string_view name_space) const;

  bool operator==(const Schema& other) const = default;
};

// Schema entries keyed by resource name as its author wrote it (not folded).
// Sorted by name, so every walk over a schema map is deterministic.
using SchemaMap = std::map<std::string, Schema>;

// The supported type names: "int", "float", "string", "bool", "[]string",
// "[]int", "[]bool", "[]float".
bool IsSupportedType(std::string_view type);

// The supported type name that `type` spells in any letter case, or `type`
// unchanged when it spells none.
std::string NormalizeTypeName(std::string_view type);

// The value a new resource of `type` starts with: an empty typed list for the
// list types ("[]float" holds 32-bit floats), no value for the others.
Value CreationValue(std::string_view type);

// Reads a schema map from a JSON value read by ParseJson. Members are matched
// leniently (FindMember). No value (JSON null) gives an empty map; any other
// kind than an object fails. An entry that is JSON null is refused with
// "the schema entry for resource %q is null"; an entry that is not an object,
// or a member of the wrong kind, fails with a message naming the resource.
Result<SchemaMap> SchemaMapFromJson(const Value& json);

// Writes `schema_map` as a JSON object: names sorted by bytes, each entry with
// "description", "type" and "isSensitive" in that order, each left out when
// empty or false.
void WriteSchemaMap(JsonWriter& writer, const SchemaMap& schema_map);

}  // namespace tandor

#endif  // TANDOR_STORE_SCHEMA_H_
