// A run ends, and cleans up after itself, whatever its tools and the machine
// do: tools that leave children holding their output, run too long or lock
// their private folder; a small limit of open files, of processes, of threads
// or of file size; a second signal while tools are being started.

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::run_cleanup {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The names in `dir` that begin with `prefix`.
std::vector<std::string> Entries(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  ::closedir(d);
  return names;
}

// The ids of the processes whose command line mentions `text`.
std::vector<pid_t> ProcessesMentioning(const std::string& text) {
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* e = ::readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(e->d_name) + "/cmdline");
    std::stringstream cmdline;
    cmdline << in.rdbuf();
    if (cmdline.str().find(text) != std::string::npos) pids.push_back(pid);
  }
  ::closedir(proc);
  return pids;
}

// A workspace whose runs get a temporary folder of their own ("tmp"), so
// that the exchange folders a run leaves can be counted.
class ReliabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = ws_.MakeDir("tmp");
    ws_.SetEnv("TMPDIR", tmp_);
  }
  std::vector<std::string> ExchangeFolders() const { return Entries(tmp_, "tempDir"); }

  Workspace ws_;
  std::string tmp_;
};

// ---- Tools that leave a child holding their output ----

struct LeftoverCase {
  std::string name;
  std::string script;  // starts a child that writes its pid to "child"
  int exit_code;
  std::string status;
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverChildTest : public ReliabilityTest,
                          public ::testing::WithParamInterface<LeftoverCase> {};

// The run ends soon after the tool itself, with the tool's own status; the
// tool log says that its output was cut; the child is left running.
TEST_P(LeftoverChildTest, EndsWithTheToolAndLeavesTheChild) {
  const LeftoverCase& c = GetParam();
  ws_.Write("a.json", "[" + ToolAdapter("t", "build", {"sh", "-c", c.script}) + "]");
  RunResult run = ws_.Run({"--adapters", "a.json", "--stage", "build"});
  pid_t child = 0;
  std::ifstream(ws_.Path("child")) >> child;

  EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
  EXPECT_THAT(EventLines(ws_.Read("tandor.log")), Contains(StartsWith("[t] " + c.status)));
  ASSERT_GT(child, 0);
  EXPECT_EQ(::kill(child, 0), 0) << "the child was killed";
  ::kill(child, SIGKILL);
  std::vector<std::string> logs = Entries(ws_.Path(".tandor/t"), "");
  std::string tool_logs;
  for (const std::string& name : logs) {
    if (name != "." && name != "..") tool_logs += ws_.Read(".tandor/t/" + name);
  }
  EXPECT_THAT(tool_logs, HasSubstr("output cut"));
  EXPECT_THAT(ExchangeFolders(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverChildTest,
    ::testing::Values(
        LeftoverCase{"BothStreams", "echo before; sleep 600 & echo $! > child; exit 0", 0,
                     "INFO: Adapter finished"},
        LeftoverCase{"ErrorStreamOnly",
                     "sleep 600 >/dev/null & echo $! > child; echo oops >&2; exit 3", 2,
                     "ERROR: Adapter failed: oops"},
        LeftoverCase{"Daemon", "setsid sh -c 'echo $$ > child; exec sleep 600' & sleep 0.2; exit 0",
                     0, "INFO: Adapter finished"}),
    [](const auto& info) { return info.param.name; });

// ---- Time limit of a tool ----

struct TimeoutCase {
  std::string name;
  std::string adapters;  // the adapter file
  int exit_code;
  std::string event;  // an event line of the log
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class TimeoutTest : public ReliabilityTest, public ::testing::WithParamInterface<TimeoutCase> {};

std::string TimedTool(const std::string& timeout, const std::string& script) {
  return R"([{"name": "t", "type": "ConfiguredExecutable", "stage": "build",
              "config": {"command": ["sh", "-c", )" +
         QuoteJsonString(script) + R"(], "timeout": )" + timeout + "}}]";
}

TEST_P(TimeoutTest, StopsTheToolOrRefusesTheLimit) {
  const TimeoutCase& c = GetParam();
  ws_.Write("model.json", ModelFile(R"({"x.y": {"type": "string"}})"));
  ws_.Write("a.json", c.adapters);
  RunResult run = ws_.Run({"--model", "model.json", "--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
  EXPECT_THAT(EventLines(run.out), Contains(c.event));
  EXPECT_THAT(ProcessesMentioning(tmp_), IsEmpty());
  EXPECT_THAT(ExchangeFolders(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeoutTest,
    ::testing::Values(
        TimeoutCase{"RunsTooLong", TimedTool("1", "sleep 300"), 2,
                    "[t] ERROR: Adapter failed: timed out after 1 s"},
        TimeoutCase{"IgnoresTheStop", TimedTool("0.5", "trap '' TERM; sleep 300 & wait"), 2,
                    "[t] ERROR: Adapter failed: timed out after 0.5 s"},
        TimeoutCase{"EndsInTime", TimedTool("30", "exit 0"), 0, "[t] INFO: Adapter finished"},
        TimeoutCase{"DefaultAdapterInCommandMode",
                    R"([{"name": "d", "type": "default",
                         "config": {"command": ["sh", "-c", "sleep 300"], "target": "x.y",
                                    "timeout": 1}},
                        {"name": "c", "type": "json", "stage": "build",
                         "config": {"command": ["true"], "require": ["x.y"]}}])",
                    2, "[d] ERROR: Adapter failed: timed out after 1 s"},
        TimeoutCase{"Zero", TimedTool("0", "exit 0"), 1,
                    "[Tandor] ERROR: configuration of adapter \"t\": \"timeout\" must be a "
                    "positive number of seconds"},
        TimeoutCase{"Negative", TimedTool("-2", "exit 0"), 1,
                    "[Tandor] ERROR: configuration of adapter \"t\": \"timeout\" must be a "
                    "positive number of seconds"},
        TimeoutCase{"Text", TimedTool("\"5\"", "exit 0"), 1,
                    "[Tandor] ERROR: configuration of adapter \"t\": \"timeout\" must be a "
                    "positive number of seconds"}),
    [](const auto& info) { return info.param.name; });

// ---- Limit of open files ----

struct FileLimitCase {
  std::string name;
  int soft;
  bool hard_too;  // the hard limit is lowered to `soft` as well
};

void PrintTo(const FileLimitCase& c, std::ostream* os) { *os << c.name; }

class FileLimitTest : public ReliabilityTest,
                      public ::testing::WithParamInterface<FileLimitCase> {};

// Many tools that each get a sensitive value, more than the limit allows at
// once: every adapter runs (waiting for descriptors as needed), each tool
// sees the limit tandor was started with, and no exchange folder is left.
TEST_P(FileLimitTest, EveryToolRunsWithTheOriginalLimitAndNothingIsLeft) {
  const FileLimitCase& c = GetParam();
  constexpr int kTools = 80;
  ws_.Write("model.json",
            ModelFile(R"({"secret.token": {"type": "string", "isSensitive": true}})"));
  std::string adapters = "[";
  for (int i = 0; i < kTools; ++i) {
    if (i > 0) adapters += ", ";
    adapters += ToolAdapter("t" + std::to_string(i), "build",
                            {"sh", "-c", "echo limit=$(ulimit -n); sleep 0.2"}, {},
                            {"secret.token"});
  }
  ws_.Write("a.json", adapters + "]");
  RunResult run = ws_.RunBinary(
      "/bin/sh", {"-c",
                  "ulimit -S -n " + std::to_string(c.soft) +
                      (c.hard_too ? " && ulimit -H -n " + std::to_string(c.soft) : "") +
                      " && exec \"$0\" \"$@\"",
                  TandorBin(), "--model", "model.json", "--adapters", "a.json", "--stage", "build",
                  "secret.token=hush"});

  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::vector<std::string> log = EventLines(ws_.Read("tandor.log"));
  EXPECT_EQ(Count(ws_.Read("tandor.log"), "INFO: Adapter finished"), size_t{kTools});
  std::vector<std::string> limits;
  for (const std::string& line : log) {
    if (line.find("limit=") != std::string::npos) limits.push_back(line);
  }
  EXPECT_EQ(limits.size(), size_t{kTools});
  EXPECT_THAT(limits, Each(EndsWith("limit=" + std::to_string(c.soft))));
  EXPECT_THAT(ExchangeFolders(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FileLimitTest,
                         ::testing::Values(FileLimitCase{"SoftAndHard", 64, true},
                                           FileLimitCase{"SoftOnly", 64, false}),
                         [](const auto& info) { return info.param.name; });

// ---- Limit of processes ----

class ProcessLimitTest : public ReliabilityTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 ||
        ::access("/usr/bin/prlimit", X_OK) != 0) {
      GTEST_SKIP() << "needs root, prlimit and setpriv to run tandor as a user of its own";
    }
    ReliabilityTest::SetUp();
    ::chmod(ws_.path().c_str(), 0777);
    ::chmod(tmp_.c_str(), 01777);
    tandor_ = CopyOfTandor(ws_);
  }

  // Runs tandor as a user of its own, so that only its threads and tools
  // count against the limit of `processes`.
  RunResult Run(int processes, const std::vector<std::string>& args) {
    const std::string uid = std::to_string(60000 + ::getpid() % 5000);
    std::vector<std::string> all = {"--nproc=" + std::to_string(processes),
                                     "/usr/bin/setpriv",
                                     "--reuid=" + uid,
                                     "--regid=" + uid,
                                     "--clear-groups",
                                     tandor_};
    all.insert(all.end(), args.begin(), args.end());
    return ws_.RunBinary("/usr/bin/prlimit", all);
  }

  std::string tandor_;  // a copy that the user of its own can reach
};

// Just above the threads tandor needs to start, up to room for every tool:
// each adapter either runs or fails with a clear message (exit code 2), no
// thread failure aborts tandor, and no exchange folder is left.
TEST_F(ProcessLimitTest, AnAdapterWithoutAThreadOrProcessFailsCleanly) {
  constexpr int kTools = 8;
  int start_limit = 0;
  for (int limit = 1; limit <= 64 && start_limit == 0; ++limit) {
    if (Run(limit, {"--stage", "build"}).exit_code == 0) start_limit = limit;
  }
  ASSERT_GT(start_limit, 0) << "tandor never started";
  std::string adapters = "[";
  for (int i = 0; i < kTools; ++i) {
    if (i > 0) adapters += ", ";
    adapters += ToolAdapter("t" + std::to_string(i), "build", {"sh", "-c", "exec sleep 0.5"});
  }
  ws_.Write("a.json", adapters + "]");
  for (int extra : {0, 1, 3, 6, 2 * kTools + 4}) {
    SCOPED_TRACE("room for " + std::to_string(extra) + " more");
    RunResult run = Run(start_limit + extra, {"--adapters", "a.json", "--stage", "build"});
    EXPECT_EQ(run.exit_code, extra == 2 * kTools + 4 ? 0 : 2) << run.out << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("terminate")));
    for (const std::string& line : EventLines(run.out)) {
      if (line.find("ERROR: Adapter failed") == std::string::npos) continue;
      EXPECT_THAT(line, ::testing::AnyOf(HasSubstr("cannot start"),
                                         HasSubstr("resource temporarily unavailable")));
    }
    EXPECT_EQ(Count(run.out, "Adapter failed") + Count(run.out, "Adapter finished"),
              size_t{kTools});
    EXPECT_THAT(ExchangeFolders(), IsEmpty());
  }
}

// ---- A second signal while tools are being started ----

struct SecondSignalCase {
  std::string name;
  std::chrono::milliseconds between;  // from SIGINT to SIGTERM
};

void PrintTo(const SecondSignalCase& c, std::ostream* os) { *os << c.name; }

class SecondSignalTest : public ReliabilityTest,
                         public ::testing::WithParamInterface<SecondSignalCase> {
 protected:
  // Tools' orphans come to this process, so that the ones that end are
  // reaped and only living ones are seen.
  void SetUp() override {
    ReliabilityTest::SetUp();
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The second signal ends tandor at once, by design without joining the
    // threads of adapters that have finished: no leak for a thread checker.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    ws_.SetEnv("TSAN_OPTIONS",
               std::string(tsan != nullptr ? tsan : "") + " report_thread_leaks=0");
  }

  // The tools of this run that have got as far as `tail` (and so ignore
  // SIGTERM).
  size_t TailsRunning() {
    size_t count = 0;
    for (pid_t pid : ProcessesMentioning(tmp_)) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      comm >> name;
      if (name == "tail") ++count;
    }
    return count;
  }
};

// Two signals in quick succession while many tools start: tandor ends with
// 128 + the number of the signal it took second (both pending at once are
// taken lowest number first), no tool outlives it, and no exchange folder or
// temporary file is left. Once a tool runs `tail` it ignores SIGTERM, so the
// run the first signal stops waits for its kill grace and is surely still
// going when the second signal comes.
TEST_P(SecondSignalTest, LeavesNoToolAndNoTemporaryFile) {
  const SecondSignalCase& c = GetParam();
  constexpr int kTools = 60;
  std::string adapters = "[";
  for (int i = 0; i < kTools; ++i) {
    if (i > 0) adapters += ", ";
    adapters += ToolAdapter("t" + std::to_string(i), "build",
                            {"sh", "-c", "trap '' TERM; exec tail -f \"$0\""});
  }
  ws_.Write("a.json", adapters + "]");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t pid = 0;
    SpawnArrays arrays(TandorBin(), {"--adapters", "a.json", "--stage", "build"}, ws_.env());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, ws_.path().c_str());
    ASSERT_EQ(::posix_spawn(&pid, arrays.argv()[0], &actions, nullptr, arrays.argv(), arrays.envp()),
              0);
    posix_spawn_file_actions_destroy(&actions);

