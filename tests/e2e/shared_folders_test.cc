// Folders that other users share with a run: the temporary folder its tools'
// private folders are made in, and folders holding the files it replaces.
// What another user may change there must never reach a tool's values or
// redirect a write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace tandor::e2e::shared_folders {
namespace {

using ::testing::HasSubstr;

constexpr uid_t kNobody = 65534;

// ---- The temporary folder of the tools' private folders ----

struct TempFolderCase {
  const char* name;
  mode_t mode;
  bool owned_by_another_user;
  bool refused;
};

void PrintTo(const TempFolderCase& c, std::ostream* os) { *os << c.name; }

class TempFolderTest : public ::testing::TestWithParam<TempFolderCase> {};

// Another user who may rename entries of the temporary folder can put a
// folder of their own in the place of a tool's private one between its making
// and the tool's use of it. Such a folder is refused before any tool starts.
TEST_P(TempFolderTest, IsUsedOnlyWhenNoOtherUserCanSwapItsEntries) {
  const TempFolderCase& c = GetParam();
  if (c.owned_by_another_user && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the folder to another user";
  }
  Workspace ws;
  const std::string tmp = ws.MakeDir("tmp");
  ASSERT_EQ(::chmod(tmp.c_str(), c.mode), 0);
  if (c.owned_by_another_user) {
    ASSERT_EQ(::chown(tmp.c_str(), kNobody, kNobody), 0);
  }
  ws.SetEnv("TMPDIR", tmp);
  ws.Write("a.json", "[" + ToolAdapter("t", "build", {"sh", "-c", "touch ran"}) + "]");

  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});

  if (!c.refused) {
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(ws.Exists("ran"));
    return;
  }
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_FALSE(ws.Exists("ran"));
  EXPECT_THAT(run.out, HasSubstr("error while creating temporary directory : the temporary "
                                 "folder " + tmp));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TempFolderTest,
    ::testing::Values(TempFolderCase{"Private", 0700, false, false},
                      TempFolderCase{"ReadableByAll", 0755, false, false},
                      TempFolderCase{"WritableByAllAndSticky", 01777, false, false},
                      TempFolderCase{"WritableByTheGroupAndSticky", 01770, false, false},
                      TempFolderCase{"WritableByAll", 0777, false, true},
                      TempFolderCase{"WritableByTheGroup", 0770, false, true},
                      TempFolderCase{"OfAnotherUser", 0755, true, true},
                      TempFolderCase{"OfAnotherUserAndSticky", 01777, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Symbolic links in the folders of the files a run replaces ----

struct ReplacedLinkCase {
  const char* name;
  const char* file;   // the replaced file, a link: "shared/st.json" or ".tandor/schema.json"
  mode_t folder_mode;  // of the link's folder ("shared" or ".tandor")
  uid_t folder_owner;
  uid_t link_owner;
  bool dangling;     // the link's target does not exist yet
  bool link_folder;  // the file's folder "shared/d" is the link, to the folder "real"
  bool followed;
};

void PrintTo(const ReplacedLinkCase& c, std::ostream* os) { *os << c.name; }

class ReplacedLinkTest : public ::testing::TestWithParam<ReplacedLinkCase> {};

// In a sticky folder that all may write, a link of another user is followed
// only when that user owns the folder too, as the system's protection of such
// links has it: otherwise any user could make the run replace a file of their
// choosing. The refused run ends with 3 and names the file; the link's target
// stays as it was.
TEST_P(ReplacedLinkTest, IsFollowedOnlyWhenItsOwnerMayPointItThere) {
  const ReplacedLinkCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links to another user";
  Workspace ws;
  const std::string folder = std::string(c.file).substr(0, std::string(c.file).find('/'));
  ws.MakeDir(folder);
  ASSERT_EQ(::chmod(ws.Path(folder).c_str(), c.folder_mode), 0);
  ASSERT_EQ(::chown(ws.Path(folder).c_str(), c.folder_owner, c.folder_owner), 0);
  std::string link = ws.Path(c.file);
  std::string target = ws.Path("target.json");
  if (c.link_folder) {
    ws.MakeDir("real");
    link = ws.Path("shared/d");
    target = ws.Path("real/target.json");
  }
  const bool saved_schema = std::string(c.file) == ".tandor/schema.json";
  // What the target holds before: the saved schema is read at the start.
  const std::string earlier = saved_schema ? ModelFile("{}") : "earlier";
  if (!c.dangling) ws.Write(c.link_folder ? "real/target.json" : "target.json", earlier);
  ASSERT_EQ(::symlink(c.link_folder ? ws.Path("real").c_str() : target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
  const std::string out = c.link_folder ? "shared/d/target.json" : c.file;
  std::vector<std::string> args;
  if (!saved_schema) args = {"--out", out};

  RunResult run = ws.Run(args);

  if (c.followed) {
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_THAT(ws.Read(target.substr(ws.path().size() + 1)),
                HasSubstr(saved_schema ? "\"version\"" : "\"data\""));
    return;
  }
  EXPECT_EQ(run.exit_code, 3) << run.out;
  const std::string shown = saved_schema ? ws.Path(c.file) : out;
  EXPECT_THAT(run.out, HasSubstr(std::string("ERROR: the ") +
                                 (saved_schema ? "saved schema file" : "state file") +
                                 " could not be written: open " + shown + ": "));
  struct stat st;
  if (c.dangling) {
    EXPECT_NE(::lstat(target.c_str(), &st), 0);
  } else {
    EXPECT_EQ(ws.Read(target.substr(ws.path().size() + 1)), earlier);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacedLinkTest,
    ::testing::Values(
        ReplacedLinkCase{"OfAnotherUser", "shared/st.json", 01777, 0, kNobody, false, false, false},
        ReplacedLinkCase{"DanglingOfAnotherUser", "shared/st.json", 01777, 0, kNobody, true, false,
                         false},
        ReplacedLinkCase{"FolderLinkOfAnotherUser", "shared/st.json", 01777, 0, kNobody, false,
                         true, false},
        ReplacedLinkCase{"SavedSchemaOfAnotherUser", ".tandor/schema.json", 01777, 0, kNobody,
                         false, false, false},
        ReplacedLinkCase{"OfThisUser", "shared/st.json", 01777, 0, 0, false, false, true},
        ReplacedLinkCase{"OfTheFolderOwner", "shared/st.json", 01777, kNobody, kNobody, true,
                         false, true},
        ReplacedLinkCase{"InAFolderThatIsNotSticky", "shared/st.json", 0777, 0, kNobody, false,
                         false, true},
        ReplacedLinkCase{"InAStickyFolderOnlyItsOwnerWrites", "shared/st.json", 01755, 0,
                         kNobody, false, false, true},
        ReplacedLinkCase{"SavedSchemaOfThisUser", ".tandor/schema.json", 01777, 0, 0, true, false,
                         true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandor::e2e::shared_folders
