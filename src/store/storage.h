#ifndef TANDOR_STORE_STORAGE_H_
#define TANDOR_STORE_STORAGE_H_

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "base/value.h"
#include "store/data_setter.h"
#include "store/resource.h"
#include "store/schema.h"

namespace tandor {

// The built-in resource of every store made by NewStorage: a true value breaks
// the build.
inline constexpr std::string_view kBreakResource = "tandor.break";
// The most dynamic resources (those beyond the built-in schema) a run may have.
inline constexpr size_t kMaxDynamicResources = 2048;

// The built-in schema entries, keyed by their (folded) names.
const SchemaMap& BuiltinSchema();
// True when `folded_name` is the name of a built-in entry.
bool IsBuiltinName(std::string_view folded_name);

// "no resource named %s" (kind kNotFound) and "no value available for %s"
// (kind kNotInitialized), for the name exactly as the caller passed it.
Error NotFoundError(std::string_view key);
Error NotInitializedError(std::string_view key);

// One line of the schema listing.
struct ResourceInfo {
  std::string key;  // the folded name
  std::string type;
  std::string description;
};

// The mode of a new file of resource values (a data object or a state
// file): its owner's alone, since values may be secrets.
inline constexpr mode_t kValuesFileMode = 0600;

// The resource store: named, typed values keyed by folded name. It only grows;
// resources are never removed and only their values change.
//
// Ownership: each resource lives in its own heap record owned by the store, so
// the pointer GetResource hands out stays valid (and sees later changes of the
// value) for as long as the store lives, also when the store itself is moved.
//
// Not thread-safe: at most one task may use a store at a time; whoever shares
// it must serialise every access.
class Storage {
 public:
  using ResourceMap = std::map<std::string, std::unique_ptr<Resource>>;

  // An empty store without any resource (private stores, data file readers).
  Storage() = default;
  Storage(Storage&&) = default;
  Storage& operator=(Storage&&) = default;

  // The store of a run: the built-in schema plus the schema saved by an
  // earlier run under `working_dir` (see validateAndGetSchemaFromSchemaFile).
  // Fails, building nothing, when the saved file cannot be read as a schema,
  // when its entry for a built-in name (under any spelling that folds to it)
  // differs from the built-in one
  // ("the schema definition for resource %q differs from the default one"),
  // or when an entry breaks a namespace rule.
  static Result<Storage> NewStorage(const std::string& working_dir);

  // Adds every entry of `schema_map` (in name order). Each name is folded and
  // checked by the namespace rules; a name the store already holds, under any
  // spelling that folds to it, is left unchanged when the entry has the same
  // attributes and fails otherwise ("the resource namespace '%s' has
  // different type/description/isSensitive attribute value from the original,
  // cannot set it"). Stops at the first failure; entries added before it stay.
  Error Initialize(const SchemaMap& schema_map);

  // Initialize for schema maps from outside the program (model files,
  // extension files, adapter models), after two checks that run before
  // anything is added: the offered entries plus the dynamic resources the
  // store holds now may not exceed kMaxDynamicResources (an entry counts
  // unless the store holds it, under its folded name, with the same type,
  // description and sensitivity; built-in names never count), and no name
  // lowered (without "_" replacement) may be a built-in name.
  Error ValidateAndInitializeSchema(const SchemaMap& schema);

  // Adds one entry: the namespace rules apply; a name the store already holds
  // is left unchanged. No limit, no reserved-name check.
  Error AddToStorage(std::string_view name_space, const tandor::Schema& schema);

  // The value of the resource, or NotFoundError / NotInitializedError. A list
  // resource never written gives its empty list.
  Result<Value> Get(std::string_view name) const;
  // The store's own record (see Ownership above), or NotFoundError.
  Result<Resource*> GetResource(std::string_view name);
  Result<const Resource*> GetResource(std::string_view name) const;
  // The resource's type name, or NotFoundError.
  Result<std::string> GetResourceType(std::string_view name) const;
  // Whether the resource is marked sensitive, or NotFoundError.
  Result<bool> IsSensitive(std::string_view name) const;

  // Stores `value`, converting it (Convert) when its type text differs from
  // the resource's type. No value succeeds at once and changes nothing, even
  // for unknown names. Fails with NotFoundError; with "the value for the
  // sensitive resource '%s' is not valid UTF-8 text, which a tool's data
  // exchange file cannot carry unaltered" when a text in the value of a
  // sensitive resource is not valid UTF-8; or with "the type of the supplied
  // value '%s' do not match with the type '%s' associated with the resource
  // '%s'". A refused value leaves the resource's value unchanged.
  Error Set(std::string_view name, Value value);

