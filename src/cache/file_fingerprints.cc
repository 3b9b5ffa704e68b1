#include "cache/file_fingerprints.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>

#include "base/clock.h"
#include "base/fs.h"
#include "base/mutex.h"
#include "base/unique_fd.h"
#include "cache/digest.h"
#include "cache/parallel_for.h"

namespace tandor {
namespace {

constexpr int64_t kNanos = 1'000'000'000;
constexpr size_t kReadBlock = 256 * 1024;
constexpr size_t kMinReadBlock = 4096;
// What opening, reading and closing a file costs beside its bytes, counted as
// bytes of reading (some ten microseconds).
constexpr uint64_t kFileWork = 16 * 1024;
constexpr uint64_t kHelperWork = 2 * 1024 * 1024;
// A saved table is read, and written, in blocks of this size: the table of a large tree
// takes megabytes, and a buffer of its whole size would be memory the process
// touches for the first time, which costs more than the reading.
constexpr size_t kTableBlock = 64 * 1024;
// No line of a table is shorter (a digest, eight numbers, a name): the
// file's size over it bounds the number of its entries.
constexpr size_t kShortestLine = 64 + 2 * 8 + 3;

int64_t WallClockNanos() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return NanosOf(now);
}

FileStat FromStat(const struct stat& st) {
  return FileStat{static_cast<uint64_t>(st.st_size), NanosOf(st.st_mtim), NanosOf(st.st_ctim),
                  static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_dev),
                  (st.st_mode & S_IXUSR) != 0};
}

// How the reading of one table line at the start of a text went.
enum class LineRead {
  kWhole,   // a line that can be used
  kBroken,  // a line that can never be used
  kCut,     // the text ends before the line could be told whole or broken
};

// Reads the next blank-separated number of `text` at `at`; false, with
// `failure` set, when there is none. A number that reaches the end of `text`
// may go on beyond it: kCut.
template <typename T>
bool ReadNumber(std::string_view text, size_t& at, T& out, LineRead& failure) {
  while (at < text.size() && text[at] == ' ') ++at;
  const char* begin = text.data() + at;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out);
  if (end == text.data() + text.size()) {
    failure = LineRead::kCut;
    return false;
  }
  if (ec != std::errc()) {
    failure = LineRead::kBroken;
    return false;
  }
  at += static_cast<size_t>(end - begin);
  return true;
}

// The longest line but its path: a digest and eight numbers, each after a
// blank, and the ':' before the path.
constexpr size_t kLineHead = FileFingerprints::kSha256HexSize + 8 * (1 + 20) + 1;

// One line of the table: "<sha256> <size> <mtime> <ctime> <inode> <device>
// <executable> <hashed at> <path length>:<path>\n"; paths are length-prefixed
// because a file name may hold any byte but "/" and NUL.
void WriteLine(std::string& out, const std::string& path, const FileStat& s,
               std::string_view sha256, int64_t hashed_at) {
  char head[kLineHead];
  char* at = std::copy(sha256.begin(), sha256.end(), head);
  for (int64_t n : {static_cast<int64_t>(s.size), s.mtime_ns, s.ctime_ns,
                    static_cast<int64_t>(s.inode), static_cast<int64_t>(s.device),
                    int64_t{s.executable}, hashed_at, static_cast<int64_t>(path.size())}) {
    *at++ = ' ';
    at = std::to_chars(at, head + sizeof head, n).ptr;
  }
  *at++ = ':';
  out.append(head, at);
  out += path;
  out += '\n';
}

// How many helper threads the hashing of `out[to_hash...]` is worth: one
// for each kHelperWork of reading, a file counting its size and kFileWork.
// A start costs a helper tens of microseconds, and on a busy machine it may
// begin late while the caller waits for it, so the few small files of a
// typical adapter are hashed on its own thread, and a large tree on all
// cores.
size_t HashHelpers(const std::vector<FileFingerprint>& out, const std::vector<size_t>& to_hash) {
  uint64_t work = 0;
  for (size_t i : to_hash) work += out[i].stat.size + kFileWork;
  return static_cast<size_t>(work / kHelperWork);
}

