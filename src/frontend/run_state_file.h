#ifndef TANDOR_FRONTEND_RUN_STATE_FILE_H_
#define TANDOR_FRONTEND_RUN_STATE_FILE_H_

#include <string>

#include "base/result.h"
#include "manager/tandor_manager.h"
#include "store/state_file.h"

namespace tandor {

// Reads the state file at `path` against the schema of the run: a fresh store
// built from the saved schema file of the working directory, holding a
// value-less copy of every resource of the manager's store. The manager's
// store itself is not changed. `unknown_names`: as for StateFromFile.
Result<StateFile> ReadStateFileOfRun(TandorManager& manager, const std::string& path,
                                     std::vector<std::string>* unknown_names = nullptr);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_RUN_STATE_FILE_H_
