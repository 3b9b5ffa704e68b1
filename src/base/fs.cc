#include "base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>

#include "base/temporary_paths.h"
#include "base/unique_fd.h"
#include "base/write_target.h"

namespace tandor {
namespace {


Error WriteAll(int fd, std::string_view data, std::string_view path) {
  if (int err = tandor::WriteAll(fd, data)) return PathError("write", path, err);
  return Error();
}

// Drops O_NONBLOCK, with which `fd` was opened so that the open itself never
// waited: reads and writes then block as usual.
Error ClearNonBlocking(int fd, const std::string& path) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return PathError("open", path);
  return Error();
}

// Opens `path` for reading without waiting (a FIFO opens at once, whether or
// not it has a writer) and keeps it open only when it is a regular file or a
// folder; `st` receives its status. Checking the open descriptor, not the
// name, leaves no gap in which the name could be replaced.
Result<UniqueFd> OpenToRead(const std::string& path, struct stat& st) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return PathError("open", path);
  if (::fstat(fd.get(), &st) != 0) return PathError("stat", path);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return Error("open " + path + ": not a regular file", ErrorKind::kNotRegularFile);
  }
  if (Error err = ClearNonBlocking(fd.get(), path)) return err;
  return fd;
}

// Opens a new file next to `target` with a short unique name (".tmp-" and six
// characters: a target of the longest legal name still fits); the kernel
// applies the umask (and any default ACL) to `mode`, exactly as for a file
// created in place.
Result<std::string> CreateTempFile(const std::string& target, mode_t mode, UniqueFd& fd) {
  const std::string folder = FolderOf(target);
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = std::random_device{}();
  static constexpr char kChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t bits = std::hash<uint64_t>{}(
        seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^
        static_cast<uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string name = JoinPath(folder, ".tmp-");
    for (int i = 0; i < 6; ++i, bits /= 62) name += kChars[bits % 62];
    fd.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd) return name;
    if (errno != EEXIST) return PathError("open", target);
  }
  return PathError("open", target, EEXIST);
}

Error WriteInPlace(const std::string& path, std::string_view data) {
  Result<UniqueFd> opened = OpenForWriting(path, O_TRUNC, 0);
  if (!opened.ok()) return opened.error();
  UniqueFd& fd = opened.value();
  if (Error err = WriteAll(fd.get(), data, path)) return err;
  if (int err = fd.Close()) return PathError("close", path, err);
  return Error();
}

// True when the regular file `path`, whose status is `st`, holds exactly
// `data`. Its replacement would then change nothing but its inode and times,
// and would cost a sync and a rename: a run that ends as the last one did
// (a rerun with nothing to do) leaves its state file as it is.
bool HoldsExactly(const std::string& path, const struct stat& st, std::string_view data) {
  if (static_cast<uint64_t>(st.st_size) != data.size()) return false;
  Result<std::string> current = ReadFile(path);
  return current.ok() && current.value() == data;
}

// Writes the temporary file completely and durably, then renames it over the
// target. `keep_mode` is the old file's mode, or -1 for a new file.
Error WriteAndRename(TemporaryPaths& temporary, const std::string& path,
                     const std::string& target, std::string_view data, mode_t new_mode,
                     int keep_mode) {
  UniqueFd fd;
  Result<std::string> tmp =
      temporary.Create([&] { return CreateTempFile(target, new_mode, fd); });
  if (!tmp.ok()) return tmp.error();
  Error err;
  if (keep_mode >= 0 && ::fchmod(fd.get(), static_cast<mode_t>(keep_mode)) != 0) {
    err = PathError("chmod", path);
  }
  if (!err) err = WriteAll(fd.get(), data, path);
  if (!err && ::fsync(fd.get()) != 0) err = PathError("sync", path);
  if (!err) {
    if (int close_err = fd.Close()) err = PathError("close", path, close_err);
  }
  if (!err && ::rename(tmp.value().c_str(), target.c_str()) != 0) {
    err = PathError("rename", path);
  }
  if (err) {
    temporary.Remove(tmp.value());
    return err;
  }
  temporary.Forget(tmp.value());
  // The folder is not synced: after a system crash the name holds either the
  // old content or the new, both complete, which is all that is promised. A
  // second sync would double the cost of every write for nothing more.
  return Error();
}

