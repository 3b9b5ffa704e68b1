#ifndef TANDOR_CACHE_TOOL_CACHE_H_
#define TANDOR_CACHE_TOOL_CACHE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/temporary_paths.h"
#include "cache/file_fingerprints.h"
#include "cache/prefetch_queue.h"
#include "cache/record_store.h"

namespace tandor {

// Where a run keeps its tools' results, and whether it uses them at all.
struct CacheSettings {
  bool enabled = true;
  // The cache folder; empty for ".tandor/cache" of the working folder. A
  // relative path is taken from the working folder.
  std::string folder;
  uint64_t size_limit = uint64_t{1} << 30;
};

// The cache of a run (Runtime::tool_cache): its settings, the record store opened
// at first use, and the file fingerprints of the working folder (kept in
// ".tandor/file-hashes" there: statuses and inodes mean nothing elsewhere).
// Thread-safe: the adapters of a run use it at once.
class ToolCache {
 public:
  // The files it writes are listed in `temporary` while they are made; it
  // must outlive the cache.
  explicit ToolCache(TemporaryPaths& temporary);
  ToolCache(const ToolCache&) = delete;
  ToolCache& operator=(const ToolCache&) = delete;
  ~ToolCache();

  // Starts reading the fingerprints of `working_dir` on a thread of their
  // own when it has a saved table, so that the reading overlaps the rest of
  // the start-up and the first adapters find it done. Fingerprints waits for
  // it, and so do Finish and Reset, which a run that ends before any adapter
  // asks relies on. Called during start-up, before any tool runs.
  void Preload(const std::string& working_dir);
  // Set during start-up, before any tool runs.
  void Configure(CacheSettings settings);
  CacheSettings settings() const;

  // The store, opened at first use below `working_dir`; nullptr when the
  // cache is off or cannot be used. The first failure to open it is given
  // back once in `warning` (and the run goes on without the cache).
  const RecordStore* Store(const std::string& working_dir, std::string* warning);
  // The fingerprints of `working_dir`'s files, read at first use (or by
  // Preload).
  FileFingerprints& Fingerprints(const std::string& working_dir);
  // The folders of the working folder that input patterns never enter: the
  // run's own ".tandor" and the cache folder when it lies inside.
  std::vector<std::string> SkippedFolders(const std::string& working_dir) const;
  // The input files of a cached tool: the files of `working_dir` that
  // `inputs` match, outside the skipped folders, less those that `outputs`
  // match (what the tool makes is restored from the cache, so it is no
  // input, even where an input pattern covers it). Errors: those of
  // ExpandPathPatterns.
  Result<std::vector<std::string>> InputFiles(const std::string& working_dir,
                                              const std::vector<std::string>& inputs,
                                              const std::vector<std::string>& outputs) const;

  // Starts hashing the input files (InputFiles) on the threads of work
  // ahead, for an adapter that is about to wait for its inputs' values.
  // What it hashes enters the fingerprints as any hashing does, with the
  // status each file had, so a file that its producer writes meanwhile is
  // hashed again when asked for. The job's number for ClaimPrefetch; 0 when
  // the cache is off or the folder has saved hashes. Errors are left to the
  // hashing that follows.
  uint64_t Prefetch(const std::string& working_dir, std::vector<std::string> inputs,
                    std::vector<std::string> outputs);
  // Before the adapter hashes its inputs: the job stops (what it hashed is
  // in the fingerprints; a file it hashes at this moment may be hashed by
  // both, which is harmless).
  void ClaimPrefetch(uint64_t job);

  // Whether the run opened the store or has file fingerprints: whether
  // Finish has anything to do.
  bool Used() const;
  // At the end of the run: drops the work ahead not begun, saves the
  // fingerprints and bounds the store to its size. Returns the warnings of
  // what failed.
  std::vector<std::string> Finish();

  // Forgets everything: settings to their defaults, nothing opened, no
  // reading or work ahead left running.
  void Reset();

 private:
  std::string FolderFor(const std::string& working_dir) const REQUIRES(mu_);
  // Waits for the reading that Preload started, if any.
  void JoinPreload() REQUIRES(mu_);

  TemporaryPaths& temporary_;
  mutable Mutex mu_;
  CacheSettings settings_ GUARDED_BY(mu_);
  std::string working_dir_ GUARDED_BY(mu_);
  std::optional<RecordStore> store_ GUARDED_BY(mu_);
  bool failed_ GUARDED_BY(mu_) = false;
  std::unique_ptr<FileFingerprints> fingerprints_ GUARDED_BY(mu_);  // made once
  // Fills *fingerprints_ while it runs (Preload); joined before anyone else
  // uses the table.
  std::thread preload_ GUARDED_BY(mu_);
  // Its jobs take mu_ (Fingerprints), so it is stopped before mu_ is taken.
  PrefetchQueue prefetch_;
};

}  // namespace tandor

#endif  // TANDOR_CACHE_TOOL_CACHE_H_
