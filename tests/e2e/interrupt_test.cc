// Stopping a run with a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...):
// running tools and whatever they started are stopped, waiting and later
// adapters fail, the files of a normal end are written; a second signal ends
// tandor at once.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::interrupt {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

constexpr auto kLimit = std::chrono::seconds(60);

// True once `pid` no longer exists. The tests' process is the child
// subreaper of everything tandor starts, so an orphaned tool process that
// ended becomes our zombie and is reaped here.
bool Gone(pid_t pid) {
  if (pid <= 0) return false;
  return Await(
      [pid] {
        ::waitpid(pid, nullptr, WNOHANG);
        return ::kill(pid, 0) != 0 && errno == ESRCH;
      },
      kLimit);
}

// Tandor running in a workspace, started without waiting for its end.
class RunningTandor {
 public:
  // `blocked`: signals blocked when tandor starts (kept pending until it
  // takes them over); `ignored`: signals it starts with ignored, as under
  // `nohup`.
  RunningTandor(const Workspace& ws, const std::vector<std::string>& args,
                const std::vector<int>& blocked = {}, const std::vector<int>& ignored = {}) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, ws.path().c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : blocked) sigaddset(&mask, sig);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

    SpawnArrays arrays(TandorBin(), args, ws.env());

    // An ignored signal stays ignored across the start; this process ignores
    // it only for that moment.
    std::vector<struct sigaction> kept(ignored.size());
    for (size_t i = 0; i < ignored.size(); ++i) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(ignored[i], &ignore, &kept[i]);
    }
    int err =
        ::posix_spawn(&pid_, arrays.argv()[0], &actions, &attr, arrays.argv(), arrays.envp());
    for (size_t i = 0; i < ignored.size(); ++i) ::sigaction(ignored[i], &kept[i], nullptr);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (err != 0) ADD_FAILURE() << "cannot start tandor: " << ErrnoText(err);
  }
  RunningTandor(const RunningTandor&) = delete;
  RunningTandor& operator=(const RunningTandor&) = delete;
  ~RunningTandor() {
    if (!finished_) Finish();
  }

  // Never signals when tandor did not start: kill(0, ...) would reach the
  // test's own process group.
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // Reads standard output until it holds `text`; false at its end or when
  // it did not come within kLimit.
  bool AwaitOutput(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (out_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{out_fd_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_fd_, buf, sizeof buf);
      if (n == 0) return false;
      if (n > 0) out_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // Waits for the end (killing tandor after kLimit) and returns the run.
  RunResult Finish() {
    finished_ = true;
    RunResult result = Collect(pid_, out_fd_, err_fd_, kLimit);
    result.out = out_ + result.out;
    return result;
  }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  bool finished_ = false;
};

struct Pids {
  pid_t tool = 0;
  pid_t child = 0;
};

// The name the kernel gives the program `pid` runs ("" once it is gone).
std::string ProgramName(pid_t pid) {
  std::string name;
  std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
  return name;
}

// The pids a long tool published in `name` ("<tool> <child>"), once its
// background child runs `sleep`. Until then the child is a copy of the shell
// that still has the shell's trap: a stop signal sent to it in that window is
// taken by the copy's handler and lost, and the sleep it then starts would be
// left running by no fault of tandor's.
Pids AwaitPids(const Workspace& ws, const std::string& name) {
  Pids pids;
  EXPECT_TRUE(Await([&] { return ws.Exists(name); }, kLimit)) << "the tool never started";
  std::ifstream(ws.Path(name)) >> pids.tool >> pids.child;
  EXPECT_TRUE(Await([&] { return ProgramName(pids.child) == "sleep"; }, kLimit))
      << "the tool's child never started sleep";
  return pids;
}

// A tool that starts `sleep 300` in the background (in its own process
// group, as every tool is), publishes both pids in "pids" and waits.
// `prelude` runs first. Its standard error goes nowhere: the shell may report
// its stopped background job there ("Terminated"), which would become part of
// the adapter's failure text.
std::vector<std::string> LongTool(const std::string& prelude) {
  return {"sh", "-c",
          "exec 2>/dev/null\n" + prelude + "sleep 300 &\n"
                    "echo \"$$ $!\" > pids.tmp && mv pids.tmp pids\n"
                    "wait\n"};
}

const char kModel[] = R"({"version": "0.0.1", "schema": {"long.out": {"type": "string"}}})";

// The status of each adapter in the state file, in file order, as
// "name=status".
std::vector<std::string> Statuses(const std::string& state_text) {
  std::vector<std::string> statuses;
  Result<Value> state = ParseJson(state_text);
  if (!state.ok()) {
    ADD_FAILURE() << "state file: " << state.error().message();
    return statuses;
  }
  const Value* adapters = FindMember(state.value(), "adapters");
  if (adapters == nullptr || !adapters->is<ValueList>()) return statuses;
  for (const Value& record : adapters->as<ValueList>()) {
    const Value* name = FindMember(record, "name");
    const Value* status = FindMember(record, "status");
    if (name == nullptr || status == nullptr) continue;
    statuses.push_back(name->as<std::string>() + "=" + status->as<std::string>());
  }
  return statuses;
}

class InterruptTest : public ::testing::Test {
 protected:
  // Tools' orphans come to this process, so Gone can tell that they ended.
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

  Workspace ws_;
};

struct StopCase {
  std::string name;
  int sig;
  std::string signame;
  std::vector<std::string> extra_args;
  int exit_code;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public InterruptTest, public ::testing::WithParamInterface<StopCase> {};

// "long" runs a tool that, when told to stop, lists the adapter "late" in its
// data exchange file; "consumer" waits for what "long" would produce. After
// one signal: the tool and its background child are gone, "consumer"'s read
// is answered with the stop, "late" is never started, and the run ends like
// any other, with its files written.
TEST_P(StopTest, StopsTheToolsFailsTheAdaptersAndWritesTheFiles) {
  const StopCase& c = GetParam();
  const std::string& signame = c.signame;
  ws_.Write("model.json", kModel);
  ws_.Write("late.json", "{\"adapters\": [" + ToolAdapter("late", "build", {"touch", "late-ran"}) +
                             "]}");
  ws_.Write("adapters.json",
            "[" + ToolAdapter("long", "build", LongTool("trap 'cat late.json > \"$0\"' TERM\n"),
                              {"long.out"}) +
                ", " +
                ToolAdapter("consumer", "build", {"touch", "consumer-ran"}, {}, {"long.out"}) +
                "]");
  std::vector<std::string> args = {"--model", "model.json", "--adapters", "adapters.json",
                                   "--stage", "build"};
  args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());

  RunningTandor tandor(ws_, args);
  Pids pids = AwaitPids(ws_, "pids");
  // Once started, "consumer" is reading "long.out" (or about to).
  EXPECT_TRUE(tandor.AwaitOutput("[consumer] INFO: Starting Adapter"));
  tandor.Signal(c.sig);
  RunResult run = tandor.Finish();

  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Gone(pids.tool));
  EXPECT_TRUE(Gone(pids.child));
  EXPECT_FALSE(ws_.Exists("consumer-ran"));
  EXPECT_FALSE(ws_.Exists("late-ran"));
  EXPECT_THAT(Statuses(ws_.Read("tandor_state.json")),
              UnorderedElementsAre("long=failed", "consumer=failed", "late=failed"));
  EXPECT_TRUE(ws_.Exists(".tandor/schema.json"));

  const std::vector<std::string> log = EventLines(ws_.Read("tandor.log"));
  const std::string reason = "interrupted by " + signame;
  EXPECT_THAT(log, Contains("[Tandor] WARNING: Stopping the run: " + reason));
  EXPECT_THAT(log, Contains(StartsWith("[long] ERROR: Adapter failed: " + reason +
                                       ": the tool was stopped")));
  EXPECT_THAT(log, Contains("[consumer] ERROR: Adapter failed: error occurred when loading "
                            "required resources: " + reason));
  EXPECT_THAT(log, Contains("[late] ERROR: Adapter failed: " + reason +
                            ": the adapter was not started"));
  EXPECT_THAT(run.out, HasSubstr("Adapter failed: " + reason));
}

