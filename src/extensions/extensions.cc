#include "extensions/extensions.h"

#include <memory>

#include "adapters/adapter_holder.h"
#include "adapters/adapter_offer.h"
#include "base/format.h"
#include "base/fs.h"
#include "extensions/extension_dir.h"

namespace tandor {
namespace {

// `path` as an absolute path: one named relative to the working folder is
// joined to it (as written: the folder need not exist).
Result<std::string> AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  Result<std::string> cwd = GetCwd();
  if (!cwd.ok()) return cwd.error();
  return JoinPath(cwd.value(), path);
}

}  // namespace

Error LoadExtensions(ExtensionManager& manager, const ExtensionPlatform& platform) {
  Result<std::string> dir = GetExtensionDir(platform);
  if (!dir.ok()) return dir.error();
  if (dir.value().empty()) return Error();
  Result<std::string> on_path = AbsolutePath(dir.value());
  if (!on_path.ok()) return on_path.error().Wrap("unable to check for extensions directory");
  if (Error err = UpdatePath({on_path.value()}, platform)) return err;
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
  AdapterAdder add = [&manager](std::shared_ptr<Adapter> adapter) {
    return manager.AddAdapter(std::move(adapter));
  };
  WarningSink warn = [&result](std::string_view warning) {
    result.warnings.emplace_back(warning);
  };
  for (const std::shared_ptr<AdapterConfig>& record : reader.value()->GetAdapters()) {
    Result<AddAdapterResult> offered = OfferRecord(record, add, warn);
    if (!offered.ok()) {
      result.error = offered.error();
      return result;
    }
    if (offered.value().error) {
      result.error = offered.value().error;
      return result;
    }
    if (!offered.value().accepted) {
      result.warnings.push_back(DuplicateAdapterMessage(record->GetName()));
    }
  }
  return result;
}

}  // namespace tandor
