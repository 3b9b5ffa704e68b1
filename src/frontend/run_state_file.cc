#include "frontend/run_state_file.h"

#include "base/fs.h"

namespace tandor {

Result<StateFile> ReadStateFileOfRun(TandorManager& manager, const std::string& path) {
  Result<std::string> cwd = GetCwd();
  if (!cwd.ok()) return cwd.error();
  return manager.WithStore(
      [&](Storage& store) { return StateFromFile(path, &store, cwd.value()); });
}

}  // namespace tandor