// Creates each missing folder of `path` (below `dir_fd`) from the top down;
// the failure names the first part that could not be made, below `shown_dir`.
Error MakeDirsFromTop(int dir_fd, std::string_view shown_dir, const std::string& path,
                      mode_t mode) {
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string part = path.substr(0, end);
    if (::mkdirat(dir_fd, part.c_str(), mode) != 0) {
      int err = errno;
      struct stat st;
      if (err != EEXIST || ::fstatat(dir_fd, part.c_str(), &st, 0) != 0) {
        return PathError("mkdir", JoinPath(shown_dir, part), err);
      }
      if (!S_ISDIR(st.st_mode)) return PathError("mkdir", JoinPath(shown_dir, part), ENOTDIR);
    }
    if (end == std::string::npos || end + 1 >= path.size()) return Error();
  }
}

}  // namespace

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd room{fd, POLLOUT, 0};
        if (::poll(&room, 1, -1) < 0 && errno != EINTR) return errno;
        continue;
      }
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

std::string ErrnoText(int err) {
  char buf[256];
  std::string text = ::strerror_r(err, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error PathError(std::string_view what, std::string_view path, int err) {
  return Error(std::string(what) + " " + std::string(path) + ": " + ErrnoText(err));
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  return out.append(name);
}

Result<std::string> ReadFile(const std::string& path) {
  struct stat st;
  Result<UniqueFd> opened = OpenToRead(path, st);
  if (!opened.ok()) return opened.error();
  const UniqueFd& fd = opened.value();
  auto too_large = [&path] {
    return Error("read " + path + ": larger than " + std::to_string(kMaxReadFileBytes >> 20) +
                 " MiB");
  };
  // The size is checked before the read and again as it goes: a file that
  // grows while it is read (or whose size the system does not tell) is
  // bounded too. A folder fails in the read, as it always has ("is a
  // directory").
  if (static_cast<uint64_t>(st.st_size) > kMaxReadFileBytes) return too_large();
  // The bytes go straight into the text, which grows as needed: a regular
  // file's size is only a first guess, and a pipe or a /proc file gives none.
  // No buffer on the stack: thousands of threads may read at once, and each
  // page of stack one of them touches stays theirs.
  std::string data(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1
                                                          : size_t{4096},
                   '\0');
  size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (used > kMaxReadFileBytes) return too_large();
      data.resize(std::min<size_t>(data.size() * 2, kMaxReadFileBytes + 1));
    }
    ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path);
    }
    if (n == 0) {
      data.resize(used);
      return data;
    }
    used += static_cast<size_t>(n);
  }
}

Result<bool> IsDirectory(const std::string& path) {
  struct stat st;
  Result<UniqueFd> opened = OpenToRead(path, st);
  if (!opened.ok()) return opened.error();
  return S_ISDIR(st.st_mode);
}

Result<UniqueFd> OpenForWriting(const std::string& path, int flags, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | flags, mode));
  if (!fd) {
    int err = errno;
    struct stat st;
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      return Error("open " + path + ": no process reads it (a FIFO without a reader)");
    }
    return PathError("open", path, err);
  }
  if (Error err = ClearNonBlocking(fd.get(), path)) return err;
  return fd;
}

Result<UniqueFd> OpenLogForWriting(const std::string& path, mode_t mode) {
  struct stat named;
  if (::stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode)) {
    for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
      struct stat st;
      if (::fstat(stream, &st) == 0 && st.st_dev == named.st_dev && st.st_ino == named.st_ino) {
        UniqueFd shared(::fcntl(stream, F_DUPFD_CLOEXEC, 0));
        if (!shared) return PathError("open", path);
        return shared;
      }
    }
  }
  return OpenForWriting(path, O_CREAT | O_TRUNC | O_APPEND, mode);
}

Error WriteFileAtomic(TemporaryPaths& temporary, const std::string& path, std::string_view data,
                      mode_t new_mode) {
  Result<std::string> target = WriteTarget(path);
  if (!target.ok()) return target.error();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return WriteInPlace(path, data);
    if (HoldsExactly(path, st, data)) return Error();
    return WriteAndRename(temporary, path, target.value(), data, new_mode,
                          static_cast<int>(st.st_mode & 07777));
  }
  if (errno != ENOENT) return PathError("open", path);
  return WriteAndRename(temporary, path, target.value(), data, new_mode, -1);
}

// Callers mostly ask for a folder whose parents exist (a tool's log folder on
// every run), so the folder itself is tried first: one call instead of one
// per part of the path. Anything else takes the walk from the top, which also
// gives the error its usual form.
Error MakeDirsAt(int dir_fd, std::string_view shown_dir, const std::string& path, mode_t mode) {
  if (path.empty()) return PathError("mkdir", JoinPath(shown_dir, path), ENOENT);
  if (::mkdirat(dir_fd, path.c_str(), mode) == 0) return Error();
  struct stat st;
  if (errno == EEXIST && ::fstatat(dir_fd, path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
    return Error();
  }
  return MakeDirsFromTop(dir_fd, shown_dir, path, mode);
}

Error MakeDirs(const std::string& path, mode_t mode) {
  return MakeDirsAt(AT_FDCWD, "", path, mode);
}

Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  UniqueFd opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened) return PathError("open", path);
  DIR* dir = ::fdopendir(opened.get());
  if (dir == nullptr) return PathError("open", path);
  // From here on the stream owns the descriptor: closedir closes it.
  const int fd = opened.release();
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      is_dir = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::move(name), is_dir});
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) return PathError("readdir", path, err);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