// Reads the table line at the start of `text` (WriteLine's form): its
// fields, its `path` (a part of `text`) and its `size`.
LineRead ReadLine(std::string_view text, FileStat& stat,
                  std::array<char, FileFingerprints::kSha256HexSize>& sha256,
                  int64_t& hashed_at, std::string_view& path, size_t& size) {
  if (text.size() <= sha256.size()) return LineRead::kCut;
  std::copy_n(text.data(), sha256.size(), sha256.data());
  size_t at = sha256.size();
  int executable = 0;
  size_t path_size = 0;
  LineRead failure = LineRead::kBroken;
  bool read = ReadNumber(text, at, stat.size, failure) &&
              ReadNumber(text, at, stat.mtime_ns, failure) &&
              ReadNumber(text, at, stat.ctime_ns, failure) &&
              ReadNumber(text, at, stat.inode, failure) &&
              ReadNumber(text, at, stat.device, failure) &&
              ReadNumber(text, at, executable, failure) &&
              ReadNumber(text, at, hashed_at, failure) &&
              ReadNumber(text, at, path_size, failure);
  if (!read) return failure;
  if (text[at] != ':') return LineRead::kBroken;
  if (text.size() - at - 1 <= path_size) return LineRead::kCut;
  if (text[at + 1 + path_size] != '\n') return LineRead::kBroken;
  stat.executable = executable != 0;
  path = text.substr(at + 1, path_size);
  size = at + 1 + path_size + 1;
  return LineRead::kWhole;
}

}  // namespace

Result<FileStat> StatFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathError("stat", path);
  return FromStat(st);
}

Result<FileFingerprint> HashFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return PathError("open", path);
  struct stat before;
  if (::fstat(fd.get(), &before) != 0) return PathError("stat", path);
  if (!S_ISREG(before.st_mode)) return Error("open " + path + ": not a regular file");
  Sha256 hasher;
  // No larger than the file needs (one more byte sees its end in one read):
  // most inputs are small, and a large buffer made for each is mapped and
  // zeroed page by page.
  std::string block(std::clamp<size_t>(static_cast<size_t>(before.st_size) + 1, kMinReadBlock,
                                       kReadBlock),
                    '\0');
  const uint64_t size = static_cast<uint64_t>(before.st_size);
  uint64_t read = 0;
  while (true) {
    ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PathError("read", path);
    if (n == 0) break;
    hasher.Update(std::string_view(block.data(), static_cast<size_t>(n)));
    read += static_cast<uint64_t>(n);
    // A short read that completes the size is the end, without a read more
    // to see it: a file that grew meanwhile fails the status check below.
    if (static_cast<size_t>(n) < block.size() && read == size) break;
  }
  struct stat after;
  if (::fstat(fd.get(), &after) != 0) return PathError("stat", path);
  FileStat stat = FromStat(before);
  if (!(FromStat(after) == stat)) return Error(path + " changed while it was hashed");
  return FileFingerprint{stat, hasher.FinishHex()};
}

size_t FileFingerprints::LoadLines(std::string_view text, bool whole) {
  size_t at = 0;
  while (at < text.size()) {
    Entry entry;
    std::string_view path;
    size_t size = 0;
    LineRead read = ReadLine(text.substr(at), entry.stat, entry.sha256, entry.hashed_at_ns, path,
                             size);
    if (read == LineRead::kWhole) {
      entries_.insert_or_assign(std::string(path), entry);
      at += size;
      continue;
    }
    if (read == LineRead::kCut && !whole) break;
    // Skip to the next line; a broken line costs one hashing.
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      if (!whole) break;
      end = text.size() - 1;
    }
    at = end + 1;
  }
  return at;
}

void FileFingerprints::Load(std::string_view text) {
  MutexLock lock(mu_);
  LoadLines(text, true);
  changed_ = false;
}

