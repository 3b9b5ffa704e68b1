#ifndef TANDOR_BASE_TEMPORARY_PATHS_H_
#define TANDOR_BASE_TEMPORARY_PATHS_H_

#include <condition_variable>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"

namespace tandor {

// The temporary files and folders of this process that exist at this moment,
// so that a process that ends abruptly (a second stop signal) can still
// remove them. A path is listed from the moment it is made: making and
// listing are one step that RemoveAllForExit cannot come between.
// Thread-safe.
class TemporaryPaths {
 public:
  // Makes a file or folder with `make`, which returns its path, and lists
  // it. `contents` are names inside a folder that are removed before the
  // folder itself (e.g. its data file), so that removing it needs no
  // descriptor. After RemoveAllForExit, `make` is not run and the error is
  // "the process is ending".
  Result<std::string> Create(const std::function<Result<std::string>()>& make,
                             std::vector<std::string> contents = {});

  // Takes `path` off the list without touching it (it has been renamed to
  // its final name).
  void Forget(const std::string& path);

  // Removes `path` as listed (a symbolic link in its place is removed itself,
  // never followed) and takes it off the list. A folder that holds more than
  // its listed contents is removed with everything in it.
  void Remove(const std::string& path);

  // Removes every listed path and refuses every later Create; the process
  // is about to exit. Paths being made at this moment are waited for (a
  // mkdir or an open each) and removed too. Removing a folder that holds
  // only its listed contents, or a file, needs no descriptor (the folder is
  // held open across its removal only when one is free), so it works when
  // the process has none left.
  void RemoveAllForExit();

 private:
  Mutex mu_;
  std::condition_variable made_;  // making_ fell to 0 while ending_
  bool ending_ GUARDED_BY(mu_) = false;
  int making_ GUARDED_BY(mu_) = 0;  // Creates making a path now
  std::map<std::string, std::vector<std::string>> paths_ GUARDED_BY(mu_);  // path -> contents
};

}  // namespace tandor

#endif  // TANDOR_BASE_TEMPORARY_PATHS_H_
