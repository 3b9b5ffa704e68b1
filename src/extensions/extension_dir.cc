/*
 * Locates the extensions folder, lists its files by suffix and puts folders in front of PATH. The
 * environment and the executable's path are reached through an ExtensionPlatform, while folders
 * are read from the real file system. Both searches go through ReadDirOrEmpty, so a missing folder
 * means "nothing found" and other read failures become wrapped errors.
 */
#include "extensions/extension_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/format.h"
#include "base/fs.h"

namespace tandor {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first: std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

bool EndsWithIgnoreCase(std::string_view name, std::string_view suffix) {
  // The size check keeps the subtraction below from wrapping around. For "b.JSON" and ".json" the
  // tail starts at 6 - 5 = 1 and is ".JSON".
  return name.size() >= suffix.size() &&
         EqualsIgnoreCase(name.substr(name.size() - suffix.size()), suffix);
}

bool IsMissing(const std::string& path) {
  struct stat st;
  // Only ENOENT counts as missing. After any other failure ListDir is still tried, so that its
  // error reaches the caller.
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The folder's entries in name order; a folder that does not exist reads as
// empty.
Result<std::vector<DirEntry>> ReadDirOrEmpty(const std::string& path) {
  if (IsMissing(path)) return std::vector<DirEntry>{};
  return ListDir(path);
}

// "/opt/app/tandor" gives "/opt/app", "/tandor" gives "/" and a bare "tandor" gives ".".
std::string ParentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Result<std::string> GetExtensionDir(const ExtensionPlatform& platform) {
  std::string from_env = platform.getEnv(std::string(kExtensionsEnvVar));
  if (!from_env.empty()) return from_env;
  Result<std::string> executable = platform.executablePath();
  if (!executable.ok()) {
    return executable.error().Wrap("unable to check for extensions directory");
  }
  return FindDir(ParentDir(executable.value()), "extensions");
}

Result<std::string> FindDir(const std::string& root_dir, std::string_view name) {
  Result<std::vector<DirEntry>> entries = ReadDirOrEmpty(root_dir);
  if (!entries.ok()) {
    return entries.error().Wrap(Format("unable to read directory \"%s\"", root_dir));
  }
  for (const DirEntry& entry : entries.value()) {
    if (entry.is_dir && EqualsIgnoreCase(entry.name, name)) {
      // Uses the listed spelling, since `name` may differ in case and then not exist on disk.
      return JoinPath(root_dir, entry.name);
    }
  }
  return std::string();
}

Result<std::vector<std::string>> FilesThatEndWith(const std::string& directory,
                                                  std::string_view suffix) {
  Result<std::vector<DirEntry>> entries = ReadDirOrEmpty(directory);
  if (!entries.ok()) {
    return entries.error().Wrap("unable to check for extensions directory");
  }
  std::vector<std::string> files;
  for (const DirEntry& entry : entries.value()) {
    if (!entry.is_dir && EndsWithIgnoreCase(entry.name, suffix)) {
      files.push_back(JoinPath(directory, entry.name));
    }
  }
  return files;
}

Error UpdatePath(const std::vector<std::string>& new_paths, const ExtensionPlatform& platform) {
  std::vector<std::string> parts = new_paths;
  std::string old_path = platform.getEnv("PATH");
  // An empty PATH is left out, because an empty element in PATH stands for the current directory.
  if (!old_path.empty()) parts.push_back(old_path);
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += ':';
    joined += parts[i];
  }
  return platform.setEnv("PATH", joined);
}

}  // namespace tandor
