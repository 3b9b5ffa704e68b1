/*
 * Wraps a file descriptor for writing, turning each failed system call into an error that names
 * the path; the two public factories differ only in the flag they hand to Open.
 */
#include "process/output_file.h"

#include <errno.h>
#include <fcntl.h>

#include <utility>

#include "base/fs.h"

namespace tandor {

Result<OutputFile> OutputFile::Open(const std::string& path, int flags, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode));
  if (!fd) {
    // Saved first, because building the message may overwrite errno.
    const int err = errno;
    return Error("open " + path + ": " + ErrnoText(err),
                 err == EEXIST ? ErrorKind::kFileExists : ErrorKind::kGeneric);
  }
  return OutputFile(path, std::move(fd));
}

Result<OutputFile> OutputFile::Create(const std::string& path, mode_t mode) {
  return Open(path, O_TRUNC, mode);
}

Result<OutputFile> OutputFile::CreateNew(const std::string& path, mode_t mode) {
  return Open(path, O_EXCL, mode);
}

Error OutputFile::Write(std::string_view data) {
  if (!fd_) return Error("write " + path_ + ": file already closed");
  // An empty piece has no last byte, so the flag keeps its earlier value.
  if (!data.empty()) ends_line_ = data.back() == '\n';
  if (int err = WriteAll(fd_.get(), data)) return Error("write " + path_ + ": " + ErrnoText(err));
  return Error();
}

Error OutputFile::Close() {
  int err = fd_.Close();
  // Linux has released the descriptor even when close reports EINTR, so this counts as closed.
  if (err != 0 && err != EINTR) return Error("close " + path_ + ": " + ErrnoText(err));
  return Error();
}

}  // namespace tandor