  // Adds one element to a list resource. The element must already be of the
  // list's element kind (int64, bool, text, float); nothing is converted.
  // Fails with Get's errors or "appending wrong type to '%s'".
  Error Append(std::string_view key, const Value& val);

  // The names as written (Namespace) of the resources whose folded names match
  // `pattern` segment by segment ("_" counts as "."; "*" is exactly one whole
  // segment; case is ignored), in folded-name order.
  std::vector<std::string> GetWildCardPatternMatches(std::string_view pattern) const;

  // The resource data object: values nested by the segments of their names as
  // written, members sorted by bytes, empty lists and resources without value
  // left out. Compact JSON, or the writer's error (a float NaN or infinity).
  Result<std::string> MarshalJSON() const;
  // Writes the resource data object into `writer` (as one value) and returns
  // the writer's error, if any. With kOmit the values of resources marked
  // sensitive are left out, as if they had none: files that outlive the run
  // never hold secrets in the clear.
  enum class SensitiveValues { kInclude, kOmit };
  Error WriteDataObject(JsonWriter& writer,
                        SensitiveValues sensitive = SensitiveValues::kInclude) const;

  // Sets values of resources the store holds from a resource data object.
  // Member names are folded like every lookup; an object found at a
  // resource's full path becomes its value as a whole; other values are
  // checked against the resource's type and converted ("the type of the value
  // '%s' in state file do not match with the type '%s' associated with the
  // resource '%s'"); JSON null leaves the resource unchanged; members that
  // name no resource are ignored. The first failure ends the read; values set
  // before it stay.
  Error UnmarshalJSON(std::string_view data);
  // The same for a JSON value already read; fails unless it is an object.
  // With `unknown`, the folded paths of the values (not null, not a group)
  // that name no resource are appended to it, in document order.
  Error ReadDataObject(const Value& data, std::vector<std::string>* unknown = nullptr);

  // One entry per resource, keyed by folded name, listing this store as it is
  // now.
  std::map<std::string, ResourceInfo> Schema() const;

  // Carries values of a state file's store into the current one, writing only
  // through `state`. For each resource R of `from_state_file` (key K):
  //  - `current` has no K: state.Set(K, R's value), also when it is none;
  //  - types differ (exactly): nothing;
  //  - current value an empty list, R's a non-empty list: state.Append each
  //    element in order;
  //  - current has no value and R has one: state.Set(K, R's value);
  //  - otherwise the current value wins.
  // The first error of `state` ends the merge and is returned unchanged.
  static Error MergeStorage(const Storage& current, const Storage& from_state_file,
                            DataSetter& state);

  // Puts a value-less copy of every resource of `other` into this store under
  // the same key, replacing what this store holds there (a state file read
  // against the run's schema).
  void CopyResourcesWithoutValues(const Storage& other);

  // A copy, values included, of the resources this store holds under the
  // keys that `keys` holds: all that a merge of `keys` into this store reads
  // (see MergeStorage), whatever the size of this store.
  Storage CopyOf(const Storage& keys) const;

  // Dynamic resources the store holds now (those that are not built-in).
  size_t DynamicResourceCount() const;

  const ResourceMap& resources() const { return resources_; }

 private:
  Resource* Find(std::string_view name) const;
  // The namespace rules, in order; the first that fails gives the error.
  Error ValidateResource(const std::string& folded, std::string_view name_space,
                         const tandor::Schema& schema) const;
  // The held name `folded` collides with (one would become the parent of the
  // other), or "" when there is none.
  std::string CollidingName(const std::string& folded) const;
  // Stores `resource` under `folded`, replacing what is there.
  void Insert(std::string folded, Resource resource);
  // Resolves the members of a data object found at `path` (a folded name).
  Error DeserializeEach(const ValueObject& items, const std::string& path,
                        std::vector<std::string>* unknown);
  // Stores `value` in `resource` when its type text is the resource's type,
  // else its conversion; fails with the state file type message.
  static Error CheckAndAssign(const Value& value, const std::string& path, Resource& resource);

  ResourceMap resources_;
  // Every proper dot-prefix of a held folded name ("a" and "a.b" for
  // "a.b.c"), mapped to the first held name that has it: the collision check
  // looks up both directions in logarithmic time.
  std::map<std::string, std::string, std::less<>> prefixes_;
};

}  // namespace tandor

#endif  // TANDOR_STORE_STORAGE_H_
