#include "base/write_target.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "base/fs.h"

namespace tandor {
namespace {

constexpr int kMaxLinks = 40;

Error OpenError(const std::string& path, std::string_view reason) {
  return Error("open " + path + ": " + std::string(reason));
}

// Puts the parts of `path` between its slashes on `pending`, last first, so
// that the next part to resolve is at the back; "." parts are dropped.
void PushParts(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// Whether a link owned by `link_owner` in the folder `folder` may be followed:
// anywhere but in a sticky folder that all may write, only when this user or
// the folder's owner owns it.
bool MayFollow(uid_t link_owner, const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return true;
  const bool shared_sticky = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  return !shared_sticky || link_owner == ::geteuid() || link_owner == st.st_uid;
}

// Takes `resolved` (real folders only; "" is the working folder) one folder
// up.
void GoUp(std::string& resolved) {
  const size_t slash = resolved.rfind('/');
  const size_t last = slash == std::string::npos ? 0 : slash + 1;
  if (resolved.empty() || resolved.compare(last, std::string::npos, "..") == 0) {
    resolved = JoinPath(resolved, "..");
  } else if (resolved != "/") {
    resolved.resize(slash == std::string::npos ? 0 : std::max<size_t>(slash, 1));
  }
}

}  // namespace

Result<std::string> WriteTarget(const std::string& path) {
  std::string resolved = !path.empty() && path.front() == '/' ? "/" : "";
  std::vector<std::string> pending;
  PushParts(path, pending);
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    // Every part of `resolved` is a real folder, so ".." is its parent as
    // the system finds it.
    if (part == "..") {
      GoUp(resolved);
      continue;
    }
    std::string candidate = JoinPath(resolved, part);
    struct stat st;
    if (::lstat(candidate.c_str(), &st) != 0) {
      if (errno != ENOENT) return OpenError(path, ErrnoText(errno));
      while (!pending.empty()) {
        candidate = JoinPath(candidate, pending.back());
        pending.pop_back();
      }
      return candidate;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(candidate);
      continue;
    }
    if (++links > kMaxLinks) return OpenError(path, ErrnoText(ELOOP));
    if (!MayFollow(st.st_uid, resolved.empty() ? "." : resolved)) {
      return OpenError(path,
                       "a symbolic link of another user in a sticky folder that all may write "
                       "is not followed");
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(candidate.c_str(), target.data(), target.size());
    if (n <= 0) return OpenError(path, ErrnoText(n < 0 ? errno : ENOENT));
    target.resize(static_cast<size_t>(n));
    if (target.front() == '/') resolved = "/";
    PushParts(target, pending);
  }
  return resolved.empty() ? std::string(".") : resolved;
}

}  // namespace tandor
