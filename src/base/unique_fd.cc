/*
 * Moves and closes a held descriptor, with -1 marking an empty owner.
 */
#include "base/unique_fd.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tandor {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  // release() empties fd_ before close runs, so a failed close is not repeated.
  return ::close(release()) == 0 ? 0 : errno;
}

}  // namespace tandor
