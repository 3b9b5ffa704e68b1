// Folders that other users share with a run: the temporary folder its tools'
// private folders are made in, and folders holding the files it replaces.
// What another user may change there must never reach a tool's values or
// redirect a write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "testing/base/assert_ok.h"
#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::shared_folders {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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

// ---- Runs at the same time in one folder ----

// A tool's script that makes the file `holding` of `ws`, then waits until the
// file "go" exists: the run stays between its start and its end for as long
// as the test needs.
std::string HoldUntilGo(const Workspace& ws, const std::string& holding) {
  return "touch '" + ws.Path(holding) + "'; while [ ! -e '" + ws.Path("go") +
         "' ]; do sleep 0.01; done";
}

// A run in `ws` whose one tool holds it (HoldUntilGo).
std::future<RunResult> StartHeldRun(const Workspace& ws, const std::string& holding,
                                    std::vector<std::string> args) {
  const std::string adapters = "held-" + holding + ".json";
  ws.Write(adapters,
           "[" + ToolAdapter("hold", "build", {"sh", "-c", HoldUntilGo(ws, holding)}) + "]");
  args.insert(args.end(), {"--adapters", adapters, "--stage", "build"});
  return std::async(std::launch::async, [&ws, args] { return ws.Run(args); });
}

void WaitUntilExists(const Workspace& ws, const std::string& name) {
  while (!ws.Exists(name)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Two runs in one folder, each with its own state file and log: the saved
// schema keeps the entries of both, and an entry both saved with other
// attributes is the one of the run that ended last, which says so.
TEST(SharedWorkingFolderTest, RunsAtTheSameTimeKeepEachOthersSchemaEntries) {
  Workspace ws;
  ws.Write("ma.json", ModelFile(R"({"a.x": {"description": "of a", "type": "string"},
                                    "c.z": {"description": "a's", "type": "string"}})"));
  ws.Write("mb.json", ModelFile(R"({"b.y": {"description": "of b", "type": "int"},
                                    "c.z": {"description": "b's", "type": "int"}})"));
  std::future<RunResult> first = StartHeldRun(
      ws, "a-holding", {"--model", "ma.json", "--out", "a.json", "--log", "a.log", "a.x=1"});
  WaitUntilExists(ws, "a-holding");
  RunResult second = ws.Run({"--model", "mb.json", "--out", "b.json", "--log", "b.log", "b.y=2"});
  ws.Write("go", "");
  RunResult run = first.get();
  ASSERT_EQ(second.exit_code, 0) << second.out;
  ASSERT_EQ(run.exit_code, 0) << run.out;

  const std::string saved = ws.Read(".tandor/schema.json");
  EXPECT_THAT(saved, HasSubstr(R"("a.x":{"description":"of a","type":"string"})"));
  EXPECT_THAT(saved, HasSubstr(R"("b.y":{"description":"of b","type":"int"})"));
  EXPECT_THAT(saved, HasSubstr(R"("c.z":{"description":"a's","type":"string"})"));
  EXPECT_THAT(ws.Read("a.log"), HasSubstr("WARNING: the saved schema file " +
                                          ws.Path(".tandor/schema.json") +
                                          " holds entries that another run saved meanwhile with "
                                          "other attributes, this run's replace them: [c.z]"));
  EXPECT_THAT(ws.Read("b.log"), Not(HasSubstr("WARNING: the saved schema")));
  RunResult get = ws.Run({"--get", "b.y", "b.json"});
  EXPECT_EQ(get.exit_code, 0) << get.err;
  EXPECT_EQ(get.out, "2");
}

// Many runs that end at the same moment each add their entry to the saved
// schema; none writes over another's between reading and replacing it.
TEST(SharedWorkingFolderTest, RunsEndingTogetherKeepEveryEntry) {
  constexpr int kRuns = 8;
  Workspace ws;
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < kRuns; ++i) {
    const std::string n = std::to_string(i);
    ws.Write("m" + n + ".json",
             ModelFile(R"({"r)" + n + R"(.x": {"description": "d", "type": "string"}})"));
    runs.push_back(StartHeldRun(ws, "holding" + n,
                                {"--model", "m" + n + ".json", "--out", "s" + n + ".json",
                                 "--log", "l" + n + ".log"}));
  }
  for (int i = 0; i < kRuns; ++i) WaitUntilExists(ws, "holding" + std::to_string(i));
  ws.Write("go", "");
  for (std::future<RunResult>& run : runs) EXPECT_EQ(run.get().exit_code, 0);
  const std::string saved = ws.Read(".tandor/schema.json");
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_THAT(saved, HasSubstr("\"r" + std::to_string(i) + ".x\":"));
  }
}

// ---- The working folder moved away during a run ----

struct MovedFolderCase {
  const char* name;
  bool removed;  // removed with everything in it, else renamed to "moved"
};

void PrintTo(const MovedFolderCase& c, std::ostream* os) { *os << c.name; }

class MovedWorkingFolderTest : public ::testing::TestWithParam<MovedFolderCase> {};

// The run keeps to the folder it started in: the tools that start after it
// was renamed start in it and keep their logs there, and the run leaves its
// files there. The old path is never made again, also when the folder is
// gone.
TEST_P(MovedWorkingFolderTest, TheRunStaysInTheFolderItStartedIn) {
  const MovedFolderCase& c = GetParam();
  Workspace ws;
  ws.Write("work/m.json", ModelFile(R"({"a.done": {"description": "d", "type": "string"}})"));
  const std::string first = HoldUntilGo(ws, "holding") +
                            "; printf '%s' '{\"a\": {\"done\": \"yes\"}}' > \"$0\"";
  ws.Write("work/a.json", "[" + ToolAdapter("first", "build", {"sh", "-c", first}, {"a.done"}) +
                              ", " +
                              ToolAdapter("second", "build", {"sh", "-c", "echo seen; touch here"},
                                          {}, {"a.done"}) +
                              "]");
  std::future<RunResult> running = std::async(std::launch::async, [&ws] {
    return RunProgram(TandorBin(),
                      {"--model", "m.json", "--adapters", "a.json", "--stage", "build"},
                      ws.Path("work"), ws.env());
  });
  WaitUntilExists(ws, "holding");
  if (c.removed) {
    ASSERT_OK(RemoveAll(ws.Path("work")));
  } else {
    ASSERT_EQ(::rename(ws.Path("work").c_str(), ws.Path("moved").c_str()), 0);
  }
  ws.Write("go", "");
  RunResult run = running.get();

  EXPECT_FALSE(ws.Exists("work"));
  if (c.removed) {
    EXPECT_EQ(run.exit_code, 2) << run.out;
    return;
  }
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(ws.Exists("moved/here"));
  Result<std::vector<DirEntry>> logs = ListDir(ws.Path("moved/.tandor/second"));
  ASSERT_OK(logs);
  ASSERT_EQ(logs.value().size(), 2u);
  EXPECT_THAT(ws.Read("moved/.tandor/second/" + logs.value().front().name), HasSubstr("seen"));
  EXPECT_THAT(ws.Read("moved/tandor_state.json"), HasSubstr("\"done\": \"yes\""));
  EXPECT_THAT(ws.Read("moved/.tandor/schema.json"), HasSubstr("a.done"));
  EXPECT_THAT(ws.Read("moved/tandor.log"), HasSubstr("[second] INFO: Adapter finished"));
}

INSTANTIATE_TEST_SUITE_P(Cases, MovedWorkingFolderTest,
                         ::testing::Values(MovedFolderCase{"Renamed", false},
                                           MovedFolderCase{"Removed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandor::e2e::shared_folders
