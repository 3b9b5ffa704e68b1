#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "base/fs.h"

namespace tandor {

Result<UniqueFd> LockFile(const std::string& path) {
  constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  // Write access is what network file systems need to lock; a lock file of
  // another user that this one may only read still locks on a local one.
  UniqueFd fd(::open(path.c_str(), O_RDWR | kFlags, 0644));
  if (!fd && errno == EACCES) fd.reset(::open(path.c_str(), O_RDONLY | kFlags, 0644));
  if (!fd) return Error("lock " + path + ": " + ErrnoText(errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return Error("lock " + path + ": " + ErrnoText(errno));
  }
  return fd;
}

}  // namespace tandor
