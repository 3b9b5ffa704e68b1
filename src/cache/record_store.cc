#include "cache/record_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/fs.h"
#include "base/unique_fd.h"
#include "cache/beside_file.h"
#include "cache/digest.h"

namespace tandor {
namespace {

constexpr char kSecretName[] = "secret";
constexpr char kResults[] = "results";
constexpr char kOutputs[] = "outputs";
constexpr char kLast[] = "last";
constexpr size_t kSecretSize = 32;
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;
constexpr size_t kCopyBlock = 256 * 1024;
constexpr time_t kLeftoverSeconds = 24 * 60 * 60;
constexpr std::string_view kBesidePrefix = ".tmp-";
// What Evict last found results and outputs to take, with the modification
// times of their folders then: "<results> <outputs> <bytes>\n".
constexpr char kSizeName[] = "size";
// A folder's time is trusted to move with every later change only once it
// is this much older than the listing that counted it: a file made in the
// same tick of the file system's clock as the time (at most some
// milliseconds) would leave it as it was.
constexpr int64_t kSettledNanos = 100'000'000;

Error SysError(std::string_view what, const std::string& path, int err = errno) {
  return Error(std::string(what) + " " + path + ": " + ErrnoText(err));
}

// Fills `bytes` from the kernel's random source, the one cryptographic
// generators seed from; it waits only while a just-booted system gathers its
// first entropy.
bool FillRandom(unsigned char* bytes, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = ::getrandom(bytes + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(n);
  }
  return true;
}

// Makes the secret: written whole beside its place, then linked there, so
// that of two runs making it at once one wins and both read the same bytes.
Error MakeSecret(TemporaryPaths& temporary, const std::string& path) {
  unsigned char bytes[kSecretSize];
  if (!FillRandom(bytes, sizeof bytes)) return SysError("no random bytes for", path);
  UniqueFd fd;
  Result<std::string> beside = CreateBeside(temporary, path, kPrivateFile, fd);
  if (!beside.ok()) return beside.error();
  int err = WriteAll(fd.get(), std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
  if (err == 0) err = fd.Close();
  if (err == 0 && ::link(beside.value().c_str(), path.c_str()) != 0 && errno != EEXIST) {
    err = errno;
  }
  DiscardBeside(temporary, beside.value());
  return err == 0 ? Error() : SysError("write", path, err);
}

Result<std::string> ReadSecret(const std::string& path) {
  Result<std::string> secret = ReadFile(path);
  if (!secret.ok()) return secret.error();
  if (secret.value().size() != kSecretSize) return Error(path + " is not a cache secret");
  return secret;
}

// Copies `in` to `out` (when given), hashing what passes; its size.
Result<uint64_t> CopyHashing(int in, int out, Sha256& hasher, const std::string& path) {
  std::string block(kCopyBlock, '\0');
  uint64_t size = 0;
  while (true) {
    ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysError("read", path);
    if (n == 0) return size;
    std::string_view piece(block.data(), static_cast<size_t>(n));
    hasher.Update(piece);
    size += piece.size();
    if (out >= 0) {
      if (int err = WriteAll(out, piece)) return SysError("write", path, err);
    }
  }
}

bool SameContentStat(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_ino == b.st_ino;
}

// The modification times of the folders whose files Evict counts. Every file
// made, renamed into or removed from a folder moves its time.
struct FolderTimes {
  int64_t results = 0;
  int64_t outputs = 0;
  bool operator==(const FolderTimes&) const = default;
};

std::optional<FolderTimes> FolderTimesOf(const std::string& results, const std::string& outputs) {
  struct stat r, o;
  if (::stat(results.c_str(), &r) != 0 || ::stat(outputs.c_str(), &o) != 0) return std::nullopt;
  return FolderTimes{NanosOf(r.st_mtim), NanosOf(o.st_mtim)};
}

// The size file's text up to its byte count.
std::string TimesText(const FolderTimes& times) {
  return std::to_string(times.results) + " " + std::to_string(times.outputs) + " ";
}

// The bytes the size file at `path` gives for folders at `times`; nullopt
// when it is missing, damaged or was written for other times.
std::optional<uint64_t> KnownSize(const std::string& path, const FolderTimes& times) {
  Result<std::string> text = ReadFile(path);
  const std::string prefix = TimesText(times);
  if (!text.ok() || text.value().size() <= prefix.size() ||
      text.value().compare(0, prefix.size(), prefix) != 0 || text.value().back() != '\n') {
    return std::nullopt;
  }
  const char* end = text.value().data() + text.value().size() - 1;
  uint64_t bytes = 0;
  auto [stop, ec] = std::from_chars(text.value().data() + prefix.size(), end, bytes);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return bytes;
}

struct StoredFile {
  std::string path;
  uint64_t size = 0;
  timespec used{};
};

// The files of `folder`; leftovers of unfinished writes that are old enough
// are removed on the way, and `leftovers` set when there are any.
void ListStored(const std::string& folder, time_t now, std::vector<StoredFile>& out,
                bool& leftovers) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    leftovers = true;  // nothing known of it
    return;
  }
  while (const dirent* item = ::readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    std::string path = JoinPath(folder, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (name.substr(0, kBesidePrefix.size()) == kBesidePrefix) {
      if (now - st.st_mtim.tv_sec > kLeftoverSeconds) ::unlink(path.c_str());
      leftovers = true;
      continue;
    }
    out.push_back({std::move(path), static_cast<uint64_t>(st.st_size), st.st_mtim});
  }
  ::closedir(dir);
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool UsedEarlier(const StoredFile& a, const StoredFile& b) {
  if (a.used.tv_sec != b.used.tv_sec) return a.used.tv_sec < b.used.tv_sec;
  return a.used.tv_nsec < b.used.tv_nsec;
}

}  // namespace

Result<RecordStore> RecordStore::Open(const std::string& folder, TemporaryPaths& temporary) {
  for (const std::string& path : {folder, JoinPath(folder, kResults), JoinPath(folder, kOutputs),
                                  JoinPath(folder, kLast)}) {
    if (Error e = MakeDirs(path, kPrivateFolder)) return e;
  }
  std::string secret_path = JoinPath(folder, kSecretName);
  Result<std::string> secret = ReadSecret(secret_path);
  if (!secret.ok()) {
    if (Error e = MakeSecret(temporary, secret_path)) return e;
    secret = ReadSecret(secret_path);
    if (!secret.ok()) return secret.error();
  }
  RecordStore store;
  store.temporary_ = &temporary;
  store.folder_ = folder;
  store.secret_ = std::move(secret).value();
  return store;
}

std::string RecordStore::ResultPath(const std::string& key) const {
  return JoinPath(JoinPath(folder_, kResults), key);
}

std::string RecordStore::OutputPath(const std::string& sha256) const {
  return JoinPath(JoinPath(folder_, kOutputs), sha256);
}

Result<std::optional<CacheRecord>> RecordStore::Find(const std::string& key) const {
  std::string path = ResultPath(key);
  Result<std::string> text = ReadFile(path);
  if (!text.ok()) {
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return std::optional<CacheRecord>();
    return Error("cache record " + path + " cannot be read: " + text.error().message());
  }
  Result<CacheRecord> record = DecodeCacheRecord(text.value());
  if (!record.ok()) return Error("cache record " + path + " is damaged: " + record.error().message());
  if (record.value().key != key) return Error("cache record " + path + " is damaged: another key");
  return std::optional<CacheRecord>(std::move(record).value());
}

Error RecordStore::Put(const CacheRecord& record) const {
  return WriteBeside(*temporary_, ResultPath(record.key), EncodeCacheRecord(record),
                     kPrivateFile);
}

Result<RecordedOutput> RecordStore::StoreOutput(const std::string& root,
                                                const std::string& rel) const {
  std::string path = JoinPath(root, rel);
  UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) return SysError("open", path);
  struct stat before, after;
  if (::fstat(in.get(), &before) != 0) return SysError("stat", path);
  UniqueFd out;
  // Named after its content once that is known.
  Result<std::string> beside = CreateBeside(*temporary_, OutputPath("content"), kPrivateFile, out);
  if (!beside.ok()) return beside.error();
  Sha256 hasher;
  Result<uint64_t> size = CopyHashing(in.get(), out.get(), hasher, path);
  Error e = size.ok() ? Error() : size.error();
  if (!e && ::fstat(in.get(), &after) != 0) e = SysError("stat", path);
  if (!e && !SameContentStat(before, after)) e = Error("output " + rel + " changed while stored");
  if (!e) {
    if (int err = out.Close()) e = SysError("write", beside.value(), err);
  }
  if (e) {
    DiscardBeside(*temporary_, beside.value());
    return e;
  }
  RecordedOutput output{rel, before.st_mode & 07777, hasher.FinishHex(), size.value()};
  if (Error put = CommitBeside(*temporary_, beside.value(), OutputPath(output.sha256))) return put;
  return output;
}

RecordStore::StagedOutput RecordStore::StageOutput(const RecordedOutput& output,
                                                   const std::string& target) const {
  std::string stored = OutputPath(output.sha256);
  UniqueFd in(::open(stored.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) {
    if (errno == ENOENT) return {Staged::kMissing, "", Error()};
    return {Staged::kDamaged, "", SysError("open", stored)};
  }
  if (Error e = MakeDirs(FolderOf(target), 0777)) return {Staged::kDamaged, "", e};
  UniqueFd out;
  Result<std::string> beside = CreateBeside(*temporary_, target, output.mode, out);
  if (!beside.ok()) return {Staged::kDamaged, "", beside.error()};
  Sha256 hasher;
  Result<uint64_t> size = CopyHashing(in.get(), out.get(), hasher, stored);
  Error e = size.ok() ? Error() : size.error();
  if (!e && (size.value() != output.size || hasher.FinishHex() != output.sha256)) {
    e = Error("stored output " + stored + " of " + output.path + " does not match its digest");
  }
  if (!e) {
    if (int err = out.Close()) e = SysError("write", target, err);
  }
  if (e) {
    DiscardBeside(*temporary_, beside.value());
    return {Staged::kDamaged, "", e};
  }
  return {Staged::kReady, beside.value(), Error()};
}

void RecordStore::Touch(const CacheRecord& record) const {
  // Best effort: a time that is not moved only makes the entry go earlier.
  ::utimensat(AT_FDCWD, ResultPath(record.key).c_str(), nullptr, 0);
  for (const RecordedOutput& output : record.outputs) {
    ::utimensat(AT_FDCWD, OutputPath(output.sha256).c_str(), nullptr, 0);
  }
}

std::optional<CacheKey> RecordStore::LastKey(const std::string& adapter) const {
  Result<std::string> text = ReadFile(JoinPath(JoinPath(folder_, kLast), Sha256Hex(adapter)));
  if (!text.ok()) return std::nullopt;
  Result<CacheKey> key = CacheKey::Decode(text.value());
  if (!key.ok()) return std::nullopt;
  return std::move(key).value();
}

Error RecordStore::PutLastKey(const std::string& adapter, const CacheKey& key) const {
  return WriteBeside(*temporary_, JoinPath(JoinPath(folder_, kLast), Sha256Hex(adapter)),
                     key.Encode(), kPrivateFile);
}

// Whole results go, least recently used first: a record with the outputs
// that no other record uses. Outputs that no record uses (left by replaced
// results) go before any result; a record that cannot be read goes first.
Error RecordStore::Evict(uint64_t limit) const {
  const std::string results_folder = JoinPath(folder_, kResults);
  const std::string outputs_folder = JoinPath(folder_, kOutputs);
  const std::string size_path = JoinPath(folder_, kSizeName);
  const std::optional<FolderTimes> times = FolderTimesOf(results_folder, outputs_folder);
  if (times) {
    std::optional<uint64_t> known = KnownSize(size_path, *times);
    if (known && *known <= limit) return Error();
  }
  timespec listed;
  ::clock_gettime(CLOCK_REALTIME, &listed);
  std::vector<StoredFile> records, outputs;
  bool leftovers = false;
  ListStored(results_folder, listed.tv_sec, records, leftovers);
  ListStored(outputs_folder, listed.tv_sec, outputs, leftovers);
  uint64_t total = 0;
  for (const StoredFile& file : records) total += file.size;
  for (const StoredFile& file : outputs) total += file.size;
  if (total <= limit) {
    // Kept for the next run while the folders stay as they were listed (best
    // effort: without it the next run lists them again). Leftovers are
    // listed again each time, until they are old enough to go.
    const int64_t settled = NanosOf(listed) - kSettledNanos;
    if (times && !leftovers && times->results < settled && times->outputs < settled &&
        FolderTimesOf(results_folder, outputs_folder) == times) {
      (void)WriteBeside(*temporary_, size_path, TimesText(*times) + std::to_string(total) + "\n",
                        kPrivateFile);
    }
    return Error();
  }

  std::map<std::string, const StoredFile*> output_files;  // by digest
  for (const StoredFile& file : outputs) output_files[BaseName(file.path)] = &file;
  std::map<std::string, int> users;  // digest -> records that use it
  std::vector<std::vector<std::string>> used_outputs(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    Result<std::string> text = ReadFile(records[i].path);
    Result<CacheRecord> record = text.ok() ? DecodeCacheRecord(text.value()) : text.error();
    if (!record.ok()) {
      records[i].used = timespec{};
      continue;
    }
    for (const RecordedOutput& output : record.value().outputs) {
      used_outputs[i].push_back(output.sha256);
      ++users[output.sha256];
    }
  }
  auto remove = [&total](const StoredFile& file) -> Error {
    if (::unlink(file.path.c_str()) != 0 && errno != ENOENT) {
      return SysError("remove", file.path);
    }
    total -= file.size;
    return Error();
  };
  std::vector<const StoredFile*> unused;
  for (const StoredFile& file : outputs) {
    if (users[BaseName(file.path)] == 0) unused.push_back(&file);
  }
  std::sort(unused.begin(), unused.end(),
            [](const StoredFile* a, const StoredFile* b) { return UsedEarlier(*a, *b); });
  for (const StoredFile* file : unused) {
    if (total <= limit) return Error();
    if (Error e = remove(*file)) return e;
  }
  std::vector<size_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return UsedEarlier(records[a], records[b]); });
  for (size_t i : order) {
    if (total <= limit) return Error();
    if (Error e = remove(records[i])) return e;
    for (const std::string& sha : used_outputs[i]) {
      auto file = output_files.find(sha);
      if (--users[sha] > 0 || file == output_files.end()) continue;
      if (Error e = remove(*file->second)) return e;
      output_files.erase(file);
    }
  }
  return Error();
}

}  // namespace tandor
