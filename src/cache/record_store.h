#ifndef TANDOR_CACHE_RECORD_STORE_H_
#define TANDOR_CACHE_RECORD_STORE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/temporary_paths.h"
#include "base/error.h"
#include "base/result.h"
#include "cache/cache_key.h"
#include "cache/cache_record.h"

namespace tandor {

// A cache folder: results by key, output contents by their own digest, the
// last key of each adapter, and the secret that sensitive values are
// HMAC'd under. Every file is written beside its place and renamed there,
// so that runs sharing the folder at the same moment never see a part of
// one; contents are checked against their digests whenever they are read.
//
//   secret             32 random bytes, readable by the owner only
//   results/<key>      CacheRecord files (EncodeCacheRecord)
//   outputs/<sha256>   output contents
//   last/<sha256>      the last recorded key of the adapter of that name
//   size               what results/ and outputs/ took when Evict last found
//                      them within its bound, with their folders' times then
//
// Each call stands alone, so one store may be used from many threads.
class RecordStore {
 public:
  // Opens the cache at `folder`, making it and the secret on first use. Its
  // files are made beside their places, listed in `temporary` (which must
  // outlive the store) until they are in place. Errors: the folder cannot be
  // made or written, or the secret read.
  static Result<RecordStore> Open(const std::string& folder, TemporaryPaths& temporary);

  const std::string& folder() const { return folder_; }
  const std::string& secret() const { return secret_; }

  // The record under `key`; nullopt when there is none. Errors: a record
  // that cannot be read or does not match its digest (the text names it).
  Result<std::optional<CacheRecord>> Find(const std::string& key) const;
  Error Put(const CacheRecord& record) const;

  // Copies the file `rel` below `root` into the store. Errors: it cannot be
  // read, or it changed while it was copied.
  Result<RecordedOutput> StoreOutput(const std::string& root, const std::string& rel) const;

  // How StageOutput went.
  enum class Staged { kReady, kMissing, kDamaged };
  struct StagedOutput {
    Staged status = Staged::kReady;
    std::string beside;  // kReady: the new file beside the target
    Error error;         // kDamaged: why
  };
  // Writes the stored content of `output` into a new file beside `target`
  // (its folders made as needed) with the recorded mode, checking it against
  // its digest on the way; CommitBeside puts it in place. kMissing when the
  // store does not hold it (evicted), kDamaged when it cannot be read or does
  // not match its digest, or when the file cannot be written.
  StagedOutput StageOutput(const RecordedOutput& output, const std::string& target) const;

  // Marks `record` and its outputs as used now, for the eviction order.
  void Touch(const CacheRecord& record) const;

  // The last key recorded for the adapter `adapter`; nullopt when none (or
  // when its file cannot be read: it only serves to tell what changed).
  std::optional<CacheKey> LastKey(const std::string& adapter) const;
  Error PutLastKey(const std::string& adapter, const CacheKey& key) const;

  // Removes results, least recently used first, each with the outputs that
  // no other result uses, until results and outputs take at most `limit`
  // bytes; outputs that no result uses go first. Leftovers of writes that
  // never finished are removed once they are a day old. While neither folder
  // has changed since a call found them within a bound (their modification
  // times, which every file made, renamed or removed there moves, are those
  // recorded in "size"), their size is known without reading them: a run that
  // stored nothing costs two stats and a small read.
  Error Evict(uint64_t limit) const;

 private:
  std::string ResultPath(const std::string& key) const;
  std::string OutputPath(const std::string& sha256) const;

  TemporaryPaths* temporary_ = nullptr;
  std::string folder_;
  std::string secret_;
};

}  // namespace tandor

#endif  // TANDOR_CACHE_RECORD_STORE_H_
