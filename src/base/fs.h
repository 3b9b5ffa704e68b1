#ifndef TANDOR_BASE_FS_H_
#define TANDOR_BASE_FS_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tandor {

// File-system helpers. Every error text names the path and the system's reason,
// e.g. "open missing.json: no such file or directory".

Result<std::string> ReadFile(const std::string& path);

// Replaces the content of `path` with `data` without ever leaving a partly
// written file behind: the data goes to a new file in the same folder, which is
// flushed and renamed over the target. A symbolic link is followed (the file it
// points to is replaced, the link stays; a dangling link gets the file it
// names). On failure the old content is untouched and no temporary file
// remains. A target that exists and is not a
// regular file (a device such as /dev/stdout, a pipe) is written in place. A new
// file gets `new_mode` (before the umask); a replaced file keeps its old mode.
Error WriteFileAtomic(const std::string& path, std::string_view data,
                      mode_t new_mode);

// Creates `path` and its missing parents with `mode` (an existing folder is fine).
Error MakeDirs(const std::string& path, mode_t mode);

struct DirEntry {
  std::string name;
  bool is_dir = false;
};
// Entries of a folder (without "." and ".."), sorted by name, byte-wise. A
// symbolic link counts as what it points to (a link to a folder is_dir).
Result<std::vector<DirEntry>> ListDir(const std::string& path);

// A new, uniquely named folder only the user can reach, inside the system's
// temporary folder ($TMPDIR or /tmp); its name begins with `prefix`.
Result<std::string> MakeTempDir(std::string_view prefix);

// Removes `path` and everything below it; a missing path is not an error.
Error RemoveAll(const std::string& path);

Result<std::string> GetCwd();

// The absolute path of the running executable.
Result<std::string> ExecutablePath();

// `dir` + "/" + `name` (no second "/" when `dir` ends in one; just `name` when
// `dir` is empty).
std::string JoinPath(std::string_view dir, std::string_view name);

// Writes all of `data` to `fd`, retrying short writes and interruptions.
// Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view data);

// The system's text for errno `err`, lower-cased first letter as the messages use
// ("no such file or directory").
std::string ErrnoText(int err);

}  // namespace tandor

#endif  // TANDOR_BASE_FS_H_
