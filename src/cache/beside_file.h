#ifndef TANDOR_CACHE_BESIDE_FILE_H_
#define TANDOR_CACHE_BESIDE_FILE_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "base/temporary_paths.h"
#include "base/unique_fd.h"

namespace tandor {

// A new file with a name of its own beside `target` (same folder, so that a
// rename puts it in place at once), open for writing in `fd`, with `mode`.
// Listed in `temporary` until it is renamed (Commit) or removed (Discard).
// Errors name `target`.
Result<std::string> CreateBeside(TemporaryPaths& temporary, const std::string& target,
                                 mode_t mode, UniqueFd& fd);

// Renames the file `beside` made by CreateBeside over `target`.
Error CommitBeside(TemporaryPaths& temporary, const std::string& beside,
                   const std::string& target);
// Removes it.
void DiscardBeside(TemporaryPaths& temporary, const std::string& beside);

// Writes `data` as a new file beside `target` and renames it over `target`:
// a reader sees the old content or the new, never a part. Not synced: the
// cache's files carry their own digests, so one that a system crash cut
// short reads as damaged, never as a result.
Error WriteBeside(TemporaryPaths& temporary, const std::string& target, std::string_view data,
                  mode_t mode);
// The same with the content written by `write` to the new file's descriptor,
// for a content that is best not made in memory whole first; `write` returns
// 0, or the errno of the write that failed.
Error WriteBeside(TemporaryPaths& temporary, const std::string& target, mode_t mode,
                  const std::function<int(int fd)>& write);

}  // namespace tandor

#endif  // TANDOR_CACHE_BESIDE_FILE_H_
