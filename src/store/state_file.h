#ifndef TANDOR_STORE_STATE_FILE_H_
#define TANDOR_STORE_STATE_FILE_H_

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/temporary_paths.h"
#include "store/adapter_config.h"
#include "store/schema_file.h"
#include "store/storage.h"

namespace tandor {

// What a run leaves behind: the values of its store and the records of its
// adapters. JSON: {"data": <resource data object>, "adapters": [records] or
// null when there are none}.
struct StateFile {
  Storage data;
  std::vector<std::shared_ptr<AdapterConfig>> adapters;

  // Writes the state file indented by two blanks plus a line end, replacing
  // the file atomically (a new file is readable and writable by its owner
  // only; a replaced file keeps its mode; a device such as /dev/stdout is
  // written in place). An encoding failure (a float NaN) returns the error and
  // leaves an existing file as it was.
  Error ToFile(TemporaryPaths& temporary, const std::string& path) const;
};

// Reads a state file into a fresh store made by Storage::NewStorage for
// `working_dir`. When `existing_store` is given, a value-less copy of each of
// its resources replaces what the fresh store holds under that name first, so
// values are checked against the run's schema. Only the first JSON value of
// the file is read; members other than "data" and "adapters" are ignored; a
// missing or null "data" gives a store without values. Fails with the error of
// NewStorage, of reading the file, of the JSON reader (an empty file too), of
// the resource data object reader, or of an adapter record. With
// `unknown_names`, the folded paths of the values of "data" that name no
// resource of that schema (they are left out) are appended to it, in document
// order.
Result<StateFile> StateFromFile(const std::string& path, const Storage* existing_store,
                                const std::string& working_dir,
                                std::vector<std::string>* unknown_names = nullptr);

}  // namespace tandor

#endif  // TANDOR_STORE_STATE_FILE_H_
