/*
 * Looks up the working directory, then runs StateFromFile on the manager's store inside WithStore;
 * a failed lookup returns before the store is touched.
 */
#include "frontend/run_state_file.h"

#include "base/fs.h"

namespace tandor {

Result<StateFile> ReadStateFileOfRun(TandorManager& manager, const std::string& path,
                                     std::vector<std::string>* unknown_names) {
  Result<std::string> cwd = GetCwd();
  if (!cwd.ok()) return cwd.error();
  return manager.WithStore(
      [&](Storage& store) { return StateFromFile(path, &store, cwd.value(), unknown_names); });
}

}  // namespace tandor