INSTANTIATE_TEST_SUITE_P(Cases, StopTest,
                         ::testing::Values(StopCase{"Sigint", SIGINT, "SIGINT", {}, 2},
                                           StopCase{"SigtermWithBreak", SIGTERM, "SIGTERM",
                                                    {"tandor.break=true"}, 8},
                                           StopCase{"Sighup", SIGHUP, "SIGHUP", {}, 2},
                                           StopCase{"Sigquit", SIGQUIT, "SIGQUIT", {}, 2},
                                           StopCase{"Sigusr1", SIGUSR1, "SIGUSR1", {}, 2},
                                           StopCase{"Sigalrm", SIGALRM, "SIGALRM", {}, 2}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return info.param.name;
                         });

// A signal that arrives while start-up still reads its files ends the process
// at once, as a second signal does: no adapter starts and no file is written,
// so the state file of an earlier run stays as it was (start-up may have read
// only part of the one it was given).
TEST_F(InterruptTest, StopDuringStartupEndsAtOnceWritingNothing) {
  ws_.Write("adapters.json", "[" + ToolAdapter("tool", "build", {"touch", "ran"}) + "]");
  // A state file that takes a while to read (a member nothing uses, holding
  // two million numbers); it is read right after the adapter file.
  std::string padding = "[0";
  for (int i = 1; i < 2000000; ++i) padding += ",0";
  ws_.Write("state.json", "{\"data\": {}, \"padding\": " + padding + "]}");
  ws_.Write("tandor_state.json", "earlier");

  RunningTandor tandor(ws_, {"--adapters", "adapters.json", "--state", "state.json",
                             "--stage", "build"});
  ASSERT_TRUE(tandor.AwaitOutput("New adapter loaded: tool"));
  tandor.Signal(SIGINT);
  RunResult run = tandor.Finish();

  EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("SIGINT during start-up: ended at once, no file written"));
  EXPECT_FALSE(ws_.Exists("ran"));
  EXPECT_EQ(ws_.Read("tandor_state.json"), "earlier");
  EXPECT_FALSE(ws_.Exists("tandor.log"));
}

