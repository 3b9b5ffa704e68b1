#ifndef TANDOR_STORE_SCHEMA_FILE_H_
#define TANDOR_STORE_SCHEMA_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/value.h"
#include "store/schema.h"

namespace tandor {

// The one version of the schema file format.
inline constexpr std::string_view kSchemaVersion = "0.0.1";

// The content of the saved schema file and of model files: {"version": ...,
// "schema": {name: entry}}.
struct Model {
  std::string version;
  SchemaMap schema;
};

// Reads a Model from JSON text (the first JSON value of `text`). Members are
// matched leniently; a missing or null "schema" gives an empty map; a null
// schema entry is refused (SchemaMapFromJson). Text that is not JSON, or not
// an object of that shape, fails with the reader's error.
Result<Model> ParseModel(std::string_view text);

// The compact JSON form the saved schema file is written in (no indentation,
// no line end): "version", then "schema" with its entries sorted by name and in
// each entry "description", "type" and "isSensitive", each left out when empty
// or false.
std::string EncodeModel(const Model& model);

// The schema `run` of a run that ends, with the entries of `saved` (the saved
// schema file as it is now, which other runs in the folder may have written
// since this one read it) that `run` lacks, under their folded names. Where
// both hold a name with other attributes, `run`'s entry stands and the name
// is listed in `replaced` (once, sorted).
SchemaMap MergeSavedSchema(const SchemaMap& run, const SchemaMap& saved,
                           std::vector<std::string>& replaced);

// The saved schema file of a working directory: <cwd>/.tandor/schema.json.
std::string GetSchemaFilePath(std::string_view cwd);

// The schema map saved by an earlier run in `working_dir`. A file that cannot
// be read (a missing one, for instance) or is empty gives an empty map. Fails
// with "unable to read the saved schema file <path>: " and the reason when the
// file is not valid JSON of the schema file's shape, with "the schema version in schema file is
// different than the current version '0.0.1' supported", or, when the file
// holds more than kMaxDynamicResources dynamic entries (entries of built-in
// names do not count), with "limit error: the maximum number of dynamic
// resources allowed is 2048".
Result<SchemaMap> validateAndGetSchemaFromSchemaFile(const std::string& working_dir);

}  // namespace tandor

#endif  // TANDOR_STORE_SCHEMA_FILE_H_
