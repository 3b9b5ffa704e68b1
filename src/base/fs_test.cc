/*
 * Runs the file-system helpers against real files and compares contents, modes, inodes and exact
 * error texts. The fixture is built anew for each test, so tests share no folder. Its helpers go
 * through the code under test: files are made by WriteFileAtomic, read back by ReadFile and listed
 * by ListDir. A listing of the whole folder after a write also shows whether a temporary file
 * stayed behind.
 */
#include "base/fs.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"

namespace tandor {
namespace {

using test_support::TempDir;

class FsTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_OK(RemoveAll(dir_.path())); }

  std::string Path(std::string_view name) const { return dir_.Path(name); }

  // `mode` matters only while the file is new: a replaced file keeps its own mode, and a write of
  // identical content changes nothing.
  void Write(std::string_view name, std::string_view data, mode_t mode = 0644) {
    ASSERT_OK(WriteFileAtomic(temporary_, Path(name), data, mode));
  }

  std::string Read(std::string_view name) const {
    Result<std::string> data = ReadFile(Path(name));
    EXPECT_OK(data);
    return data.ok() ? data.value() : "";
  }

  // Uses lstat, so a link reports itself and not its target. The file type bits are included; mask
  // with 07777 to compare permissions.
  mode_t Mode(std::string_view name) const {
    struct stat st;
    EXPECT_EQ(::lstat(Path(name).c_str(), &st), 0);
    return st.st_mode;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const DirEntry& e : ListDir(dir_.path()).value()) names.push_back(e.name);
    return names;
  }

  TempDir dir_{"base-fs-test-"};
  TemporaryPaths temporary_;
};

TEST_F(FsTest, ReadFileErrorsNameThePath) {
  EXPECT_EQ(ReadFile(Path("missing.json")).error().message(),
            "open " + Path("missing.json") + ": no such file or directory");
  // A folder can be opened for reading, so the failure comes from the read itself and the text
  // begins with "read", not "open".
  EXPECT_EQ(ReadFile(dir_.path()).error().message(), "read " + dir_.path() + ": is a directory");
}

TEST_F(FsTest, AtomicWriteCreatesWithModeAndLeavesNoTempFile) {
  // The umask belongs to the whole process, so it is put back right after the write. Here 0666
  // without the bits of 027 leaves 0640.
  mode_t old_umask = ::umask(027);
  Write("new.json", "{}", 0666);
  ::umask(old_umask);
  EXPECT_EQ(Read("new.json"), "{}");
  EXPECT_EQ(Mode("new.json") & 07777, 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"new.json"});
}

TEST_F(FsTest, AtomicWriteReplacesContentAndKeepsTheOldMode) {
  Write("state.json", "a much longer old content");
  ASSERT_EQ(::chmod(Path("state.json").c_str(), 0600), 0);
  Write("state.json", "new", 0644);
  EXPECT_EQ(Read("state.json"), "new");
  EXPECT_EQ(Mode("state.json") & 07777, 0600u);
  EXPECT_EQ(Names(), std::vector<std::string>{"state.json"});
}

TEST_F(FsTest, AtomicWriteLeavesAFileThatHoldsTheDataAsItIs) {
  struct stat before;
  struct stat after;
  Write("state.json", "same");
  ASSERT_EQ(::stat(Path("state.json").c_str(), &before), 0);
  Write("state.json", "same");
  ASSERT_EQ(::stat(Path("state.json").c_str(), &after), 0);
  // An unchanged inode shows that no rename took place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  Write("state.json", "diff");  // the same size, another content
  ASSERT_EQ(::stat(Path("state.json").c_str(), &after), 0);
  // The old file still exists while its replacement is created, so the two cannot have the same
  // inode number.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(Read("state.json"), "diff");
}

TEST_F(FsTest, AtomicWriteFollowsSymbolicLinks) {
  Write("real.json", "old");
  ASSERT_EQ(::symlink("real.json", Path("link.json").c_str()), 0);
  // The target is missing, so stat reports ENOENT and the write takes the path for a new file, at
  // the place the link names.
  ASSERT_EQ(::symlink("created.json", Path("dangling.json").c_str()), 0);
  Write("link.json", "new");
  Write("dangling.json", "made");
  EXPECT_TRUE(S_ISLNK(Mode("link.json")));
  EXPECT_TRUE(S_ISLNK(Mode("dangling.json")));
  EXPECT_EQ(Read("real.json"), "new");
  EXPECT_EQ(Read("created.json"), "made");
  EXPECT_EQ(Names(), (std::vector<std::string>{"created.json", "dangling.json",
                                               "link.json", "real.json"}));
}

