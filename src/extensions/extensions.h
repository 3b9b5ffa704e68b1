#ifndef TANDOR_EXTENSIONS_EXTENSIONS_H_
#define TANDOR_EXTENSIONS_EXTENSIONS_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "extensions/extension_manager.h"
#include "extensions/extension_platform.h"

namespace tandor {

// Loads the extension files of the extensions folder (see GetExtensionDir)
// into the run: puts the folder in front of PATH, so that adapters find the
// tools stored there (as an absolute path, which stays right for a tool that
// changes folder; one named relative to the working folder is joined to it),
// then processes each file whose name ends in ".json"
// (ignoring case) in name order with doProcessJsonFile, recording its warnings
// through `manager`. The first file that fails ends the loading with its
// error; what earlier files (and earlier records of the failing file) added
// stays. Without an extensions folder nothing is loaded and PATH is unchanged.
Error LoadExtensions(ExtensionManager& manager,
                     const ExtensionPlatform& platform = ExtensionPlatform::Real());

// What processing one extension file gave.
struct ExtensionFileResult {
  // "an adapter named <name> already exists. Adapter name must be unique",
  // one per record whose name was taken, in record order.
  std::vector<std::string> warnings;
  Error error;
};

// Reads one extension file (the adapter file format: "schema" and
// "adapters"), adds its schema entries with ExtendState, then makes each
// adapter record an adapter, sets it "loaded" and offers it with AddAdapter.
// A record whose name is taken gives a warning and loading goes on; any other
// failure ends the file with its error.
ExtensionFileResult doProcessJsonFile(ExtensionManager& manager, const std::string& json_file);

}  // namespace tandor

#endif  // TANDOR_EXTENSIONS_EXTENSIONS_H_
