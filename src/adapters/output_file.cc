/*
 * Opens a file for writing and owns its descriptor until it is closed or moved away. Create and
 * CreateNew differ only in the flag they hand to Open. A negative fd_ marks an object that holds
 * no file: Write then fails, while Close returns no error, so the destructor may follow an
 * explicit Close.
 */
#include "adapters/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "base/fs.h"

namespace tandor {

Result<OutputFile> OutputFile::Open(const std::string& path, int flags, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
  if (fd < 0) {
    // Saved at once, since building the message could overwrite errno.
    const int err = errno;
    return Error("open " + path + ": " + ErrnoText(err),
                 err == EEXIST ? ErrorKind::kFileExists : ErrorKind::kGeneric);
  }
  return OutputFile(path, fd);
}

Result<OutputFile> OutputFile::Create(const std::string& path, mode_t mode) {
  return Open(path, O_TRUNC, mode);
}

Result<OutputFile> OutputFile::CreateNew(const std::string& path, mode_t mode) {
  return Open(path, O_EXCL, mode);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      ends_line_(other.ends_line_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    ends_line_ = other.ends_line_;
  }
  return *this;
}

OutputFile::~OutputFile() { Close(); }

Error OutputFile::Write(std::string_view data) {
  if (fd_ < 0) return Error("write " + path_ + ": file already closed");
  // Empty data has no last byte, so the flag keeps its value.
  if (!data.empty()) ends_line_ = data.back() == '\n';
  if (int err = WriteAll(fd_, data)) return Error("write " + path_ + ": " + ErrnoText(err));
  return Error();
}

Error OutputFile::Close() {
  if (fd_ < 0) return Error();
  int fd = std::exchange(fd_, -1);
  // On Linux an interrupted close has already released the descriptor, so EINTR is not reported or
  // retried.
  if (::close(fd) != 0 && errno != EINTR) {
    return Error("close " + path_ + ": " + ErrnoText(errno));
  }
  return Error();
}

}  // namespace tandor
