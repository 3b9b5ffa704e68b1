// How many tools run at once (TANDOR_JOBS), the run's settings of where tools
// run, what descriptors and signal actions they inherit, the path of their
// data exchange file, and what an adapter's thread holds: the deepest value a
// tool can hand back.

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::tool_runs {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Run from a terminal, a tool that asks there (a password or host-key prompt
// on /dev/tty) fails at once, as it would in a CI job, instead of being
// stopped for good as a background job that reads its terminal.
TEST(ToolRunsTest, AToolCannotReachTandorsTerminal) {
  Workspace ws;
  ws.Write("a.json",
           "[" + ToolAdapter("prompt", "build", {"sh", "-c", "read answer < /dev/tty"}) + "]");
  RunResult run = RunProgram(
      "/usr/bin/script",
      {"-qec", "exec " + TandorBin() + " --adapters a.json --stage build", "/dev/null"},
      ws.path(), ws.env(), std::chrono::seconds(20));
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_THAT(ws.Read("tandor.log"), HasSubstr("[prompt] ERROR: Adapter failed: "));
  EXPECT_THAT(ws.Read("tandor.log"), HasSubstr("/dev/tty"));
}

// Ten tools that each mark themselves running in "running/", note how many
// marks they see, wait a little and remove their mark. With a bound of 2 no
// tool ever sees more than 2 marks; every tool runs.
TEST(ToolRunsTest, JobsBoundsTheToolsRunningAtOnce) {
  Workspace ws;
  ws.MakeDir("running");
  const std::string script =
      "touch running/$$; ls running | wc -l >> seen; sleep 0.2; rm running/$$";
  std::string adapters = "[";
  for (int i = 0; i < 10; ++i) {
    if (i > 0) adapters += ", ";
    adapters += ToolAdapter("t" + std::to_string(i), "build", {"sh", "-c", script});
  }
  ws.Write("a.json", adapters + "]");
  ws.SetEnv("TANDOR_JOBS", "2");

  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});

  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::vector<std::string> seen = Lines(ws.Read("seen"));
  ASSERT_EQ(seen.size(), 10u);
  for (const std::string& count : seen) EXPECT_LE(std::stoi(count), 2);
  EXPECT_EQ(Count(ws.Read("tandor.log"), "Adapter finished"), 10u);
  // A reserved variable, never a resource.
  EXPECT_THAT(ws.Read("tandor_state.json"), Not(HasSubstr("jobs")));
}

TEST(ToolRunsTest, RunSettingsOfTheWrongFormAreRefused) {
  struct Case {
    std::string variable;
    std::vector<std::string> values;
    std::string message;
  } cases[] = {
      {"TANDOR_JOBS",
       {"0", "-1", "two", "", "1.5", "99999999999"},
       "TANDOR_JOBS must be a whole number of at least 1"},
      {"TANDOR_SLURM_JOBS", {"0", "many", ""}, "TANDOR_SLURM_JOBS must be a whole number of at least 1"},
      {"TANDOR_EXECUTOR", {"kubernetes", ""}, "TANDOR_EXECUTOR must be local or slurm"},
  };
  for (const Case& c : cases) {
    for (const std::string& value : c.values) {
      SCOPED_TRACE(c.variable + "=" + value);
      Workspace ws;
      ws.Write("a.json", "[" + ToolAdapter("t", "build", {"sh", "-c", "touch ran"}) + "]");
      ws.SetEnv(c.variable, value);
      RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
      EXPECT_EQ(run.exit_code, 1) << run.out;
      EXPECT_THAT(run.out, HasSubstr(c.message));
      EXPECT_FALSE(ws.Exists("ran"));
    }
  }
}

// Descriptors the run inherited open across its exec (a job server's pipe,
// say) reach every tool, low and high numbers alike, also while many tools
// start at once; the run's own descriptors reach none (the process tests
// check that).
TEST(ToolRunsTest, ToolsInheritWhatTheRunInherited) {
  Workspace ws;
  std::string adapters = "[";
  for (int i = 0; i < 20; ++i) {
    if (i > 0) adapters += ", ";
    adapters += ToolAdapter("t" + std::to_string(i), "build",
                            {"bash", "-c", "echo low >&9 && echo high >&200"});
  }
  ws.Write("a.json", adapters + "]");

  RunResult run = RunProgram(
      "/bin/bash",
      {"-c", "exec 9>>inherited 200>>inherited; exec \"$0\" --adapters a.json --stage build",
       TandorBin()},
      ws.path(), ws.env());

  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::string written = ws.Read("inherited");
  EXPECT_EQ(Count(written, "low\n"), 20u);
  EXPECT_EQ(Count(written, "high\n"), 20u);
}

// A tool adds an adapter whose configuration nests as deep as a JSON value
// may (600 levels in the whole data exchange file): the adapter's thread
// reads it, and the run ends normally with the adapter recorded.
TEST(ToolRunsTest, DeepestValueAToolHandsBackIsRead) {
  Workspace ws;
  const int depth = 600 - 6;  // file, "adapters", record, "config", "success", "a"
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  ws.Write("added.json",
           "{\"adapters\": [{\"name\": \"deep\", \"type\": \"json\", \"stage\": \"other\", "
           "\"config\": {\"command\": [\"true\"], \"success\": {\"a\": " +
               deep + "}}}]}\n");
  ws.Write("a.json",
           "[" + ToolAdapter("maker", "build", {"sh", "-c", "cp added.json \"$0\""}) + "]");

  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});

  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(EventLines(ws.Read("tandor.log")),
              Contains(StartsWith("[Tandor] INFO: New adapter loaded: deep")));
  EXPECT_THAT(ws.Read("tandor_state.json"), HasSubstr("\"deep\""));
}

constexpr std::chrono::seconds kLimit{30};

// A relative TMPDIR (even one that reads like an option) still gives each
// tool the full path of its data exchange file, which stays valid when the
// tool changes its folder and is never taken for an option.
TEST(RelativeTmpdirTest, ToolsGetTheFullPathOfTheirExchangeFile) {
  for (const char* tmpdir : {"scratch", "-scratch"}) {
    SCOPED_TRACE(tmpdir);
    Workspace ws;
    ws.Write(std::string(tmpdir) + "/.keep", "");
    ws.SetEnv("TMPDIR", tmpdir);
    ws.Write("adapters.json",
             "[" + ToolAdapter("mover", "build", WritesData(R"({"moved": {"ok": true}})"),
                             {"moved.ok"}) + ", " +
                 ToolAdapter("reader", "build", {"sh", "-c", "cd / && cat -- \"$0\""}, {},
                             {"moved.ok"}) +
                 "]");
    ws.Write("model.json", ModelFile(R"({"moved.ok": {"type": "bool"}})"));
    RunResult run = ws.Run({"--model", "model.json", "--adapters", "adapters.json", "--stage",
                            "build"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  }
}

// Tandor itself ignores SIGPIPE; the tools it starts must not inherit that,
// or a tool writing into a closed pipe would go on instead of ending.
TEST(ToolOutputTest, ToolsStartWithTheDefaultBrokenPipeAction) {
  Workspace ws;
  ws.Write("a.json",
           "[" + ToolAdapter("tool", "build", {"sh", "-c", "grep ^SigIgn: /proc/self/status"}) + "]");
  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const size_t at = run.out.find("[tool] SigIgn:");
  ASSERT_NE(at, std::string::npos) << run.out;
  const unsigned long long ignored =
      std::stoull(run.out.substr(at + std::string("[tool] SigIgn:").size()), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << run.out.substr(at, 40);
}

}  // namespace
}  // namespace tandor::e2e::tool_runs
