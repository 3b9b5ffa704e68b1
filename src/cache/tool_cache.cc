#include "cache/tool_cache.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/fs.h"
#include "base/memory_limits.h"
#include "base/mutex.h"
#include "base/processors.h"
#include "base/start_thread.h"
#include "cache/beside_file.h"
#include "cache/path_patterns.h"

namespace tandor {
namespace {

constexpr char kRunFolder[] = ".tandor";
constexpr mode_t kRunFolderMode = 0750;  // as the tool logs make it
constexpr char kDefaultCache[] = ".tandor/cache";
constexpr char kFingerprintFile[] = ".tandor/file-hashes";

// The threads of work ahead: a quarter of the cores, so that hashing for
// adapters that still wait leaves most of them to those that run.
size_t PrefetchThreads() { return std::max<size_t>(1, UsableProcessors() / 4); }

}  // namespace

ToolCache::ToolCache(TemporaryPaths& temporary)
    : temporary_(temporary), prefetch_(PrefetchThreads()) {}

ToolCache::~ToolCache() {
  prefetch_.Stop();
  MutexLock lock(mu_);
  JoinPreload();
}

void ToolCache::Preload(const std::string& working_dir) {
  std::string path = JoinPath(working_dir, kFingerprintFile);
  // A folder without a table, the first run's, starts no thread.
  if (::access(path.c_str(), F_OK) != 0) return;
  MutexLock lock(mu_);
  if (fingerprints_) return;
  auto fingerprints = std::make_unique<FileFingerprints>();
  Result<std::thread> started =
      StartThread([table = fingerprints.get(), path] {
        WaitForMemoryOnThisThread();
        table->LoadFile(path);
      });
  // Without a thread the table is read at first use, as without Preload.
  if (!started.ok()) return;
  fingerprints_ = std::move(fingerprints);
  working_dir_ = working_dir;
  preload_ = std::move(started).value();
}

void ToolCache::JoinPreload() {
  if (preload_.joinable()) preload_.join();
}

void ToolCache::Configure(CacheSettings settings) {
  MutexLock lock(mu_);
  settings_ = std::move(settings);
}

CacheSettings ToolCache::settings() const {
  MutexLock lock(mu_);
  return settings_;
}

std::string ToolCache::FolderFor(const std::string& working_dir) const {
  if (settings_.folder.empty()) return JoinPath(working_dir, kDefaultCache);
  if (settings_.folder.front() == '/') return settings_.folder;
  return JoinPath(working_dir, settings_.folder);
}

const RecordStore* ToolCache::Store(const std::string& working_dir, std::string* warning) {
  MutexLock lock(mu_);
  if (!settings_.enabled || failed_) return nullptr;
  if (store_) return &*store_;
  std::string folder = FolderFor(working_dir);
  Result<RecordStore> opened = RecordStore::Open(folder, temporary_);
  if (!opened.ok()) {
    failed_ = true;
    *warning = "the cache folder " + folder +
               " cannot be used, so every tool runs: " + opened.error().message();
    return nullptr;
  }
  store_ = std::move(opened).value();
  return &*store_;
}

FileFingerprints& ToolCache::Fingerprints(const std::string& working_dir) {
  MutexLock lock(mu_);
  JoinPreload();
  if (!fingerprints_) {
    fingerprints_ = std::make_unique<FileFingerprints>();
    working_dir_ = working_dir;
    fingerprints_->LoadFile(JoinPath(working_dir, kFingerprintFile));
  }
  return *fingerprints_;
}

std::vector<std::string> ToolCache::SkippedFolders(const std::string& working_dir) const {
  MutexLock lock(mu_);
  std::vector<std::string> skipped = {kRunFolder};
  std::string folder = FolderFor(working_dir);
  std::string prefix = working_dir + "/";
  if (folder.compare(0, prefix.size(), prefix) == 0) {
    std::string inside = folder.substr(prefix.size());
    while (!inside.empty() && inside.back() == '/') inside.pop_back();
    if (!inside.empty()) skipped.push_back(inside);
  }
  return skipped;
}

Result<std::vector<std::string>> ToolCache::InputFiles(
    const std::string& working_dir, const std::vector<std::string>& inputs,
    const std::vector<std::string>& outputs) const {
  Result<std::vector<std::string>> found =
      ExpandPathPatterns(working_dir, inputs, SkippedFolders(working_dir));
  if (!found.ok()) return found;
  std::vector<std::string>& files = found.value();
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const std::string& path) {
                               return std::any_of(outputs.begin(), outputs.end(),
                                                  [&](const std::string& p) {
                                                    return MatchPathPattern(p, path);
                                                  });
                             }),
              files.end());
  return found;
}

uint64_t ToolCache::Prefetch(const std::string& working_dir, std::vector<std::string> inputs,
                             std::vector<std::string> outputs) {
  // Work ahead pays where much is to be hashed: in a folder without saved
  // hashes (a first run, a fresh checkout). With them, most files are vouched
  // for by their status, and work ahead would only read every status twice.
  if (!settings().enabled || ::access(JoinPath(working_dir, kFingerprintFile).c_str(), F_OK) == 0) {
    return 0;
  }
  return prefetch_.Start([this, working_dir, inputs = std::move(inputs),
                          outputs = std::move(outputs)](const std::atomic<bool>& claimed) {
    Result<std::vector<std::string>> files = InputFiles(working_dir, inputs, outputs);
    if (!files.ok()) return;
    FileFingerprints& table = Fingerprints(working_dir);
    // One file at a time, on this thread alone: a file that is missing yet
    // leaves the others hashed, the work ahead takes no more cores, and
    // once the adapter claims it, it hashes the rest on all cores itself.
    for (const std::string& file : files.value()) {
      if (claimed) return;
      (void)table.Fingerprint(working_dir, {file});
    }
  });
}

void ToolCache::ClaimPrefetch(uint64_t job) { prefetch_.Claim(job); }

bool ToolCache::Used() const {
  MutexLock lock(mu_);
  return store_.has_value() || fingerprints_ != nullptr;
}

std::vector<std::string> ToolCache::Finish() {
  prefetch_.Stop();
  MutexLock lock(mu_);
  JoinPreload();
  std::vector<std::string> warnings;
  if (fingerprints_ && fingerprints_->changed()) {
    std::string path = JoinPath(working_dir_, kFingerprintFile);
    // .tandor/ is missing in a fresh checkout whose every result came from a
    // cache elsewhere: no tool made its logs there.
    Error e = MakeDirs(FolderOf(path), kRunFolderMode);
    const FileFingerprints& table = *fingerprints_;
    if (!e) {
      e = WriteBeside(temporary_, path, 0600, [&table](int fd) {
        return table.Save([fd](std::string_view block) { return WriteAll(fd, block); });
      });
    }
    if (e) {
      warnings.push_back("the file hashes could not be saved: " + e.message());
    }
  }
  if (store_) {
    if (Error e = store_->Evict(settings_.size_limit)) {
      warnings.push_back("the cache could not be bounded to its size: " + e.message());
    }
  }
  return warnings;
}

void ToolCache::Reset() {
  prefetch_.Stop();
  MutexLock lock(mu_);
  JoinPreload();
  settings_ = CacheSettings();
  working_dir_.clear();
  store_.reset();
  failed_ = false;
  fingerprints_.reset();
}

}  // namespace tandor
