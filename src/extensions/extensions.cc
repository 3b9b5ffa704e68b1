#include "extensions/extensions.h"

#include <memory>

#include "adapters/adapter_holder.h"
#include "adapters/registry.h"
#include "base/format.h"
#include "extensions/extension_dir.h"

namespace tandor {

Error LoadExtensions(ExtensionManager& manager, const ExtensionPlatform& platform) {
  Result<std::string> dir = GetExtensionDir(platform);
  if (!dir.ok()) return dir.error();
  if (dir.value().empty()) return Error();
  if (Error err = UpdatePath({dir.value()}, platform)) return err;
  Result<std::vector<std::string>> files = FilesThatEndWith(dir.value(), ".json");
  if (!files.ok()) return files.error();
  for (const std::string& file : files.value()) {
    ExtensionFileResult result = doProcessJsonFile(manager, file);
    for (const std::string& warning : result.warnings) manager.LogWarning(warning);
    if (result.error) return result.error;
  }
  return Error();
}

ExtensionFileResult doProcessJsonFile(ExtensionManager& manager, const std::string& json_file) {
  ExtensionFileResult result;
  Result<std::unique_ptr<ExtensionReader>> reader = GetExtensionReader(json_file);
  if (!reader.ok()) {
    result.error = reader.error();
    return result;
  }
  if (Error err = manager.ExtendState(reader.value()->GetSchema())) {
    result.error = err;
    return result;
  }
  for (const std::shared_ptr<AdapterConfig>& record : reader.value()->GetAdapters()) {
    Result<std::shared_ptr<Adapter>> adapter = AdapterFromConfig(record);
    if (!adapter.ok()) {
      result.error = adapter.error();
      return result;
    }
    adapter.value()->SetStatus(std::string(kStatusLoaded));
    AddAdapterResult added = manager.AddAdapter(adapter.value());
    if (added.error) {
      result.error = added.error;
      return result;
    }
    if (!added.accepted) {
      result.warnings.push_back(
          Format("an adapter named %s already exists. Adapter name must be unique",
                 adapter.value()->GetName()));
    }
  }
  return result;
}

}  // namespace tandor
