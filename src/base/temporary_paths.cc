#include "base/temporary_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "base/fs.h"
#include "base/mutex.h"
#include "base/unique_fd.h"

namespace tandor {
namespace {

// Removes one listed path by name alone: its contents, then itself; only a
// folder that holds something else takes the full walk. The folder is held
// open across its removal when a descriptor is to be had: the last close then
// frees its blocks, outside the lock of the temporary folder that rmdir holds
// (where the file system discards freed blocks at once, that is tens of
// microseconds that every other file operation in the folder would wait for).
void RemoveByName(const std::string& path, const std::vector<std::string>& contents) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  UniqueFd held(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  for (const std::string& name : contents) ::unlink(JoinPath(path, name).c_str());
  // Best effort, like the unlinks above: whoever removes temporary paths
  // (the end of a tool run, the exit) has nobody to report a failure to.
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) (void)RemoveAll(path);
}

}  // namespace

Result<std::string> TemporaryPaths::Create(const std::function<Result<std::string>()>& make,
                                           std::vector<std::string> contents) {
  {
    MutexLock lock(mu_);
    if (ending_) return Error("the process is ending");
    ++making_;
  }
  // Made outside the lock, so that paths are made side by side; the count
  // keeps RemoveAllForExit from coming between the making and the listing.
  Result<std::string> path = make();
  MutexLock lock(mu_);
  if (path.ok()) paths_[path.value()] = std::move(contents);
  if (--making_ == 0 && ending_) made_.notify_all();
  return path;
}

void TemporaryPaths::Forget(const std::string& path) {
  MutexLock lock(mu_);
  paths_.erase(path);
}

void TemporaryPaths::Remove(const std::string& path) {
  std::vector<std::string> contents;
  {
    MutexLock lock(mu_);
    auto it = paths_.find(path);
    if (it != paths_.end()) contents = it->second;
  }
  RemoveByName(path, contents);
  Forget(path);
}

void TemporaryPaths::RemoveAllForExit() {
  MutexLock lock(mu_);
  ending_ = true;
  lock.Wait(made_, [this]() REQUIRES(mu_) { return making_ == 0; });
  for (const auto& [path, contents] : paths_) RemoveByName(path, contents);
  paths_.clear();
}

}  // namespace tandor
