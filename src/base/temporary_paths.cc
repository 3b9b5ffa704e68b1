/*
 * Keeps a locked list of temporary paths and deletes them one at a time or all together at exit.
 * Create makes and lists a path under the same lock that RemoveAllForExit takes, and the ending_
 * flag turns away later calls.
 */
#include "base/temporary_paths.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "base/fs.h"

namespace tandor {
namespace {

// Removes one listed path by name alone: its contents, then itself; only a
// folder that holds something else takes the full walk.
void RemoveByName(const std::string& path, const std::vector<std::string>& contents) {
  struct stat st;
  // lstat looks at a link itself, so a link to a folder is unlinked below and its target left
  // alone.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  for (const std::string& name : contents) ::unlink(JoinPath(path, name).c_str());
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) RemoveAll(path);
}

}  // namespace

Result<std::string> TemporaryPaths::Create(const std::function<Result<std::string>()>& make,
                                           std::vector<std::string> contents) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ending_) return Error("the process is ending");
  // Runs with mu_ held, so `make` must not call back into this object or it would deadlock.
  Result<std::string> path = make();
  if (path.ok()) paths_[path.value()] = std::move(contents);
  return path;
}

void TemporaryPaths::Forget(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  paths_.erase(path);
}

void TemporaryPaths::Remove(const std::string& path) {
  std::vector<std::string> contents;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = paths_.find(path);
    if (it != paths_.end()) contents = it->second;
  }
  // Deletes outside the lock, using the copied contents. The path is forgotten only afterwards, so
  // an exit in between still finds it listed.
  RemoveByName(path, contents);
  Forget(path);
}

void TemporaryPaths::RemoveAllForExit() {
  std::lock_guard<std::mutex> lock(mu_);
  ending_ = true;
  for (const auto& [path, contents] : paths_) RemoveByName(path, contents);
  paths_.clear();
}

TemporaryPaths& ProcessTemporaryPaths() {
  static TemporaryPaths* const paths = new TemporaryPaths();
  return *paths;
}

}  // namespace tandor
