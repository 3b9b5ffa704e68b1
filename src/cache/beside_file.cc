#include "cache/beside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "base/fs.h"
#include "base/temporary_paths.h"

namespace tandor {
namespace {

constexpr int kNameAttempts = 8;

// 64 random bits, from a state of 8 bytes per thread (splitmix64): every
// thread carries its thread-local storage, and a thousand threads wait at once
// in a large fan-out, where a std::mt19937_64 (2.5 KiB each) cost a page
// apiece. Names only need to differ; a clash is retried.
uint64_t RandomBits() {
  thread_local uint64_t state =
      (uint64_t{std::random_device{}()} << 32) ^ uint64_t{std::random_device{}()};
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::string RandomSuffix() {
  static constexpr char kChars[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out;
  uint64_t word = RandomBits();
  for (int i = 0; i < 10; ++i, word /= 62) out += kChars[word % 62];
  return out;
}

}  // namespace

Result<std::string> CreateBeside(TemporaryPaths& temporary, const std::string& target,
                                 mode_t mode, UniqueFd& fd) {
  return temporary.Create([&]() -> Result<std::string> {
    for (int i = 0; i < kNameAttempts; ++i) {
      std::string name = JoinPath(FolderOf(target), ".tmp-" + RandomSuffix());
      fd.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (fd) {
        // The mode as asked, whatever the umask: a restored output keeps its
        // recorded bits.
        if (::fchmod(fd.get(), mode) != 0) {
          Error e = PathError("chmod", target);
          ::unlink(name.c_str());
          return e;
        }
        return name;
      }
      if (errno != EEXIST) return PathError("open", target);
    }
    return PathError("open", target, EEXIST);
  });
}

Error CommitBeside(TemporaryPaths& temporary, const std::string& beside,
                   const std::string& target) {
  if (::rename(beside.c_str(), target.c_str()) != 0) {
    Error e = PathError("rename", target);
    DiscardBeside(temporary, beside);
    return e;
  }
  temporary.Forget(beside);
  return Error();
}

void DiscardBeside(TemporaryPaths& temporary, const std::string& beside) {
  temporary.Remove(beside);
}

Error WriteBeside(TemporaryPaths& temporary, const std::string& target, std::string_view data,
                  mode_t mode) {
  return WriteBeside(temporary, target, mode, [data](int fd) { return WriteAll(fd, data); });
}

Error WriteBeside(TemporaryPaths& temporary, const std::string& target, mode_t mode,
                  const std::function<int(int fd)>& write) {
  UniqueFd fd;
  Result<std::string> beside = CreateBeside(temporary, target, mode, fd);
  if (!beside.ok()) return beside.error();
  int err = write(fd.get());
  if (err == 0) err = fd.Close();
  if (err != 0) {
    DiscardBeside(temporary, beside.value());
    return PathError("write", target, err);
  }
  return CommitBeside(temporary, beside.value(), target);
}

}  // namespace tandor
