#include "cache/file_fingerprints.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "cache/digest.h"

namespace tandor {
namespace {

constexpr int64_t kNanos = 1'000'000'000;

// The table as Save writes it.
std::string Saved(const FileFingerprints& table) {
  std::string text;
  EXPECT_EQ(table.Save([&text](std::string_view block) {
    text += block;
    return 0;
  }), 0);
  return text;
}

// A table line saying `rel` has content digest `sha` under its current
// status, hashed `age_s` seconds after its modification.
std::string TableLine(const std::string& root, const std::string& rel, const std::string& sha,
                      int64_t age_s) {
  Result<FileStat> stat = StatFile(root + "/" + rel);
  EXPECT_OK(stat);
  const FileStat& s = stat.value();
  return sha + " " + std::to_string(s.size) + " " + std::to_string(s.mtime_ns) + " " +
         std::to_string(s.ctime_ns) + " " + std::to_string(s.inode) + " " +
         std::to_string(s.device) + " " + std::to_string(int{s.executable}) + " " +
         std::to_string(s.mtime_ns + age_s * kNanos) + " " + std::to_string(rel.size()) + ":" +
         rel + "\n";
}

TEST(FileFingerprintsTest, HashesOnlyWhatTheStatusDoesNotVouchFor) {
  test_support::TempDir dir;
  dir.Write("old", "old content");
  dir.Write("racy", "racy content");
  dir.Write("rewritten", "new content");
  const std::string fake(64, 'f');
  FileFingerprints table;
  // "rewritten" was recorded under another status (a size of 1).
  std::string rewritten = TableLine(dir.path(), "rewritten", fake, 10);
  rewritten.replace(65, rewritten.find(' ', 65) - 65, "1");
  table.Load(TableLine(dir.path(), "old", fake, 10) + TableLine(dir.path(), "racy", fake, 1) +
             rewritten + "a broken line\n");
  EXPECT_FALSE(table.changed());

  Result<std::vector<FileFingerprint>> got =
      table.Fingerprint(dir.path(), {"old", "racy", "rewritten"});
  ASSERT_OK(got);
  EXPECT_EQ(got.value()[0].sha256, fake);  // trusted: not hashed again
  EXPECT_EQ(got.value()[1].sha256, Sha256Hex("racy content"));
  EXPECT_EQ(got.value()[2].sha256, Sha256Hex("new content"));
  EXPECT_TRUE(table.changed());
}

TEST(FileFingerprintsTest, SaveAndLoadKeepOddNamesAndTheExecutableBit) {
  test_support::TempDir dir;
  std::vector<std::string> names = {"plain", "with space", "line\nbreak", "tool"};
  for (const std::string& name : names) dir.Write(name, name, name == "tool" ? 0755 : 0644);
  FileFingerprints first;
  Result<std::vector<FileFingerprint>> hashed = first.Fingerprint(dir.path(), names);
  ASSERT_OK(hashed);
  EXPECT_TRUE(hashed.value()[3].stat.executable);
  EXPECT_FALSE(hashed.value()[0].stat.executable);

  FileFingerprints second;
  second.Load(Saved(first));
  EXPECT_EQ(Saved(second).size(), Saved(first).size());
  Result<std::vector<FileFingerprint>> again = second.Fingerprint(dir.path(), names);
  ASSERT_OK(again);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(again.value()[i].sha256, Sha256Hex(names[i])) << names[i];
    EXPECT_EQ(again.value()[i].stat, hashed.value()[i].stat) << names[i];
  }
}

// The pieces of a saved table between line breaks, sorted: tables that hold
// the same entries give the same pieces whatever their order.
std::vector<std::string> SortedPieces(const std::string& table) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
    pieces.push_back(table.substr(start, end - start));
  }
  std::sort(pieces.begin(), pieces.end());
  return pieces;
}

TEST(FileFingerprintsTest, AFileIsReadInBlocksAsTheWholeTextIs) {
  // Lines of every kind, many blocks long: lines cut by a block's end, names
  // that hold a line break or are longer than a block, broken lines, a path
  // given twice (the later line counts) and a last line without its end.
  std::string table, kept;
  auto line = [](const std::string& path, int n) {
    std::string sha(64, "0123456789abcdef"[n % 16]);
    return sha + " " + std::to_string(n) + " 1 2 3 4 " + std::to_string(n % 2) + " 5 " +
           std::to_string(path.size()) + ":" + path + "\n";
  };
  for (int i = 0; i < 10000; ++i) {
    std::string path = (i % 2 == 1 ? "line\nbreak/" : "dir/") + std::string(i % 53, 'n') +
                       std::to_string(i);
    if (i == 5000) path = std::string(70 * 1024, 'x');
    std::string good = line(path, i);
    table += good;
    kept += good;
    if (i % 100 == 0) table += "a broken line\n" + std::string(64, 'a') + " 1 2 x\n";
  }
  table += line("dir/" + std::string(10, 'n') + "10", 99);  // replaces the earlier line
  table += line("dir/unended", 1).substr(0, 80);
  test_support::TempDir dir;
  std::string path = dir.Write("table", table);

  FileFingerprints from_text, from_file;
  from_text.Load(table);
  from_file.LoadFile(path);
  std::string saved = Saved(from_text);
  EXPECT_EQ(saved.size(), kept.size());  // the replaced line and its replacement: one size
  EXPECT_EQ(saved.find("dir/unended"), std::string::npos);
  EXPECT_EQ(SortedPieces(Saved(from_file)), SortedPieces(saved));
  // Written a block at a time, each of whole lines; the first write that
  // fails ends the saving.
  int blocks = 0;
  EXPECT_EQ(from_text.Save([&blocks](std::string_view block) {
    EXPECT_EQ(block.back(), '\n');
    return ++blocks == 2 ? EIO : 0;
  }), EIO);
  EXPECT_EQ(blocks, 2);
  // A table that cannot be read is none.
  FileFingerprints missing;
  missing.LoadFile(dir.Path("missing"));
  EXPECT_EQ(Saved(missing), "");
}

TEST(FileFingerprintsTest, ManyFilesHashedAtOnceEachGetTheirOwnDigest) {
  test_support::TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("f" + std::to_string(i));
    dir.Write(names.back(), std::string(static_cast<size_t>(i) * 37, 'a' + i % 26));
  }
  FileFingerprints table;
  Result<std::vector<FileFingerprint>> got = table.Fingerprint(dir.path(), names);
  ASSERT_OK(got);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(got.value()[i].sha256,
              Sha256Hex(std::string(static_cast<size_t>(i) * 37, 'a' + i % 26)));
  }
}

TEST(FileFingerprintsTest, AMissingFileIsAnError) {
  test_support::TempDir dir;
  FileFingerprints table;
  EXPECT_FALSE(table.Fingerprint(dir.path(), {"missing"}).ok());
}

}  // namespace
}  // namespace tandor