TEST_F(FsTest, AtomicWriteToADeviceWritesInPlace) {
  ASSERT_OK(WriteFileAtomic(temporary_, "/dev/null", "discarded", 0644));
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(FsTest, FailedAtomicWriteKeepsTheOldContent) {
  Write("state.json", "old");
  // Make the data write fail half-way: the file size limit stops it.
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, which lets the process raise it again afterwards. Of the 5000
  // bytes, at most 1000 fit before a write fails with EFBIG.
  small.rlim_cur = 1000;
  // By default SIGXFSZ would end the test process; ignored, it leaves write to return the error.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Error err = WriteFileAtomic(temporary_, Path("state.json"), std::string(5000, 'x'), 0644);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(err.message(), "write " + Path("state.json") + ": file too large");
  EXPECT_EQ(Read("state.json"), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"state.json"});
}

TEST_F(FsTest, AtomicWriteErrors) {
  EXPECT_EQ(WriteFileAtomic(temporary_, Path("no/such/dir.json"), "x", 0644).message(),
            "open " + Path("no/such/dir.json") + ": no such file or directory");
  // A folder is no regular file, so it takes the in-place path, where opening it for writing
  // fails.
  EXPECT_EQ(WriteFileAtomic(temporary_, dir_.path(), "x", 0644).message(),
            "open " + dir_.path() + ": is a directory");
  EXPECT_TRUE(Names().empty());
}

TEST_F(FsTest, MakeDirsAndListDir) {
  ASSERT_OK(MakeDirs(Path("a/b/c"), 0755));
  ASSERT_OK(MakeDirs(Path("a/b/"), 0755));  // existing is fine
  Write("a/file", "");
  // The walk from the top stops at "a/file", which exists but is no folder, so the error names
  // that part and not the full path.
  EXPECT_EQ(MakeDirs(Path("a/file/x"), 0755).message(),
            "mkdir " + Path("a/file") + ": not a directory");
  Write("B.json", "");
  Write("_x", "");
  ASSERT_EQ(::symlink("a", Path("link-to-dir").c_str()), 0);

  Result<std::vector<DirEntry>> entries = ListDir(dir_.path());
  ASSERT_OK(entries);
  std::vector<std::pair<std::string, bool>> seen;
  for (const DirEntry& e : entries.value()) seen.emplace_back(e.name, e.is_dir);
  // The order is by byte value: "B" (0x42), "_" (0x5f), "a" (0x61). The link counts as a folder
  // because its target is looked up.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"B.json", false}, {"_x", false}, {"a", true}, {"link-to-dir", true}}));
  EXPECT_EQ(ListDir(Path("missing")).error().message(),
            "open " + Path("missing") + ": no such file or directory");
}

TEST_F(FsTest, TempDirsAreOwnedByTheUserAndRemovable) {
  std::string base = dir_.path().substr(dir_.path().rfind('/') + 1);
  EXPECT_EQ(base.rfind("base-fs-test-", 0), 0u);
  EXPECT_GT(base.size(), std::string("base-fs-test-").size());
  struct stat st;
  ASSERT_EQ(::stat(dir_.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  ASSERT_OK(MakeDirs(Path("x/y"), 0755));
  Write("x/y/z", "data");
  // This link points back to the test's own folder. Removing "x" must delete the link without
  // following it.
  ASSERT_EQ(::symlink(dir_.path().c_str(), Path("x/loop").c_str()), 0);
  EXPECT_OK(RemoveAll(Path("x")));
  EXPECT_TRUE(Names().empty());
  EXPECT_OK(RemoveAll(Path("x")));  // already gone
}

TEST(FsPathTest, PathsAndProcessFacts) {
  EXPECT_EQ(JoinPath("a", "b.json"), "a/b.json");
  EXPECT_EQ(JoinPath("a/", "b"), "a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(ErrnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");

  Result<std::string> exe = ExecutablePath();
  ASSERT_OK(exe);
  // Ties the test to the name of its binary: building it under another name fails here.
  EXPECT_EQ(exe.value().substr(exe.value().rfind('/') + 1), "base_test");
  Result<std::string> cwd = GetCwd();
  ASSERT_OK(cwd);
  EXPECT_EQ(cwd.value().front(), '/');
}

}  // namespace
}  // namespace tandor
