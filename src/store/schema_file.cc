/*
 * Reads, checks, writes and merges the resource schema saved under a working directory. Loading
 * goes from the file's text through ParseModel to a version check and a limit on names that aren't
 * built in; EncodeModel produces the JSON form that ParseModel reads. MergeSavedSchema then
 * combines a loaded map with the run's own, and the run's entries win.
 */
#include "store/schema_file.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/fs.h"
#include "base/names.h"
#include "base/json.h"
#include "store/storage.h"

namespace tandor {

// Checks only the shape; comparing the version with the supported one is left to the caller. A
// missing or null "version" leaves the model's initial one.
Result<Model> ParseModel(std::string_view text) {
  Result<Value> json = ParseJson(text);
  if (!json.ok()) return json.error();
  if (!json.value().is<ValueObject>()) return Error("a schema file must hold a JSON object");
  Model model;
  if (const Value* version = FindMember(json.value(), "version");
      version != nullptr && !version->is_none()) {
    if (!version->is<std::string>()) return Error("the \"version\" of a schema file must be text");
    model.version = version->as<std::string>();
  }
  // Null needs no test here, as SchemaMapFromJson turns it into an empty map.
  if (const Value* schema = FindMember(json.value(), "schema")) {
    Result<SchemaMap> schema_map = SchemaMapFromJson(*schema);
    if (!schema_map.ok()) return schema_map.error();
    model.schema = std::move(schema_map).value();
  }
  return model;
}

std::string EncodeModel(const Model& model) {
  JsonWriter writer;
  writer.BeginObject();
  writer.Key("version");
  writer.String(model.version);
  writer.Key("schema");
  WriteSchemaMap(writer, model.schema);
  writer.EndObject();
  return writer.str();
}

// The keys of `run` must already be folded, because saved names are folded before the lookup.
// `replaced` is overwritten with the folded names whose saved entry differs from the run's, sorted
// and without duplicates. Types are compared normalised, so "Int" against "int" is no difference.
SchemaMap MergeSavedSchema(const SchemaMap& run, const SchemaMap& saved,
                           std::vector<std::string>& replaced) {
  SchemaMap merged = run;
  std::set<std::string> differing;
  for (const auto& [name, entry] : saved) {
    std::string folded = FoldName(name);
    const auto held = run.find(folded);
    if (held == run.end()) {
      // When two saved names fold to the same new name, emplace keeps the first in byte order.
      merged.emplace(std::move(folded), entry);
    } else if (held->second.description != entry.description ||
               NormalizeTypeName(held->second.type) != NormalizeTypeName(entry.type) ||
               held->second.is_sensitive != entry.is_sensitive) {
      differing.insert(std::move(folded));
    }
  }
  replaced.assign(differing.begin(), differing.end());
  return merged;
}

std::string GetSchemaFilePath(std::string_view cwd) {
  return JoinPath(JoinPath(cwd, ".tandor"), "schema.json");
}

Result<SchemaMap> validateAndGetSchemaFromSchemaFile(const std::string& working_dir) {
  const std::string path = GetSchemaFilePath(working_dir);
  // Every run reads this file, whatever it was asked to do, and nothing on the
  // command line names it: the errors say which file is broken. A missing or
  // unreadable file starts the run from the built-in schema; a FIFO or a
  // device there is refused rather than waited on.
  Result<std::string> text = ReadFile(path);
  // Must come before the general failure test below, which would turn this error into an empty
  // schema.
  if (!text.ok() && text.error().Is(ErrorKind::kNotRegularFile)) {
    return text.error().Wrap("unable to read the saved schema file " + path);
  }
  // An empty file counts as a missing one and never reaches the parser.
  if (!text.ok() || text.value().empty()) return SchemaMap{};
  Result<Model> model = ParseModel(text.value());
  if (!model.ok()) return model.error().Wrap("unable to read the saved schema file " + path);
  if (model.value().version != kSchemaVersion) {
    return Error(Format(
        "the schema version in schema file is different than the current version '%s' supported",
        kSchemaVersion));
  }
  // A reference into `model`, so the counting has to finish before the return moves the map out.
  const SchemaMap& schema = model.value().schema;
  // Names are folded just for this test; the returned map keeps them as written. Exactly
  // kMaxDynamicResources such names still pass.
  const auto dynamic = static_cast<size_t>(std::count_if(
      schema.begin(), schema.end(),
      [](const auto& entry) { return !IsBuiltinName(FoldName(entry.first)); }));
  if (dynamic > kMaxDynamicResources) {
    return Error(Format("limit error: the maximum number of dynamic resources allowed is %d",
                        kMaxDynamicResources));
  }
  return std::move(model).value().schema;
}

}  // namespace tandor
