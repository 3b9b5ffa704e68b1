/*
 * Opens files for writing and turns failed system calls into errors that name the file. Create and
 * CreateNewAt share Open and differ in one flag: O_TRUNC empties an existing file, O_EXCL refuses
 * it.
 */
#include "process/output_file.h"

#include <errno.h>
#include <fcntl.h>

#include <utility>

#include "base/fs.h"

namespace tandor {

Result<OutputFile> OutputFile::Open(int dir_fd, std::string shown, const std::string& path,
                                    int flags, mode_t mode) {
  UniqueFd fd(::openat(dir_fd, path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode));
  if (!fd) {
    // Saved first, since building the message may change errno.
    const int err = errno;
    return Error("open " + shown + ": " + ErrnoText(err),
                 err == EEXIST ? ErrorKind::kFileExists : ErrorKind::kGeneric);
  }
  return OutputFile(std::move(shown), std::move(fd));
}

Result<OutputFile> OutputFile::Create(const std::string& path, mode_t mode) {
  return Open(AT_FDCWD, path, path, O_TRUNC, mode);
}

Result<OutputFile> OutputFile::CreateNewAt(int dir_fd, std::string_view shown_dir,
                                           const std::string& path, mode_t mode) {
  return Open(dir_fd, JoinPath(shown_dir, path), path, O_EXCL, mode);
}

Error OutputFile::Write(std::string_view data) {
  if (!fd_) return Error("write " + path_ + ": file already closed");
  // Empty data has no last byte, so the flag keeps its value: after "a" and then "" it stays
  // false.
  if (!data.empty()) ends_line_ = data.back() == '\n';
  if (int err = WriteAll(fd_.get(), data)) return Error("write " + path_ + ": " + ErrnoText(err));
  return Error();
}

Error OutputFile::Close() {
  int err = fd_.Close();
  // On Linux the descriptor is already released on EINTR, so this counts as closed.
  if (err != 0 && err != EINTR) return Error("close " + path_ + ": " + ErrnoText(err));
  return Error();
}

}  // namespace tandor
