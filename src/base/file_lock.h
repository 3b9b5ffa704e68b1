#ifndef TANDOR_BASE_FILE_LOCK_H_
#define TANDOR_BASE_FILE_LOCK_H_

#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace tandor {

// Takes the exclusive lock (flock) of the lock file `path`, which is made
// (rw-r--r-- before the umask) when missing, waiting while another process
// holds it. The lock is held until the returned descriptor is closed, and
// also ends with the process, however it ends. A symbolic link at `path` is
// refused rather than followed. Errors name the path: "lock x: reason".
Result<UniqueFd> LockFile(const std::string& path);

}  // namespace tandor

#endif  // TANDOR_BASE_FILE_LOCK_H_