void FileFingerprints::LoadFile(const std::string& path) {
  MutexLock lock(mu_);
  changed_ = false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  entries_.reserve(entries_.size() + static_cast<size_t>(st.st_size) / kShortestLine);
  std::string block(kTableBlock, '\0');
  size_t kept = 0;  // of a line that goes on in the next read
  uint64_t total = 0;
  while (true) {
    ssize_t n = ::read(fd.get(), block.data() + kept, block.size() - kept);
    if (n < 0 && errno == EINTR) continue;
    total += n < 0 ? 0 : static_cast<uint64_t>(n);
    if (n < 0 || total > kMaxReadFileBytes) {
      entries_.clear();
      return;
    }
    std::string_view text(block.data(), kept + static_cast<size_t>(n));
    size_t took = LoadLines(text, n == 0);
    if (n == 0) return;
    kept = text.size() - took;
    std::memmove(block.data(), block.data() + took, kept);
    // A line longer than the block (a long name, or a broken line) is read on.
    if (kept == block.size()) block.resize(block.size() * 2);
  }
}

int FileFingerprints::Save(const std::function<int(std::string_view block)>& write) const {
  MutexLock lock(mu_);
  std::string block;
  block.reserve(kTableBlock + kLineHead);
  for (const auto& [path, entry] : entries_) {
    WriteLine(block, path, entry.stat, std::string_view(entry.sha256.data(), entry.sha256.size()),
              entry.hashed_at_ns);
    if (block.size() < kTableBlock) continue;
    if (int err = write(block)) return err;
    block.clear();
  }
  return block.empty() ? 0 : write(block);
}

bool FileFingerprints::changed() const {
  MutexLock lock(mu_);
  return changed_;
}

bool FileFingerprints::Reusable(const std::string& path, const FileStat& stat,
                                std::array<char, kSha256HexSize>* digest) const {
  auto found = entries_.find(path);
  if (found == entries_.end()) return false;
  const Entry& entry = found->second;
  if (!(entry.stat == stat)) return false;
  if (stat.mtime_ns > entry.hashed_at_ns - kRacySeconds * kNanos) return false;
  *digest = entry.sha256;
  return true;
}

Result<std::vector<FileFingerprint>> FileFingerprints::Fingerprint(
    const std::string& root, const std::vector<std::string>& paths) {
  std::vector<FileFingerprint> out(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    Result<FileStat> stat = StatFile(JoinPath(root, paths[i]));
    if (!stat.ok()) return stat.error();
    out[i].stat = stat.value();
  }
  // One look-up under the lock for all the paths: the adapters of a layer
  // ask at once, and a lock taken for each of their files was where they
  // waited for each other. Only the recorded digests are copied under it;
  // their texts, an allocation each, are made once it is let go.
  std::vector<std::array<char, kSha256HexSize>> recorded(paths.size());
  std::vector<char> reusable(paths.size());
  {
    MutexLock lock(mu_);
    for (size_t i = 0; i < paths.size(); ++i) {
      reusable[i] = Reusable(paths[i], out[i].stat, &recorded[i]);
    }
  }
  std::vector<size_t> to_hash;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (reusable[i]) {
      out[i].sha256.assign(recorded[i].data(), recorded[i].size());
    } else {
      to_hash.push_back(i);
    }
  }
  std::vector<std::optional<Error>> errors(to_hash.size());
  std::vector<int64_t> hashed_at(to_hash.size());
  ParallelFor(to_hash.size(), HashHelpers(out, to_hash), [&](size_t k) {
    size_t i = to_hash[k];
    hashed_at[k] = WallClockNanos();
    Result<FileFingerprint> hashed = HashFile(JoinPath(root, paths[i]));
    if (hashed.ok()) {
      out[i] = std::move(hashed).value();
    } else {
      errors[k] = hashed.error();
    }
  });
  for (const std::optional<Error>& e : errors) {
    if (e) return *e;
  }
  MutexLock lock(mu_);
  for (size_t k = 0; k < to_hash.size(); ++k) {
    size_t i = to_hash[k];
    Entry& entry = entries_[paths[i]];
    entry.stat = out[i].stat;
    // A digest is always kSha256HexSize long (FinishHex).
    std::copy_n(out[i].sha256.data(), entry.sha256.size(), entry.sha256.data());
    entry.hashed_at_ns = hashed_at[k];
  }
  changed_ = changed_ || !to_hash.empty();
  return out;
}

}  // namespace tandor