    // Some tools have started; others are being started.
    ASSERT_TRUE(Await([&] { return TailsRunning() >= 5; }));
    ::kill(pid, SIGINT);
    std::this_thread::sleep_for(c.between);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(Await([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 128 + SIGTERM ||
                                      WEXITSTATUS(status) == 128 + SIGINT))
        << status;
    EXPECT_TRUE(Await([&] {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      return ProcessesMentioning(tmp_).empty();
    }, std::chrono::seconds(5))) << ProcessesMentioning(tmp_).size() << " tools outlived tandor";
    for (pid_t left : ProcessesMentioning(tmp_)) ::kill(left, SIGKILL);
    EXPECT_THAT(ExchangeFolders(), IsEmpty());
    EXPECT_THAT(Entries(ws_.path(), "tandor_state.json.tmp-"), IsEmpty());
    // Tidying up after a failure already reported above: best effort.
    for (const std::string& name : ExchangeFolders()) (void)RemoveAll(JoinPath(tmp_, name));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SecondSignalTest,
                         ::testing::Values(SecondSignalCase{"AtOnce", std::chrono::milliseconds(0)},
                                           SecondSignalCase{"Shortly",
                                                            std::chrono::milliseconds(20)}),
                         [](const auto& info) { return info.param.name; });

// ---- Signal actions inherited from the caller ----

// A caller may start tandor with SIGCHLD ignored (some supervisors and
// scripting languages do). The system would then reap every tool at once
// and no exit status could be had: tandor must still see each tool's end and
// status, and end.
TEST_F(ReliabilityTest, ToolsEndAndReportTheirStatusWhenSigchldWasIgnored) {
  ws_.Write("a.json", "[" + ToolAdapter("good", "build", {"true"}) + ", " +
                          ToolAdapter("bad", "build", {"sh", "-c", "exit 3"}) + "]");
  RunResult run = RunProgram("/usr/bin/perl",
                             {"-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or die", TandorBin(),
                              "--adapters", "a.json", "--stage", "build"},
                             ws_.path(), ws_.env(), std::chrono::seconds(20));
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  std::vector<std::string> log = EventLines(ws_.Read("tandor.log"));
  EXPECT_THAT(log, Contains("[good] INFO: Adapter finished"));
  EXPECT_THAT(log, Contains("[bad] ERROR: Adapter failed: exit status 3"));
  EXPECT_THAT(ExchangeFolders(), IsEmpty());
}

constexpr std::chrono::seconds kLimit{30};

// ---- Tools that lock their private folder ----

// A tool may take away the permissions of its private folder, or of a
// folder it made there; the folder (whose data file may hold a sensitive
// value) is still removed when the tool has ended. Permissions bind only
// a user other than root, so as root the run is made as "nobody".
TEST(LockedExchangeFolderTest, IsRemovedAllTheSame) {
  struct Case {
    const char* name;
    const char* script;
    int exit_code;
  };
  for (const Case& c : {
           Case{"LockedFolder", "chmod 000 \"$(dirname \"$0\")\"", 2},
           Case{"LockedSubfolder",
                "d=$(dirname \"$0\")/sub; mkdir -p \"$d/deeper\"; touch \"$d/deeper/f\"; "
                "chmod 000 \"$d/deeper\" \"$d\"",
                0},
       }) {
    Workspace ws;
    ASSERT_EQ(::chmod(ws.path().c_str(), 0777), 0);
    ws.SetEnv("TMPDIR", ws.MakeDir("tmp"));
    ASSERT_EQ(::chmod(ws.Path("tmp").c_str(), 01777), 0);
    ws.Write("a.json", "[" + ToolAdapter("locker", "build", {"sh", "-c", c.script}) + "]");
    std::vector<std::string> args = {"--adapters", "a.json", "--stage", "build"};
    std::string program = TandorBin();
    if (::geteuid() == 0) {
      args.insert(args.begin(),
                  {"--reuid=65534", "--regid=65534", "--clear-groups", CopyOfTandor(ws)});
      program = "/usr/bin/setpriv";
    }
    RunResult run = RunProgram(program, args, ws.path(), ws.env(), kLimit);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.out << run.err;
    Result<std::vector<DirEntry>> left = ListDir(ws.Path("tmp"));
    ASSERT_OK(left);
    EXPECT_TRUE(left.value().empty()) << c.name << ": " << left.value().front().name;
  }
}

// ---- Limit of file size ----

// A file size limit (`ulimit -f`, a quota) reached while the log grows: the
// write fails instead of the limit's signal ending tandor on the spot, which
// left no state file, no word on why, and the tool's exchange folder behind.
TEST(FileSizeLimitTest, AWriteBeyondItFailsAndTheRunEndsHonestly) {
  Workspace ws;
  ws.Write("tmp/.keep", "");
  ws.SetEnv("TMPDIR", ws.Path("tmp"));
  // About 8 KiB of output, shown and logged line by line.
  ws.Write("adapters.json",
           "[" + ToolAdapter("noisy", "build",
                             {"sh", "-c", "i=0; while [ $i -lt 100 ]; do "
                                          "echo \"line $i of a tool that talks a lot, "
                                          "far more than the limit lets the log hold\"; "
                                          "i=$((i+1)); done"}) +
               "]");
  // 4 blocks: 2 KiB in dash's units, 4 KiB in bash's.
  RunResult run = ws.RunBinary("/bin/sh", {"-c", "ulimit -f 4 && exec \"$0\" \"$@\"", TandorBin(),
                                           "--adapters", "adapters.json", "--stage", "build"});

  // The tool's own log reaches the limit too, which fails its adapter.
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("[noisy] ERROR: Adapter failed: write "));
  EXPECT_THAT(run.err, HasSubstr("write tandor.log: file too large"));
  EXPECT_TRUE(ParseJson(ws.Read("tandor_state.json")).ok());
  EXPECT_TRUE(ws.Exists(".tandor/schema.json"));
  Result<std::vector<DirEntry>> left = ListDir(ws.Path("tmp"));
  ASSERT_TRUE(left.ok());
  ASSERT_EQ(left.value().size(), 1u);
  EXPECT_EQ(left.value()[0].name, ".keep");
}