// The tool ignores SIGTERM, and so does its background child.
const char kStubborn[] = "trap '' TERM\n";

// Runs the one tool "long", stops the run with SIGINT once the tool has
// published its pids, and checks that the run ends as usual (exit code 2,
// "long" failed) with the tool and its background child gone.
void StopAndExpectNothingLeft(const Workspace& ws, const std::vector<std::string>& tool) {
  ws.Write("adapters.json", "[" + ToolAdapter("long", "build", tool) + "]");
  RunningTandor tandor(ws, {"--adapters", "adapters.json", "--stage", "build"});
  Pids pids = AwaitPids(ws, "pids");
  tandor.Signal(SIGINT);
  RunResult run = tandor.Finish();

  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  EXPECT_TRUE(Gone(pids.tool));
  EXPECT_TRUE(Gone(pids.child));
  EXPECT_THAT(Statuses(ws.Read("tandor_state.json")), ElementsAre("long=failed"));
}

// Without a second signal, tools still running after the grace period are
// killed, and the run ends as usual.
TEST_F(InterruptTest, ToolsThatIgnoreTheStopAreKilledAfterTheGrace) {
  StopAndExpectNothingLeft(ws_, LongTool(kStubborn));
  EXPECT_THAT(EventLines(ws_.Read("tandor.log")),
              Contains("[long] ERROR: Adapter failed: interrupted by SIGINT: the tool was "
                       "stopped (signal: killed)"));
}

// A tool that ends at the stop but leaves a child that ignores SIGTERM and
// holds its output: the run ends once the output is cut, before the grace
// is over, and the child is still killed when the grace ends, before tandor
// exits.
TEST_F(InterruptTest, WhatAToolLeftRunningIsKilledAfterTheGraceEvenWhenTheRunEndedFirst) {
  StopAndExpectNothingLeft(ws_, {"sh", "-c",
                                 "(trap '' TERM; exec sleep 300) &\n"
                                 "echo \"$$ $!\" > pids.tmp && mv pids.tmp pids\n"
                                 "wait\n"});
}

