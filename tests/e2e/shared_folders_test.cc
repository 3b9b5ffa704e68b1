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

}  // namespace
}  // namespace tandor::e2e::shared_folders
