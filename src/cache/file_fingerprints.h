#ifndef TANDOR_CACHE_FILE_FINGERPRINTS_H_
#define TANDOR_CACHE_FILE_FINGERPRINTS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"

namespace tandor {

// What a file's status says of it; two equal stats mean the file was not
// written in between (up to the racy case below).
struct FileStat {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  bool executable = false;  // the owner may run it

  bool operator==(const FileStat&) const = default;
};

// The status of `path`, a link followed. Errors name the path.
Result<FileStat> StatFile(const std::string& path);

// A file's content digest together with the status it was taken under.
struct FileFingerprint {
  FileStat stat;
  std::string sha256;
};

// The content digests of files below one folder, kept with the status each
// had when it was hashed, so that a file is hashed again only when its size,
// modification time, change time or inode differ, or when it was modified
// within kRacySeconds of its hashing (a write in the same clock tick would
// leave the status as it was). Thread-safe: the adapters of a run share one.
class FileFingerprints {
 public:
  static constexpr int64_t kRacySeconds = 2;
  static constexpr size_t kSha256HexSize = 64;

  // Reads a table written by Save; lines that cannot be read are dropped
  // (those files are hashed again).
  void Load(std::string_view text);
  // Load from the file at `path`, read a block at a time. A file that cannot
  // be read, or that holds more than kMaxReadFileBytes, leaves the table
  // empty (every file is hashed again).
  void LoadFile(const std::string& path);
  // Hands the table, in Load's form, to `write` a block at a time: the table
  // of a large tree takes megabytes, and one text of its whole size would be
  // memory the process touches for the first time, which costs more than
  // making the text. Stops at the first block `write` fails (a nonzero
  // errno) and returns that; else 0.
  int Save(const std::function<int(std::string_view block)>& write) const;
  // Whether anything was hashed since Load.
  bool changed() const;

  // The fingerprints of `paths` (relative to `root`), in their order.
  // Files that must be hashed are hashed on all cores. Errors: a file that
  // cannot be read, or that changed while it was hashed.
  Result<std::vector<FileFingerprint>> Fingerprint(const std::string& root,
                                                   const std::vector<std::string>& paths);

 private:
  // The digest is held in place, not as a std::string of its own: a saved
  // table of a large tree has tens of thousands of entries, and each
  // allocation of a load is memory the process touches for the first time.
  struct Entry {
    FileStat stat;
    std::array<char, kSha256HexSize> sha256{};
    int64_t hashed_at_ns = 0;  // wall clock, when its reading began
  };

  // Adds the lines at the start of `text`; returns how much of it they
  // took. Unless `whole`, the text may go on beyond its end: it stops
  // before a line that might.
  size_t LoadLines(std::string_view text, bool whole) REQUIRES(mu_);
  // Whether the recorded digest still holds for `stat`; it is copied to
  // `digest` when it does.
  bool Reusable(const std::string& path, const FileStat& stat,
                std::array<char, kSha256HexSize>* digest) const REQUIRES(mu_);

  mutable Mutex mu_;
  std::unordered_map<std::string, Entry> entries_ GUARDED_BY(mu_);
  bool changed_ GUARDED_BY(mu_) = false;
};

// Hashes the file at `path`, with the status it had when its reading began.
// Errors: the file cannot be read, or it changed while it was read.
Result<FileFingerprint> HashFile(const std::string& path);

}  // namespace tandor

#endif  // TANDOR_CACHE_FILE_FINGERPRINTS_H_