// Killed outright (SIGKILL, as a CI job's hard time limit does), tandor
// cannot stop anything itself: the system sends each tool it was running
// SIGTERM instead, so a tool that passes a stop on to its group leaves
// nothing running. The system sends it again each time the thread the tool
// counts as its parent ends and another of tandor's threads takes its place,
// so the tool ignores the repeats while it passes the first one on.
TEST_F(InterruptTest, ToolsAreStoppedWhenTandorIsKilled) {
  // The exchange folder stays behind: made in the workspace, it goes with it.
  ws_.MakeDir("tmp");
  ws_.SetEnv("TMPDIR", ws_.Path("tmp"));
  ws_.Write("adapters.json",
            "[" +
                ToolAdapter("long", "build",
                            LongTool("trap 'trap \"\" TERM; kill 0; exit 143' TERM\n")) +
                "]");
  RunningTandor tandor(ws_, {"--adapters", "adapters.json", "--stage", "build"});
  Pids pids = AwaitPids(ws_, "pids");
  tandor.Signal(SIGKILL);
  tandor.Finish();

  EXPECT_TRUE(Gone(pids.tool));
  EXPECT_TRUE(Gone(pids.child));
  if (pids.tool > 0) ::kill(-pids.tool, SIGKILL);  // nothing left behind when it failed
}

// Started with SIGHUP ignored (`nohup tandor ... &`, so that a closed
// terminal does not end the run) or with SIGINT and SIGQUIT ignored (a
// shell script's background job), tandor leaves them ignored: they do not
// stop the run, also when the caller blocked them too, and they never keep
// the run from ending. A stop signal the caller did not ignore still stops it.
TEST_F(InterruptTest, SignalsTheCallerIgnoresDoNotStopTheRun) {
  const std::vector<int> ignored = {SIGHUP, SIGINT, SIGQUIT};
  for (bool blocked_too : {false, true}) {
    SCOPED_TRACE(blocked_too ? "ignored and blocked" : "ignored");
    Workspace ws;
    ws.Write("adapters.json", "[" + ToolAdapter("long", "build", LongTool("")) + "]");
    RunningTandor tandor(ws, {"--adapters", "adapters.json", "--stage", "build"},
                         blocked_too ? ignored : std::vector<int>{}, ignored);
    Pids pids = AwaitPids(ws, "pids");
    for (int sig : ignored) tandor.Signal(sig);
    tandor.Signal(SIGTERM);
    RunResult run = tandor.Finish();

    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    EXPECT_THAT(EventLines(ws.Read("tandor.log")),
                Contains("[Tandor] WARNING: Stopping the run: interrupted by SIGTERM"));
    EXPECT_TRUE(Gone(pids.tool));
    EXPECT_TRUE(Gone(pids.child));
  }
}

// A second signal ends tandor at once with 128 + its number, killing the
// tools first.
TEST_F(InterruptTest, SecondSignalEndsAtOnce) {
  for (int second : {SIGTERM, SIGINT, SIGQUIT}) {
    Workspace ws;
    ws.Write("adapters.json", "[" + ToolAdapter("long", "build", LongTool(kStubborn)) + "]");
    RunningTandor tandor(ws, {"--adapters", "adapters.json", "--stage", "build"});
    Pids pids = AwaitPids(ws, "pids");
    tandor.Signal(SIGINT);
    EXPECT_TRUE(tandor.AwaitOutput("Stopping the run: interrupted by SIGINT"));
    tandor.Signal(second);
    RunResult run = tandor.Finish();

    EXPECT_EQ(run.exit_code, 128 + second) << run.out << run.err;
    EXPECT_TRUE(Gone(pids.tool));
    EXPECT_TRUE(Gone(pids.child));
  }
}

}  // namespace
}  // namespace tandor::e2e::interrupt
