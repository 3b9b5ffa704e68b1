#ifndef TANDOR_ADAPTERS_ADAPTER_HOLDER_H_
#define TANDOR_ADAPTERS_ADAPTER_HOLDER_H_

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/value.h"
#include "store/adapter_config.h"
#include "store/schema.h"

namespace tandor {

// What an extension file brings: adapter records and schema entries.
class ExtensionReader {
 public:
  virtual ~ExtensionReader() = default;
  virtual const std::vector<std::shared_ptr<AdapterConfig>>& GetAdapters() const = 0;
  virtual const SchemaMap& GetSchema() const = 0;
};

// The adapter file format: one JSON object whose member "adapters" holds an
// array of adapter records and whose member "schema" holds schema entries.
// Other members are ignored (a data exchange file carries resources beside
// them); member names are matched leniently (exact first, then ignoring case).
struct AdapterHolder : ExtensionReader {
  std::vector<std::shared_ptr<AdapterConfig>> Adapters;
  SchemaMap Schema;

  const std::vector<std::shared_ptr<AdapterConfig>>& GetAdapters() const override {
    return Adapters;
  }
  const SchemaMap& GetSchema() const override { return Schema; }

  // Reads the first JSON value of the file into the holder; text after that
  // value is never looked at. A member present in the file replaces the
  // holder's field (JSON null empties it); an absent one leaves it. Fails,
  // unchanged, with the open or read error, the JSON reader's error, or the
  // error of a record or schema entry; a top level that is not an object (an
  // array, the form of the adapters option) fails too.
  Error Load(const std::string& json_file);

  // Reads the holder from a JSON value, as Load does from a file's first value.
  Error FromJson(const Value& json);
};

// The adapter file `json_file` as an ExtensionReader, or Load's error.
Result<std::unique_ptr<ExtensionReader>> GetExtensionReader(const std::string& json_file);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_ADAPTER_HOLDER_H_
