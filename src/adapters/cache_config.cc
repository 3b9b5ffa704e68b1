/*
 * Turns the optional "cache" object of an adapter's configuration into a CacheConfig. The three
 * lists are read into a local value first, then the path patterns and variable names are checked,
 * and only a value that passed all of this replaces the caller's. A failure therefore leaves both
 * the result and the list of unknown members untouched.
 */
#include "adapters/cache_config.h"

#include "base/format.h"
#include "base/json.h"
#include "cache/path_patterns.h"

namespace tandor {
namespace {

constexpr std::string_view kMember = "cache";

// The list `key` of the "cache" object, as strings.
Error ReadList(const ConfigReader& reader, const Value& cache, std::string_view key,
               std::vector<std::string>* out) {
  // Looked up directly and not through reader.Find, which would note the key as asked for at the
  // top level and so keep a misplaced top-level "inputs" out of the unknown members.
  const Value* member = FindMember(cache, key);
  if (member == nullptr || member->is_none()) return Error();
  const ValueList* list = member->get_if<ValueList>();
  Error not_strings = reader.Fail(Format("\"cache\": %q must be a list of strings", key));
  if (list == nullptr) return not_strings;
  for (const Value& item : *list) {
    const std::string* text = item.get_if<std::string>();
    if (text == nullptr) return not_strings;
    out->push_back(*text);
  }
  return Error();
}

Error CheckPatterns(const ConfigReader& reader, std::string_view key,
                    const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (Error e = CheckPathPattern(pattern)) {
      return reader.Fail(Format("\"cache\": %q: %s", key, e.message()));
    }
  }
  return Error();
}

}  // namespace

Error ReadCacheConfig(const ConfigReader& reader, std::optional<CacheConfig>* out,
                      std::vector<std::string>* unknown) {
  const Value* cache = reader.Find(kMember);
  if (cache == nullptr) return Error();
  if (!cache->is<ValueObject>()) return reader.Fail("\"cache\" must be a JSON object");
  const Value* inputs = FindMember(*cache, "inputs");
  // A null "inputs" counts as missing, while [] passes; "outputs" and "env" may be left out and
  // stay empty.
  if (inputs == nullptr || inputs->is_none()) {
    return reader.Fail("\"cache\" must list its \"inputs\" (an empty list when there are none)");
  }
  CacheConfig config;
  if (Error e = ReadList(reader, *cache, "inputs", &config.inputs)) return e;
  if (Error e = ReadList(reader, *cache, "outputs", &config.outputs)) return e;
  if (Error e = ReadList(reader, *cache, "env", &config.env)) return e;
  if (Error e = CheckPatterns(reader, "inputs", config.inputs)) return e;
  if (Error e = CheckPatterns(reader, "outputs", config.outputs)) return e;
  for (const std::string& name : config.env) {
    if (name.empty() || name.find('=') != std::string::npos) {
      return reader.Fail(Format("\"cache\": %q is not the name of a variable", name));
    }
  }
  // Must name each key read above, or a valid one would be reported as unknown; a member "size" is
  // added as "cache.size".
  constexpr std::string_view kKeys[] = {"inputs", "outputs", "env"};
  for (const std::string& member : UnmatchedMembers(*cache, kKeys)) {
    unknown->push_back("cache." + member);
  }
  *out = std::move(config);
  return Error();
}

}  // namespace tandor
