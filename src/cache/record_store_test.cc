/*
 * Exercises RecordStore on real folders in a temporary directory: the secret, records, stored
 * outputs, last keys and eviction. The tests also go behind the store's back, renaming, rewriting
 * or back-dating files under its folder, and then check what it returns and what is left on disk.
 * They spell out the folder layout and the ".tmp-" prefix themselves, so a change of either in the
 * store must be made here too. Eviction goes by modification times, which SetAge sets so that no
 * test has to sleep.
 */
#include "cache/record_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "cache/beside_file.h"
#include "cache/digest.h"

namespace tandor {
namespace {

// A failed stat gives 0, which matches none of the modes expected below, so a missing file fails
// the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A negative age gives a time in the future. The assertion ends only this helper on failure: the
// calling test is marked failed but runs on.
void SetAge(const std::string& path, time_t seconds_ago) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds_ago;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(RecordStoreTest, SecretIsPrivateAndKept) {
  test_support::TempDir dir;
  TemporaryPaths temporary;
  Result<RecordStore> first = RecordStore::Open(dir.Path("c"), temporary);
  ASSERT_OK(first);
  Result<RecordStore> second = RecordStore::Open(dir.Path("c"), temporary);
  ASSERT_OK(second);
  EXPECT_EQ(first.value().secret().size(), 32u);
  // The second Open finds the secret in place and reads it; only a folder without a readable one
  // gets new random bytes.
  EXPECT_EQ(first.value().secret(), second.value().secret());
  EXPECT_EQ(ModeOf(dir.Path("c/secret")), 0600u);
  Result<RecordStore> other = RecordStore::Open(dir.Path("d"), temporary);
  ASSERT_OK(other);
  EXPECT_NE(other.value().secret(), first.value().secret());
}

TEST(RecordStoreTest, AFolderThatCannotBeMadeIsAnError) {
  test_support::TempDir dir;
  TemporaryPaths temporary;
  dir.Write("file", "x");
  EXPECT_FALSE(RecordStore::Open(dir.Path("file/cache"), temporary).ok());
}

TEST(RecordStoreTest, RecordsByKeyAndDamagedOnes) {
  test_support::TempDir dir;
  TemporaryPaths temporary;
  Result<RecordStore> store = RecordStore::Open(dir.Path("c"), temporary);
  ASSERT_OK(store);
  CacheRecord record{std::string(64, '1'), "{}", {}, 1000, 20};
  Result<std::optional<CacheRecord>> none = store.value().Find(record.key);
  ASSERT_OK(none);
  // A key with no record is a success holding nullopt, not an error, hence the two separate
  // checks.
  EXPECT_FALSE(none.value().has_value());
  ASSERT_OK(store.value().Put(record));
  Result<std::optional<CacheRecord>> found = store.value().Find(record.key);
  ASSERT_OK(found);
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(*found.value(), record);

  // A record filed under another key, and one changed on disk.
  std::string moved = dir.Path("c/results/" + std::string(64, '2'));
  // The rename leaves the record's text intact, so only the comparison of the key inside it with
  // the key asked for can reject it.
  ASSERT_EQ(::rename(dir.Path("c/results/" + record.key).c_str(), moved.c_str()), 0);
  EXPECT_FALSE(store.value().Find(std::string(64, '2')).ok());
  std::string text = dir.Read("c/results/" + std::string(64, '2'));
  text[text.size() - 3] ^= 1;
  // Filed under its own name again, so that the changed byte, not the file name, is what makes
  // Find fail.
  dir.Write("c/results/" + record.key, text, 0600);
  Result<std::optional<CacheRecord>> damaged = store.value().Find(record.key);
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.error().message().find("is damaged"), std::string::npos);
}

TEST(RecordStoreTest, OutputsComeBackWithTheirModeAndDamageIsSeen) {
  test_support::TempDir dir;
  TemporaryPaths temporary;
  Result<RecordStore> opened = RecordStore::Open(dir.Path("c"), temporary);
  ASSERT_OK(opened);
  const RecordStore& store = opened.value();
  // The mode differs from the 0600 that the store gives its own copies, so 0750 can come back only
  // from the recorded output.
  dir.Write("work/dist/tool", "#!/bin/sh\n", 0750);
  Result<RecordedOutput> stored = store.StoreOutput(dir.Path("work"), "dist/tool");
  ASSERT_OK(stored);
  EXPECT_EQ(stored.value().sha256, Sha256Hex("#!/bin/sh\n"));
  EXPECT_EQ(stored.value().mode, 0750u);
  EXPECT_EQ(stored.value().size, 10u);

  std::string target = dir.Path("fresh/dist/tool");
  // Staging makes fresh/dist and a checked copy beside the target; the target itself appears only
  // with CommitBeside.
  RecordStore::StagedOutput staged = store.StageOutput(stored.value(), target);
  ASSERT_EQ(staged.status, RecordStore::Staged::kReady) << staged.error.message();
  ASSERT_OK(CommitBeside(temporary, staged.beside, target));
  EXPECT_EQ(dir.Read("fresh/dist/tool"), "#!/bin/sh\n");
  EXPECT_EQ(ModeOf(target), 0750u);

  std::string blob = dir.Path("c/outputs/" + stored.value().sha256);
  // The new content has 19 bytes where the record says 10, so the size check already refuses it,
  // before the digests are compared.
  dir.Write("c/outputs/" + stored.value().sha256, "#!/bin/sh\nrm -rf /\n", 0600);
  staged = store.StageOutput(stored.value(), dir.Path("other/tool"));
  EXPECT_EQ(staged.status, RecordStore::Staged::kDamaged);
  EXPECT_FALSE(Exists(dir.Path("other/tool")));
  ASSERT_EQ(::unlink(blob.c_str()), 0);
  EXPECT_EQ(store.StageOutput(stored.value(), dir.Path("other/tool")).status,
            RecordStore::Staged::kMissing);
}

TEST(RecordStoreTest, LastKeysByAdapter) {
  test_support::TempDir dir;
  TemporaryPaths temporary;
  Result<RecordStore> store = RecordStore::Open(dir.Path("c"), temporary);
  ASSERT_OK(store);
  EXPECT_FALSE(store.value().LastKey("build").has_value());
  CacheKey key;
  key.Add(KeyPart::Kind::kCommand, "", "c");
  ASSERT_OK(store.value().PutLastKey("build", key));
  ASSERT_TRUE(store.value().LastKey("build").has_value());
  EXPECT_EQ(store.value().LastKey("build")->parts(), key.parts());
  EXPECT_FALSE(store.value().LastKey("test").has_value());
}

TEST(RecordStoreTest, EvictsLeastRecentlyUsedFirst) {
  test_support::TempDir dir;
  TemporaryPaths temporary;
  Result<RecordStore> opened = RecordStore::Open(dir.Path("c"), temporary);
  ASSERT_OK(opened);
  const RecordStore& store = opened.value();
  std::vector<CacheRecord> records;
  for (char c : {'a', 'b', 'c'}) {
    // The records differ only in their letter, so they take the same number of bytes; the bounds
    // below count in that size.
    records.push_back(CacheRecord{std::string(64, c), std::string(1000, c), {}, 0, 0});
    ASSERT_OK(store.Put(records.back()));
  }
  SetAge(dir.Path("c/results/" + records[0].key), 300);
  SetAge(dir.Path("c/results/" + records[1].key), 200);
  SetAge(dir.Path("c/results/" + records[2].key), 100);
  store.Touch(records[0]);  // used now: the newest
  dir.Write("c/results/.tmp-leftover", "x", 0600);
  SetAge(dir.Path("c/results/.tmp-leftover"), 2 * 24 * 3600);

  uint64_t one = dir.Read("c/results/" + records[0].key).size();
  // Three records take 3 * one. After the touch the order is b, c, a: removing b leaves 2 * one,
  // which fits, so c stays.
  ASSERT_OK(store.Evict(2 * one + 10));
  EXPECT_TRUE(Exists(dir.Path("c/results/" + records[0].key)));
  EXPECT_FALSE(Exists(dir.Path("c/results/" + records[1].key)));
  EXPECT_TRUE(Exists(dir.Path("c/results/" + records[2].key)));
  EXPECT_FALSE(Exists(dir.Path("c/results/.tmp-leftover")));
  ASSERT_OK(store.Evict(0));
  EXPECT_FALSE(Exists(dir.Path("c/results/" + records[0].key)));
  // The secret lies outside results/ and outputs/, so even a bound of 0 leaves it.
  EXPECT_TRUE(Exists(dir.Path("c/secret")));
}

TEST(RecordStoreTest, EvictsWholeResultsAndKeepsOutputsOthersUse) {
  test_support::TempDir dir;
  TemporaryPaths temporary;
  Result<RecordStore> opened = RecordStore::Open(dir.Path("c"), temporary);
  ASSERT_OK(opened);
  const RecordStore& store = opened.value();
  std::vector<RecordedOutput> outs;
  // Different lengths give different digests, so the store holds three separate contents.
  for (size_t size : {1000, 2000, 3000}) {
    dir.Write("w/f" + std::to_string(size), std::string(size, 'x'));
    Result<RecordedOutput> stored = store.StoreOutput(dir.Path("w"), "f" + std::to_string(size));
    ASSERT_OK(stored);
    outs.push_back(stored.value());
  }
  CacheRecord old_one{std::string(64, 'a'), "{}", {outs[0]}, 0, 0};
  CacheRecord new_one{std::string(64, 'b'), "{}", {outs[0], outs[1]}, 0, 0};
  ASSERT_OK(store.Put(old_one));
  ASSERT_OK(store.Put(new_one));
  SetAge(dir.Path("c/results/" + old_one.key), 300);
  // Much younger than old_one, yet it must go first: outputs without a user are removed before any
  // result, whatever their age.
  SetAge(dir.Path("c/outputs/" + outs[2].sha256), 10);  // no record uses it

  auto blob = [&](const RecordedOutput& o) { return Exists(dir.Path("c/outputs/" + o.sha256)); };
  uint64_t record_size = dir.Read("c/results/" + new_one.key).size();
  // Room for everything but the unused output.
  ASSERT_OK(store.Evict(2 * record_size + 3000 + 100));
  EXPECT_FALSE(blob(outs[2]));
  EXPECT_TRUE(Exists(dir.Path("c/results/" + old_one.key)));
  // Room for the newer result alone: the older goes, the output both use stays.
  ASSERT_OK(store.Evict(record_size + 3000 + 100));
  // Removing old_one lowers the users of outs[0] from 2 to 1, so that content stays. What remains
  // is record_size + 1000 + 2000, within the bound.
  EXPECT_FALSE(Exists(dir.Path("c/results/" + old_one.key)));
  EXPECT_TRUE(Exists(dir.Path("c/results/" + new_one.key)));
  EXPECT_TRUE(blob(outs[0]));
  EXPECT_TRUE(blob(outs[1]));
  ASSERT_OK(store.Evict(0));
  EXPECT_FALSE(blob(outs[0]));
  EXPECT_FALSE(blob(outs[1]));
}

TEST(RecordStoreTest, AFoundSizeServesUntilAFolderChanges) {
  test_support::TempDir dir;
  TemporaryPaths temporary;
  Result<RecordStore> opened = RecordStore::Open(dir.Path("c"), temporary);
  ASSERT_OK(opened);
  const RecordStore& store = opened.value();
  CacheRecord old_one{std::string(64, 'a'), std::string(1000, 'a'), {}, 0, 0};
  CacheRecord new_one{std::string(64, 'b'), std::string(1000, 'b'), {}, 0, 0};
  ASSERT_OK(store.Put(old_one));
  SetAge(dir.Path("c/results/" + old_one.key), 300);
  uint64_t one = dir.Read("c/results/" + old_one.key).size();
  // Evict records a size only when both folder times are more than 100 ms older than its listing;
  // 60 seconds is well past that.
  auto settle = [&] {
    SetAge(dir.Path("c/results"), 60);
    SetAge(dir.Path("c/outputs"), 60);
  };
  // Folders changed a moment ago are counted, not remembered (a time in the
  // future stands for "now" however slowly the test runs).
  SetAge(dir.Path("c/results"), -10);
  ASSERT_OK(store.Evict(10 * one));
  EXPECT_FALSE(Exists(dir.Path("c/size")));
  settle();
  ASSERT_OK(store.Evict(10 * one));
  EXPECT_TRUE(Exists(dir.Path("c/size")));
  // Trusted while the folders keep their times: a file slipped in behind
  // the folder's back is not seen...
  dir.Write("c/results/" + std::string(64, 'x'), std::string(5 * one, 'x'), 0600);
  settle();
  // The recorded size is one, which fits 2 * one, so Evict returns without listing. A recount
  // would find 6 * one.
  ASSERT_OK(store.Evict(2 * one));
  EXPECT_TRUE(Exists(dir.Path("c/results/" + old_one.key)));
  // ...but a smaller bound than the size found is enforced, and every write
  // through the store is seen.
  ASSERT_OK(store.Evict(one / 2));
  // one / 2 is below the recorded size, so the folders are listed. The slipped-in file cannot be
  // decoded and goes first; one bytes are still too many, so old_one follows.
  EXPECT_FALSE(Exists(dir.Path("c/results/" + old_one.key)));
  ASSERT_OK(store.Put(old_one));
  settle();
  ASSERT_OK(store.Evict(10 * one));
  // The rename into results/ moves the folder's time away from the recorded one. Without that, the
  // recorded size of one would fit one + 10 and both records would stay.
  ASSERT_OK(store.Put(new_one));
  SetAge(dir.Path("c/results/" + old_one.key), 300);
  ASSERT_OK(store.Evict(one + 10));
  EXPECT_FALSE(Exists(dir.Path("c/results/" + old_one.key)));
  EXPECT_TRUE(Exists(dir.Path("c/results/" + new_one.key)));
}

}  // namespace
}  // namespace tandor
