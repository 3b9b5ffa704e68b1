// Building a store: the built-in schema, adding schema entries and the
// namespace rules every entry must pass.

#include "store/storage.h"

#include <algorithm>

#include "base/format.h"
#include "base/names.h"
#include "store/schema_file.h"

namespace tandor {
namespace {

// Compared with the size of the folded name, counted in bytes; the limit is inclusive, so 1024
// bytes pass and 1025 fail.
constexpr size_t kMaxNameBytes = 1024;
constexpr size_t kMaxDescriptionBytes = 2048;

// Calls `visit(prefix)` for each proper dot-prefix of `folded`, shortest first:
// "a" and "a.b" for "a.b.c".
template <typename Visit>
void ForEachProperPrefix(std::string_view folded, Visit visit) {
  // The text after the last dot is never visited, so a name without a dot gives no call at all.
  // Each prefix is a view into `folded`: a visitor that keeps one must copy it, as the callers
  // below do.
  for (size_t dot = folded.find('.'); dot != std::string_view::npos;
       dot = folded.find('.', dot + 1)) {
    visit(folded.substr(0, dot));
  }
}

// Runs of ASCII letters and digits joined by single dots.
bool IsWellFormedName(std::string_view folded) {
  // Tells whether the segment being read has a character yet. A dot met while it is false means a
  // leading dot or two dots in a row.
  bool segment_has_char = false;
  for (const char c : folded) {
    if (c == '.') {
      if (!segment_has_char) return false;
      segment_has_char = false;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      segment_has_char = true;
    } else {
      return false;
    }
  }
  // False here means that the name is empty or ends in a dot, the two cases the loop itself lets
  // through.
  return segment_has_char;
}

// Types are compared after normalising the schema's spelling, so "INT" agrees with a held "int".
// Description and sensitivity must match exactly.
bool SameAttributes(const Resource& resource, const Schema& schema) {
  return resource.type == NormalizeTypeName(schema.type) &&
         resource.description == schema.description &&
         resource.is_sensitive == schema.is_sensitive;
}

}  // namespace

const SchemaMap& BuiltinSchema() {
  // Built once on first use and deliberately never deleted, so the returned reference stays usable
  // even while other static objects are being destroyed at exit.
  static const SchemaMap* const kBuiltin = new SchemaMap{
      {std::string(kBreakResource),
       Schema{"Resource that will be used to break the build(non-zero exit code from Velmoran "
              "Tandor)",
              "bool", false}},
  };
  return *kBuiltin;
}

// The lookup is exact: a caller must fold or lower the name first, and which of the two it picks
// decides whether "tandor_break" counts as built-in.
bool IsBuiltinName(std::string_view folded_name) {
  return BuiltinSchema().count(std::string(folded_name)) > 0;
}

Error NotFoundError(std::string_view key) {
  return Error(Format("no resource named %s", key), ErrorKind::kNotFound);
}

Error NotInitializedError(std::string_view key) {
  return Error(Format("no value available for %s", key), ErrorKind::kNotInitialized);
}

Result<Storage> Storage::NewStorage(const std::string& working_dir) {
  Result<SchemaMap> saved = validateAndGetSchemaFromSchemaFile(working_dir);
  if (!saved.ok()) return saved.error();
  // Every spelling of a built-in name ("TANDOR_BREAK") is the built-in
  // resource, so each must agree with it.
  for (const auto& [name, entry] : saved.value()) {
    const auto builtin = BuiltinSchema().find(FoldName(name));
    if (builtin == BuiltinSchema().end()) continue;
    if (entry.description != builtin->second.description ||
        NormalizeTypeName(entry.type) != builtin->second.type ||
        entry.is_sensitive != builtin->second.is_sensitive) {
      return Error(Format("the schema definition for resource %q differs from the default one",
                          name));
    }
  }
  // The built-in entries go first, so that no saved entry spelled another way
  // ("Tandor.Break") can take their place.
  Storage store;
  if (Error e = store.Initialize(BuiltinSchema())) return e;
  if (Error e = store.Initialize(saved.value())) return e;
  return store;
}

Error Storage::Initialize(const SchemaMap& schema_map) {
  for (const auto& [name, entry] : schema_map) {
    std::string folded = FoldName(name);
    if (Error e = ValidateResource(folded, name, entry)) return e;
    if (const Resource* existing = Find(folded)) {
      // Every spelling of a name is the one resource, so an entry under any
      // spelling must agree with it: a second spelling must not be a way to
      // drop the sensitive mark or change the type unnoticed.
      if (!SameAttributes(*existing, entry)) {
        return Error(Format(
            "the resource namespace '%s' has different type/description/isSensitive attribute "
            "value from the original, cannot set it",
            name));
      }
      continue;
    }
    Insert(std::move(folded), entry.ToResource(name));
  }
  return Error();
}

Error Storage::ValidateAndInitializeSchema(const SchemaMap& schema) {
  // An entry the store already holds with the same attributes adds nothing:
  // the saved schema file of the folder holds the model of the last run, and
  // the same model must load again on every run.
  const size_t offered = static_cast<size_t>(
      std::count_if(schema.begin(), schema.end(), [this](const auto& entry) {
        // The count sees the store as it is before the offer, so two spellings of one new name,
        // such as "a_b" and "a.b", count as two.
        const std::string folded = FoldName(entry.first);
        if (IsBuiltinName(folded)) return false;
        const Resource* held = Find(folded);
        // An entry held with other attributes counts although it could not add a resource. In a
        // full store it therefore gets the limit error before Initialize can compare attributes.
        return held == nullptr || !SameAttributes(*held, entry.second);
      }));
  // The limit itself is allowed: 2000 held plus 48 offered makes 2048 and passes, and one more new
  // entry fails.
  if (offered + DynamicResourceCount() > kMaxDynamicResources) {
    return Error(Format("limit error: the maximum number of dynamic resources allowed is %d",
                        kMaxDynamicResources));
  }
  for (const auto& entry : schema) {
    // Lowering keeps "_", so "TANDOR.BREAK" is refused here but "tandor_break" goes on to
    // Initialize, which leaves the built-in resource unchanged.
    if (IsBuiltinName(ToLowerText(entry.first))) {
      return Error(Format(
          "the resource namespace '%s' is already being used internally, please use a different "
          "resource namespace",
          entry.first));
    }
  }
  // Both checks above ran without touching the store, but Initialize can still fail midway, and
  // the entries it added before that stay.
  return Initialize(schema);
}

// Unlike Initialize, this does not compare attributes: offering a held name with another supported
// type or description succeeds and changes nothing.
Error Storage::AddToStorage(std::string_view name_space, const tandor::Schema& schema) {
  std::string folded = FoldName(name_space);
  if (Error e = ValidateResource(folded, name_space, schema)) return e;
  if (Find(folded) == nullptr) Insert(std::move(folded), schema.ToResource(name_space));
  return Error();
}

Error Storage::ValidateResource(const std::string& folded, std::string_view name_space,
                                const tandor::Schema& schema) const {
  // The order of the checks decides the message. "tool" and the empty name stop here for lack of a
  // dot, whereas "." passes and is refused by the form check further down.
  if (folded.find('.') == std::string::npos) {
    return Error(Format(
        "a resource namespace cannot be a single word/character as '%s', it must contain a "
        "minimum of 2 words/characters with '.' or '_' delimiter",
        name_space));
  }
  if (folded.size() > kMaxNameBytes) {
    return Error("maximum limit of resource namespace is limited to 1024 characters");
  }
  if (schema.description.size() > kMaxDescriptionBytes) {
    return Error("maximum limit of resource description is limited to 2048 characters");
  }
  if (!IsWellFormedName(folded)) {
    return Error(Format(
        "invalid resource namespace '%s', delimiters '.' or '_' are not allowed at start or end "
        "and only single delimiter is allowed between a word/character",
        name_space));
  }
  if (!IsSupportedType(NormalizeTypeName(schema.type))) {
    return Error(Format("the type '%s' is not supported for resource namespace '%s'", schema.type,
                        name_space));
  }
  // Offering a held name again is no collision, since CollidingName tests the name against
  // prefixes of held names, and only its proper prefixes against held names. Initialize and
  // AddToStorage rely on this to accept repeats.
  if (std::string other = CollidingName(folded); !other.empty()) {
    return Error(Format(
        "the resource namespace '%s' has a conflict/collision with existing resource namespace "
        "'%s', cannot initialize it",
        name_space, other));
  }
  return Error();
}

// With "x.y.z" held, "x.y" is found in `prefixes_` and gives "x.y.z". With "a.b" held, "a.b.c"
// tries "a", then "a.b", and gives "a.b".
std::string Storage::CollidingName(const std::string& folded) const {
  // `folded` would become the parent of a resource the store holds.
  if (const auto it = prefixes_.find(folded); it != prefixes_.end()) return it->second;
  // A resource the store holds would become the parent of `folded`.
  std::string parent;
  ForEachProperPrefix(folded, [&](std::string_view prefix) {
    // The test for an empty `parent` keeps the first, and so shortest, held prefix.
    if (parent.empty() && resources_.count(std::string(prefix)) > 0) parent = prefix;
  });
  return parent;
}

// Checks no rules; callers do that beforehand. Each prefix keeps the first name recorded for it,
// and since resources are never removed, no prefix entry has to be taken back.
void Storage::Insert(std::string folded, Resource resource) {
  ForEachProperPrefix(folded, [&](std::string_view prefix) {
    prefixes_.try_emplace(std::string(prefix), folded);
  });
  // This must come after the prefixes are recorded, because it moves `folded` away. Assigning over
  // a held key destroys the old record and with it any pointer handed out earlier, which is why
  // Initialize and AddToStorage call Find first.
  resources_[std::move(folded)] = std::make_unique<Resource>(std::move(resource));
}

// Goes straight to Insert, so neither the namespace rules nor the limit on dynamic resources is
// applied here.
void Storage::CopyResourcesWithoutValues(const Storage& other) {
  for (const auto& [folded, resource] : other.resources_) {
    Insert(folded, resource->CloneWithoutValue());
  }
}

// Only the names of `keys` matter; types and values come from this store.
Storage Storage::CopyOf(const Storage& keys) const {
  Storage copy;
  for (const auto& [folded, unused] : keys.resources_) {
    auto found = resources_.find(folded);
    // A key this store lacks is left out, so the copy can be smaller than `keys`, and a merge
    // still sees that resource as absent.
    if (found == resources_.end()) continue;
    Resource record = found->second->CloneWithoutValue();
    record.value = found->second->value;
    copy.Insert(folded, std::move(record));
  }
  return copy;
}

size_t Storage::DynamicResourceCount() const {
  size_t builtin = 0;
  // Counts the built-in entries this store really holds. A default-constructed store has none, so
  // the subtraction below cannot wrap around.
  for (const auto& entry : BuiltinSchema()) builtin += resources_.count(entry.first);
  return resources_.size() - builtin;
}

std::map<std::string, ResourceInfo> Storage::Schema() const {
  std::map<std::string, ResourceInfo> listing;
  for (const auto& [folded, resource] : resources_) {
    listing.emplace(folded, ResourceInfo{folded, resource->type, resource->description});
  }
  return listing;
}

}  // namespace tandor
