// What the console and the log file show.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::listeners {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// A run that sets a plain and a sensitive resource from the command line,
// overwrites the plain one and runs a tool that prints a line with "%".
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The isSensitive mark on "secret.token" is what the debug test depends on: without it the
    // value hunter2 could be shown like that of "a.b".
    ws_.Write("m.json", ModelFile(R"({"a.b": {"type": "string"},
                                      "secret.token": {"type": "string", "isSensitive": true}})"));
    // The echoed "%s" has to come out unchanged as "[tool] 100%s done"; output code that took a
    // tool's line for a format string would alter it.
    ws_.Write("a.json",
              "[" + ToolAdapter("tool", "build", {"sh", "-c", "echo '100%s done'"}) + "]");
  }
  // The modes go after the fixed options and before the assignments. A test may call this more
  // than once; the runs then share one workspace, and a later run replaces the log of the earlier
  // one.
  RunResult RunWith(const std::vector<std::string>& modes) {
    std::vector<std::string> args = {"--model", "m.json",  "--adapters",
                                     "a.json",  "--stage", "build"};
    args.insert(args.end(), modes.begin(), modes.end());
    // The order matters: the second "a.b" is what raises the overwrite event, and it comes last,
    // after the event for "secret.token", just as the expected lists have it.
    for (const char* arg : {"a.b=x", "secret.token=hunter2", "a.b=y"}) args.push_back(arg);
    RunResult run = ws_.Run(args);
    // A check that doesn't stop the test, since gtest's ASSERT macros can't be used in a function
    // that returns a value. The caller still compares the output after a failure here.
    EXPECT_EQ(run.exit_code, 0) << run.out;
    return run;
  }

  // gtest builds a new fixture for each test, so files and logs don't carry over from one test to
  // the next.
  Workspace ws_;
};

// The lines every mode shows, in order, with the mode-dependent ones between.
std::vector<std::string> Expected(const std::vector<std::string>& resource_lines) {
  std::vector<std::string> lines = {"[Tandor] INFO: New adapter loaded: tool"};
  lines.insert(lines.end(), resource_lines.begin(), resource_lines.end());
  for (const char* line :
       {"[Tandor] INFO: Starting adapters for stage build", "[tool] INFO: Starting Adapter",
        "[tool] 100%s done", "[tool] INFO: Adapter finished"}) {
    lines.push_back(line);
  }
  return lines;
}

// The whole list is compared, so a stray resource line would fail the test. Even the overwrite
// warning stays hidden without a mode.
TEST_F(ConsoleTest, NoModeHidesResourceEvents) {
  EXPECT_THAT(EventLines(RunWith({}).out), ElementsAreArray(Expected({})));
}

TEST_F(ConsoleTest, VerboseShowsSetsWithoutValues) {
  EXPECT_THAT(EventLines(RunWith({"--verbose"}).out),
              ElementsAreArray(Expected({
                  "[Command line argument] INFO: Provided value for resource 'a.b'",
                  "[Command line argument] INFO: Provided value for resource 'secret.token'",
                  "[Command line argument] WARNING: Resource 'a.b' has been overwritten",
              })));
}

TEST_F(ConsoleTest, DebugShowsValuesExceptSensitiveOnesWhateverElseIsSelected) {
  const std::vector<std::string> expected = Expected({
      "[Command line argument] DEBUG: Provided value 'x' for resource 'a.b'",
      "[Command line argument] DEBUG: Provided value for resource 'secret.token'",
      "[Command line argument] DEBUG: Resource 'a.b' has been overwritten with value 'y'",
  });
  EXPECT_THAT(EventLines(RunWith({"--debug"}).out), ElementsAreArray(expected));
  // With both modes the debug lines replace the verbose ones: a set is shown once, not as an INFO
  // line plus a DEBUG line.
  RunResult both = RunWith({"--verbose", "--debug"});
  EXPECT_THAT(EventLines(both.out), ElementsAreArray(expected));
  // Joining the two texts checks both outputs at once. The log needs its own look because it also
  // holds events that the console leaves out.
  EXPECT_THAT(both.out + ws_.Read("tandor.log"), Not(HasSubstr("hunter2")));
}