namespace {

// A private folder is only as private as the folder it is made in lets it be:
// whoever may rename entries there can move the new folder away and put one of
// their own in its place before it is used. Only this user (and root) may do
// that in a folder that is theirs and that nobody else may write, or that is
// sticky. A folder whose status cannot be read is left to mkdtemp, whose error
// says why.
Error CheckPrivateFolderParent(const std::string& dir, std::string_view setting) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return Error();
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return Error("the temporary folder " + dir +
                 " belongs to another user, who could swap the private folders made there; "
                 "set " + std::string(setting) + " to a folder of your own");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    return Error("the temporary folder " + dir +
                 " may be written by other users and is not sticky, so they could swap the "
                 "private folders made there; make it sticky (chmod +t) or set " +
                 std::string(setting) + " to a folder of your own");
  }
  return Error();
}

}  // namespace

Result<std::string> MakeTempDir(std::string_view prefix) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  if (dir.front() != '/') {
    Result<std::string> cwd = GetCwd();
    if (cwd.ok()) dir = JoinPath(cwd.value(), dir);
  }
  return MakeTempDirIn(dir, prefix, "TMPDIR");
}

Result<std::string> MakeTempDirIn(const std::string& dir, std::string_view prefix,
                                  std::string_view setting) {
  if (Error err = CheckPrivateFolderParent(dir, setting)) return err;
  std::string name = JoinPath(dir, std::string(prefix) + "XXXXXX");
  if (::mkdtemp(name.data()) == nullptr) {
    return PathError("mkdirtemp", JoinPath(dir, std::string(prefix) + "*"));
  }
  return name;
}

namespace {

// Where a write of `path` makes its file when none is there yet: the deepest
// folder on the way that exists, told by its identity (so that any spelling
// of it, relative or full, compares equal), and the names below it.
struct PlaceToCreate {
  dev_t dev;
  ino_t ino;
  std::string rest;
  bool operator==(const PlaceToCreate&) const = default;
};

std::optional<PlaceToCreate> FindPlaceToCreate(const std::string& path) {
  Result<std::string> target = WriteTarget(path);
  if (!target.ok()) return std::nullopt;
  std::string folder = target.value();
  std::string rest;
  for (;;) {
    const size_t slash = folder.rfind('/');
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    rest = rest.empty() ? name : JoinPath(name, rest);
    folder = slash == std::string::npos ? "." : FolderOf(folder);
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) return PlaceToCreate{st.st_dev, st.st_ino, rest};
    if (folder == "." || folder == "/") return std::nullopt;
  }
}

}  // namespace

bool SameRegularFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool has_a = ::stat(a.c_str(), &sa) == 0;
  const bool has_b = ::stat(b.c_str(), &sb) == 0;
  if (has_a != has_b) return false;
  if (has_a) return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::optional<PlaceToCreate> place_a = FindPlaceToCreate(a);
  return place_a.has_value() && place_a == FindPlaceToCreate(b);
}

namespace {

// Gives the owner full access to the folder `path` and to every folder below
// it (links are not followed), so that what a tool locked can be removed.
void UnlockFolders(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  Result<std::vector<DirEntry>> entries = ListDir(path);
  if (!entries.ok()) return;
  for (const DirEntry& entry : entries.value()) {
    if (entry.is_dir) UnlockFolders(JoinPath(path, entry.name));
  }
}

}  // namespace

Error RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec == std::errc::permission_denied) {
    UnlockFolders(path);
    ec.clear();
    std::filesystem::remove_all(path, ec);
  }
  if (ec) return PathError("remove", path, ec.value());
  return Error();
}

Result<std::string> GetCwd() {
  std::string buf(PATH_MAX, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return PathError("getwd", ".");
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

Result<std::string> ExecutablePath() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return PathError("readlink", "/proc/self/exe");
  buf.resize(static_cast<size_t>(n));
  return buf;
}

void FillClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is taken, and the ones below `fd` are open.
    UniqueFd opened(::open("/dev/null", O_RDWR));
    if (opened.get() == fd) {
      opened.release();  // it fills the gap itself and stays open
    } else if (opened) {
      ::dup2(opened.get(), fd);
    }
  }
}

}  // namespace tandor
