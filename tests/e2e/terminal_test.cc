// On a terminal the console draws a status line under the event lines and
// ends with a summary; anywhere else it prints the event lines alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::terminal {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// slow sleeps long enough for several redraws; broken fails.
std::string Adapters() {
  return "[" + ToolAdapter("slow", "build", {"sh", "-c", "sleep 0.5"}) + ", " +
         ToolAdapter("broken", "build", {"sh", "-c", "echo cannot build >&2; exit 4"}) + "]";
}

// Runs tandor under a pseudo-terminal (script) and returns what it printed.
RunResult RunOnTerminal(Workspace& ws, const std::string& args) {
  return RunProgram("/usr/bin/script", {"-qec", "exec " + TandorBin() + " " + args, "/dev/null"},
                    ws.path(), ws.env(), std::chrono::seconds(30));
}

TEST(TerminalTest, StatusLineAndSummaryOnATerminal) {
  Workspace ws;
  ws.Write("a.json", Adapters());
  ws.SetEnv("TERM", "xterm");
  RunResult run = RunOnTerminal(ws, "--adapters a.json --stage build");
  EXPECT_EQ(run.exit_code, 2) << run.out;
  // Drawn, cleared before the next event line, and gone at the end.
  EXPECT_THAT(run.out, HasSubstr(" running, "));
  EXPECT_THAT(run.out, HasSubstr("slow "));
  EXPECT_THAT(run.out, HasSubstr("\r\x1b[K"));
  const size_t summary = run.out.find("Run summary: 2 adapters in ");
  ASSERT_NE(summary, std::string::npos) << run.out;
  EXPECT_THAT(run.out.substr(summary), HasSubstr(": 1 done, 1 failed\r\n"));
  // The run ends on its failure, with the error's first line and the logs.
  std::string tail = run.out.substr(run.out.find("  failed: broken: "));
  EXPECT_THAT(tail, HasSubstr("exit status 4: cannot build"));
  EXPECT_THAT(tail, HasSubstr("logs: "));
  EXPECT_THAT(tail, Not(HasSubstr("INFO")));
}

TEST(TerminalTest, NoStatusLineWhenTurnedOffOrTheTerminalIsDumb) {
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"TANDOR_PROGRESS", "never"}, {"TERM", "dumb"}}) {
    SCOPED_TRACE(name);
    Workspace ws;
    ws.Write("a.json", Adapters());
    ws.SetEnv("TERM", "xterm");
    ws.SetEnv(name, value);
    RunResult run = RunOnTerminal(ws, "--adapters a.json --stage build");
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr("\x1b[K")));
    EXPECT_THAT(run.out, Not(HasSubstr("Run summary")));
    // A reserved variable, never a resource.
    EXPECT_THAT(ws.Read("tandor_state.json"), Not(HasSubstr("progress")));
  }
}

// Into a pipe the console prints the event lines it always printed, whatever
// TERM says and whichever views of the run are asked for: the same lines as
// with no terminal settings and no views at all.
TEST(TerminalTest, PipedOutputIsUnchanged) {
  Workspace ws;
  ws.Write("a.json", Adapters());
  const std::vector<std::string> run = {"--adapters", "a.json", "--stage", "build"};
  RunResult plain = ws.Run(run);
  ASSERT_EQ(plain.exit_code, 2);
  std::vector<std::string> plain_lines = EventLines(plain.out);
  std::sort(plain_lines.begin(), plain_lines.end());
  ws.SetEnv("TERM", "xterm");
  for (const std::vector<std::string>& views :
       {std::vector<std::string>{},
        std::vector<std::string>{"--report", "r.html", "--trace", "t.json", "--graph", "g.dot"}}) {
    std::vector<std::string> args = run;
    args.insert(args.end(), views.begin(), views.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult piped = ws.Run(args);
    EXPECT_EQ(piped.exit_code, 2);
    std::vector<std::string> lines = EventLines(piped.out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, plain_lines);
    EXPECT_EQ(piped.err, plain.err);
    EXPECT_THAT(piped.out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(piped.out, Not(HasSubstr("Run summary")));
    EXPECT_THAT(piped.out, Not(HasSubstr("\r")));
  }
}

}  // namespace
}  // namespace tandor::e2e::terminal