// The system refuses new threads (and processes) beyond a count: whatever the
// count, tandor ends with one of its exit codes and says why, and a log of an
// earlier run is replaced only by a whole new one. The limit counts per user,
// and root is exempt, so tandor runs as a user of its own.
TEST(ThreadLimitTest, EveryLimitEndsWithAnExitCodeAndAMessage) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run tandor as a user without processes";
  constexpr uid_t kUser = 54321;
  Workspace ws;
  std::string tandor = CopyOfTandor(ws);
  ws.Write("a.json", "[" + ToolAdapter("tool", "build", {"sh", "-c", "echo hello"}) + "]");
  ws.MakeDir("tmp");
  ws.SetEnv("TMPDIR", ws.Path("tmp"));
  for (const char* name : {"", "tandor", "a.json", "tmp"}) {
    ASSERT_EQ(::chown(ws.Path(name).c_str(), kUser, kUser), 0);
  }
  const std::string user = std::to_string(kUser);
  for (int limit = 1; limit <= 12; ++limit) {
    SCOPED_TRACE("at most " + std::to_string(limit) + " threads");
    ws.Write("tandor.log", "earlier run\n");
    ASSERT_EQ(::chown(ws.Path("tandor.log").c_str(), kUser, kUser), 0);
    RunResult run = ws.RunBinary(
        "/usr/bin/setpriv",
        {"--reuid=" + user, "--regid=" + user, "--clear-groups", "/usr/bin/prlimit",
         "--nproc=" + std::to_string(limit), tandor, "--adapters", "a.json", "--stage", "build"});
    EXPECT_THAT(run.exit_code, AnyOf(0, 1, 2, 9)) << run.out << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("terminate")));
    std::string log = ws.Read("tandor.log");
    if (run.exit_code == 1 || run.exit_code == 9) {
      EXPECT_EQ(log, "earlier run\n");
      EXPECT_THAT(run.err, HasSubstr("cannot start"));
    } else {
      EXPECT_THAT(log, HasSubstr("[Tandor] INFO: Starting adapters for stage build"));
    }
  }
}

}  // namespace
}  // namespace tandor::e2e::run_cleanup