TEST_F(ConsoleTest, TheLogFileHoldsEveryEventInTheConsoleOrder) {
  RunResult run = RunWith({"--debug"});
  std::vector<std::string> console = EventLines(run.out);
  std::vector<std::string> log = EventLines(ws_.Read("tandor.log"));
  // The log adds the plain set and overwrite events, each right before its
  // debug twin.
  EXPECT_THAT(log, ElementsAreArray(Expected({
                       "[Command line argument] INFO: Provided value for resource 'a.b'",
                       "[Command line argument] DEBUG: Provided value 'x' for resource 'a.b'",
                       "[Command line argument] INFO: Provided value for resource 'secret.token'",
                       "[Command line argument] DEBUG: Provided value for resource 'secret.token'",
                       "[Command line argument] WARNING: Resource 'a.b' has been overwritten",
                       "[Command line argument] DEBUG: Resource 'a.b' has been overwritten "
                       "with value 'y'",
                   })));
  // Same lines, same time stamps: the console line is the log line.
  for (const std::string& line : Lines(run.out)) {
    // Checked in one direction only, because the log has more lines: 1 + 6 + 4 = 11 events against
    // 1 + 3 + 4 = 8 on the console.
    EXPECT_THAT(Lines(ws_.Read("tandor.log")), Contains(line));
  }
}

// The last --log wins, yet both options are announced, and run.log also holds the line about
// first.log, which came before its own. Neither first.log nor the default tandor.log may be
// created.
TEST(LogFileTest, LogOptionNamesTheFileAndSaysSo) {
  Workspace ws;
  RunResult run = ws.Run({"--log", "first.log", "--log", "run.log"});
  EXPECT_EQ(run.exit_code, 0);
  const std::vector<std::string> expected = {"[Tandor] INFO: Writing logs to first.log",
                                             "[Tandor] INFO: Writing logs to run.log",
                                             "[Tandor] WARNING: No adapters to run"};
  EXPECT_THAT(EventLines(run.out), ElementsAreArray(expected));
  EXPECT_THAT(EventLines(ws.Read("run.log")), ElementsAreArray(expected));
  EXPECT_FALSE(ws.Exists("first.log"));
  EXPECT_FALSE(ws.Exists("tandor.log"));
}

// On Linux every write to /dev/full fails with ENOSPC. The exit code 1 comes from the log alone,
// as a run with the same warning and a working log ends with 0.
TEST(LogFileTest, AFailingWriteIsReportedOnceOnStandardError) {
  Workspace ws;
  RunResult run = ws.Run({"--log", "/dev/full"});
  EXPECT_EQ(run.exit_code, 1);
  // Two events (the --log line and the warning) fail in the file; the
  // console shows both events and nothing of the failure.
  EXPECT_THAT(Lines(run.err), ElementsAre(HasSubstr("write /dev/full: no space left on device")));
  EXPECT_THAT(EventLines(run.out), ElementsAre("[Tandor] INFO: Writing logs to /dev/full",
                                               "[Tandor] WARNING: No adapters to run"));
}

TEST(LogFileTest, ANewLogFileIsCreatedForEachRun) {
  Workspace ws;
  ws.Write("tandor.log", "an earlier run\n");
  ASSERT_EQ(ws.Run({}).exit_code, 0);
  EXPECT_THAT(ws.Read("tandor.log"), Not(HasSubstr("an earlier run")));
  // Only the owner's read and write bits are compared, so the umask's effect on the others doesn't
  // matter: 0644 & 0600 gives 0600, and so does 0600 itself.
  EXPECT_EQ(ws.Mode("tandor.log") & 0600, 0600u);
}

}  // namespace
}  // namespace tandor::e2e::listeners
