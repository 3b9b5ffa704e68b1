#ifndef TANDOR_BASE_FS_H_
#define TANDOR_BASE_FS_H_

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "base/temporary_paths.h"

namespace tandor {

// File-system helpers. Every error text names the path and the system's reason,
// e.g. "open missing.json: no such file or directory".

// The whole content of the regular file `path`. What is not a regular file (a
// FIFO, a device, a socket, a folder) is refused at once with an error of kind
// kNotRegularFile ("open x: not a regular file"): reading never waits for a
// writer that may never come. A file of more than kMaxReadFileBytes is
// refused too ("read x: larger than 256 MiB"): no state, adapter, schema or
// data exchange file comes near that, and reading one whole would take that
// much memory (a link to a disk image, a file a tool keeps writing).
inline constexpr uint64_t kMaxReadFileBytes = uint64_t{256} << 20;
Result<std::string> ReadFile(const std::string& path);

// Whether `path` is a folder (true) or a regular file (false), found without
// ever blocking; anything else is refused like ReadFile refuses it.
Result<bool> IsDirectory(const std::string& path);

// Opens `path` for writing with O_WRONLY and the extra `flags` (O_CREAT,
// O_TRUNC, O_APPEND...), close-on-exec, without waiting for a reader: a FIFO
// that no process reads fails at once ("open x: no process reads it"). The
// descriptor returned blocks as usual, so a slow reader is waited for.
Result<UniqueFd> OpenForWriting(const std::string& path, int flags, mode_t mode);

// Opens `path` for a log that starts empty and is then only appended to
// (OpenForWriting with O_CREAT, O_TRUNC and O_APPEND). A regular file that
// this process's standard output or standard error already writes to
// (`tandor > tandor.log`, or `--log /dev/stderr` with `2>>ci.log`) is the
// caller's stream instead: it is not emptied, and the descriptor returned
// shares the stream's open file, so that the two writers share one offset
// and neither writes over the other's lines.
Result<UniqueFd> OpenLogForWriting(const std::string& path, mode_t mode);

// Replaces the content of `path` with `data` without ever leaving a partly
// written file behind: the data goes to a new file with a short name of its
// own in the same folder (so any legal target name works), which is flushed
// and renamed over the target. A symbolic link is followed (the file it
// points to is replaced, the link stays; a dangling link gets the file it
// names), except one that another user may have pointed there (WriteTarget),
// which fails the write. On failure the old content is untouched and no temporary file
// remains. A target that exists and is not a
// regular file (a device such as /dev/stdout, a FIFO) cannot be replaced and
// is written in place, opened as OpenForWriting does. A new
// file gets `new_mode` (before the umask); a replaced file keeps its old mode.
// A regular file that already holds exactly `data` is left as it is (same
// inode, same times): its content is what the write would leave.
// The temporary file is listed in `temporary` while it exists, so that a
// process that ends abruptly removes it.
Error WriteFileAtomic(TemporaryPaths& temporary, const std::string& path, std::string_view data,
                      mode_t new_mode);

// Creates `path` and its missing parents with `mode` (an existing folder is fine).
Error MakeDirs(const std::string& path, mode_t mode);
// The same for `path` below the open folder `dir_fd` (AT_FDCWD: the working
// folder): the folders are made wherever that folder is now. Errors name the
// path below `shown_dir`.
Error MakeDirsAt(int dir_fd, std::string_view shown_dir, const std::string& path, mode_t mode);

struct DirEntry {
  std::string name;
  bool is_dir = false;
};
// Entries of a folder (without "." and ".."), sorted by name, byte-wise. A
// symbolic link counts as what it points to (a link to a folder is_dir).
Result<std::vector<DirEntry>> ListDir(const std::string& path);

// A new, uniquely named folder only the user can reach, inside the system's
// temporary folder ($TMPDIR or /tmp); its name begins with `prefix`. The
// path is a full one: a relative $TMPDIR is taken from the working folder, so
// that the path stays valid in a program that changes its folder and never
// reads like an option. A temporary folder in which another user could swap
// the new folder for one of their own is refused, naming it: one owned by
// another user than this one or root, or one that its group or all may write
// and that is not sticky.
Result<std::string> MakeTempDir(std::string_view prefix);

// Like MakeTempDir, inside the existing folder `dir` (a full path); the
// refusal advises to set the variable `setting` to a folder of one's own.
Result<std::string> MakeTempDirIn(const std::string& dir, std::string_view prefix,
                                  std::string_view setting);

// Whether `a` and `b` name one regular file that a write at either place
// would replace: the same file when both exist, or, when neither exists yet,
// the same file to create (WriteTarget: dangling links, links and ".." in the
// folders resolved; folders still missing compared by name). A device or a
// FIFO is written, not replaced, and never counts.
bool SameRegularFile(const std::string& a, const std::string& b);

// Removes `path` and everything below it; a missing path is not an error.
// Folders whose owner took away their own permissions are given them back
// first, so that a tool cannot leave its private folder behind by locking it.
Error RemoveAll(const std::string& path);

Result<std::string> GetCwd();

// The absolute path of the running executable.
Result<std::string> ExecutablePath();

// Opens /dev/null at each of the descriptors 0, 1 and 2 that is closed, so
// that no file opened later takes the number of a standard stream (and gets
// the output meant for it). Call it first thing, before any other open.
void FillClosedStandardStreams();

// `dir` + "/" + `name` (no second "/" when `dir` ends in one; just `name` when
// `dir` is empty).
std::string JoinPath(std::string_view dir, std::string_view name);

// The folder part of `path`: all before its last "/" ("/" for "/a"), or "."
// when it has none.
std::string FolderOf(const std::string& path);

// Writes all of `data` to `fd`, retrying short writes and interruptions.
// A descriptor left non-blocking by whoever shares it (a console pipe that
// a parent set so) is waited on until it takes more, as a blocking one
// would be, instead of failing with EAGAIN. Returns 0, or the errno of the
// write that failed.
int WriteAll(int fd, std::string_view data);

// The system's text for errno `err`, lower-cased first letter as the messages use
// ("no such file or directory").
std::string ErrnoText(int err);

// "<what> <path>: <ErrnoText(err)>", the form of a failed system call on a path
// ("open dist/a.tgz: permission denied").
Error PathError(std::string_view what, std::string_view path, int err = errno);

}  // namespace tandor

#endif  // TANDOR_BASE_FS_H_
