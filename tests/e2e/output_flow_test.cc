// How output flows from the tools to the console and the log: a console that
// goes away or stalls, a log that stops taking lines, a tool that prints a
// lot. The run still ends, promptly, with its usual files and exit code.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/base/assert_ok.h"
#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::output_flow {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr auto kLimit = std::chrono::seconds(30);
constexpr int kToolLines = 20000;

// The names in `dir` (none when it cannot be read).
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  Result<std::vector<DirEntry>> entries = ListDir(dir);
  if (entries.ok()) {
    for (const DirEntry& entry : entries.value()) names.push_back(entry.name);
  }
  return names;
}

// A run whose one tool prints kToolLines lines, far more than a pipe holds,
// with the exchange folders made in the workspace's "tmp".
class ChattyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_.MakeDir("tmp");
    ws_.SetEnv("TMPDIR", ws_.Path("tmp"));
    ws_.Write("a.json", "[" +
                            ToolAdapter("tool", "build",
                                        {"sh", "-c", "seq 1 " + std::to_string(kToolLines)}) +
                            "]");
  }
  std::vector<std::string> Args() const { return {"--adapters", "a.json", "--stage", "build"}; }

  // The run ended as if its console had been read: code 0, the state file,
  // every line in the log up to the tool's end, no exchange folder left.
  void ExpectNormalEnd(const RunResult& run) const {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(ws_.Exists("tandor_state.json"));
    std::string log = ws_.Read("tandor.log");
    EXPECT_EQ(Count(log, "[tool] "), static_cast<size_t>(kToolLines) + 2) << log.substr(0, 500);
    EXPECT_THAT(log, HasSubstr("[tool] " + std::to_string(kToolLines) + "\n"));
    EXPECT_THAT(log, EndsWith("[tool] INFO: Adapter finished\n"));
    EXPECT_THAT(Entries(ws_.Path("tmp")), IsEmpty());
  }

  Workspace ws_;
};

// How the reader of tandor's standard output behaves, as a shell pipeline
// around the command "$@"; each ends with tandor's own exit code.
struct ConsoleReader {
  const char* name;
  const char* script;
};

class ConsoleReaderTest : public ChattyRun,
                          public ::testing::WithParamInterface<ConsoleReader> {};

TEST_P(ConsoleReaderTest, RunEndsNormallyWhateverTheReaderDoes) {
  std::vector<std::string> args = {"-c", GetParam().script, "bash", TandorBin()};
  for (const std::string& arg : Args()) args.push_back(arg);
  ExpectNormalEnd(RunProgram("/bin/bash", args, ws_.path(), ws_.env(), kLimit));
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ConsoleReaderTest,
    ::testing::Values(
        ConsoleReader{"ReadsEverything", "\"$@\" | cat >/dev/null; exit ${PIPESTATUS[0]}"},
        // The reader goes away: writes to the console fail with EPIPE.
        ConsoleReader{"StopsAfter30Lines",
                      "\"$@\" | head -n 30 >/dev/null; exit ${PIPESTATUS[0]}"},
        // The reader never reads: the pipe fills up and the console blocks.
        ConsoleReader{"NeverReads",
                      "exec 3> >(exec sleep 60 >/dev/null 2>&1); \"$@\" >&3; code=$?; "
                      "exec 3>&-; kill $! 2>/dev/null; exit $code"}),
    [](const ::testing::TestParamInfo<ConsoleReader>& info) { return info.param.name; });

// A console pipe that the caller left non-blocking (as a parent that shares
// it may): once the pipe is full, a write fails with EAGAIN instead of
// waiting. tandor waits as it would on a blocking pipe, and a slow reader
// gets every line.
TEST_F(ChattyRun, ANonBlockingConsoleGetsEveryLine) {
  const std::string reader = R"(
import fcntl, os, subprocess, sys, time
r, w = os.pipe()
fcntl.fcntl(w, fcntl.F_SETFL, fcntl.fcntl(w, fcntl.F_GETFL) | os.O_NONBLOCK)
run = subprocess.Popen(sys.argv[1:], stdout=w)
os.close(w)
text = b""
with os.fdopen(r, "rb") as console:
    while chunk := console.read1(4096):
        text += chunk
        time.sleep(0.001)
print(text.count(b"[tool] "))
sys.exit(run.wait())
)";
  std::vector<std::string> args = {"-c", reader, TandorBin()};
  for (const std::string& arg : Args()) args.push_back(arg);
  RunResult run = RunProgram("/usr/bin/python3", args, ws_.path(), ws_.env(), kLimit);
  ExpectNormalEnd(run);
  EXPECT_EQ(run.out, std::to_string(kToolLines + 2) + "\n");
}

// A log file (here a FIFO) whose reader stops reading: the run ends after
// the usual wait for the log, and says that the log misses its last events.
TEST_F(ChattyRun, ALogFileStuckAtTheEndEndsTheRunWithOne) {
  ASSERT_EQ(::mkfifo(ws_.Path("log.fifo").c_str(), 0600), 0);
  const std::string script =
      "( exec 3< log.fifo; while [ ! -e ended ]; do sleep 0.05; done ) & "
      "exec 5> log.fifo; exec 5>&-; \"$@\" --log log.fifo >/dev/null; code=$?; "
      "touch ended; wait; exit $code";
  std::vector<std::string> args = {"-c", script, "bash", TandorBin()};
  for (const std::string& arg : Args()) args.push_back(arg);
  RunResult run = RunProgram("/bin/bash", args, ws_.path(), ws_.env(), kLimit);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "log.fifo: the log file took no event for a second at the end of the run; "
                     "it misses the last ones\n");
  EXPECT_TRUE(ws_.Exists("tandor_state.json"));
}

// A listener whose output takes nothing for a long while a tool prints far
// more than tandor holds for it: tandor's memory stays bounded, the listener
// that keeps up loses nothing, and the stalled one says what it misses once
// its output moves again. The tool prints, then waits until the stalled
// output's reader, which reads nothing until then, has seen "printed".
class StalledListenerTest : public ::testing::Test {
 protected:
  static constexpr int kLines = 400000;

  void SetUp() override {
    ws_.Write("a.json", "[" +
                            ToolAdapter("tool", "build",
                                        {"sh", "-c",
                                         "seq 1 " + std::to_string(kLines) +
                                             "; touch printed; i=0; "
                                             "while [ ! -e go ] && [ $i -lt 600 ]; do "
                                             "sleep 0.05; i=$((i+1)); done"}) +
                            "]");
  }

  // Runs tandor ("$@") with its standard output on `redirect` while the
  // reader of the FIFO `stalled` waits for "printed", then makes "go" and
  // copies all it reads into "read.txt". The script opens the FIFO once
  // itself, so tandor opens it only when the reader holds it; it ends with
  // tandor's exit code.
  RunResult Run(const std::string& stalled, const std::string& redirect) {
    const std::string reader =
        "{ while [ ! -e printed ]; do sleep 0.05; done; touch go; cat > read.txt; } < " + stalled;
    const std::string script = reader + " & exec 5> " + stalled + "; exec 5>&-; \"$@\" " +
                               redirect + "; code=$?; wait; exit $code";
    std::vector<std::string> args = {"-c", script, "bash", TandorBin(), "--adapters", "a.json",
                                     "--stage", "build"};
    if (stalled == "log.fifo") {
      args.push_back("--log");
      args.push_back("log.fifo");
    }
    return RunProgram("/bin/bash", args, ws_.path(), ws_.env(), kLimit);
  }

  Workspace ws_;
};

TEST_F(StalledListenerTest, TheConsoleMissesEventsAndTheLogKeepsThemAll) {
  ASSERT_EQ(::mkfifo(ws_.Path("console.fifo").c_str(), 0600), 0);
  RunResult run = Run("console.fifo", "> console.fifo");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string log = ws_.Read("tandor.log");
  EXPECT_EQ(Count(log, "[tool] "), static_cast<size_t>(kLines) + 2);
  EXPECT_THAT(log, Not(HasSubstr("missing")));
  const std::string console = ws_.Read("read.txt");
  EXPECT_THAT(console, HasSubstr(" events are missing here: the console took none of them for "
                                 "too long\n"));
  EXPECT_THAT(console, EndsWith("[tool] INFO: Adapter finished\n"));
}

TEST_F(StalledListenerTest, ALogFileThatMissesEventsSaysSoAndEndsTheRunWithOne) {
  ASSERT_EQ(::mkfifo(ws_.Path("log.fifo").c_str(), 0600), 0);
  RunResult run = Run("log.fifo", "> /dev/null");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("log.fifo: "));
  EXPECT_THAT(run.err, HasSubstr(" events are missing in the log file: it took none of them for "
                                 "too long"));
  const std::string log = ws_.Read("read.txt");
  EXPECT_THAT(log, HasSubstr(" events are missing here: the log file took none of them for "
                             "too long\n"));
  EXPECT_THAT(log, EndsWith("[tool] INFO: Adapter finished\n"));
}

// A tool's lines are shown while it runs: the tool waits for its first line
// to reach the console before it prints its second one.
TEST(ToolOutputTest, LinesAreShownAsTheyArrive) {
  Workspace ws;
  ws.Write("a.json",
           "[" +
               ToolAdapter("tool", "build",
                           {"sh", "-c",
                            "echo first; i=0; while [ ! -e seen ] && [ $i -lt 600 ]; do "
                            "sleep 0.05; i=$((i+1)); done; [ -e seen ] && echo second"}) +
               "]");
  // The console's reader makes the file "seen" once the first line came.
  const std::string script =
      "\"$@\" | while IFS= read -r line; do printf '%s\\n' \"$line\"; "
      "case $line in *'[tool] first') touch seen;; esac; done; exit ${PIPESTATUS[0]}";
  RunResult run = ws.RunBinary(
      "/bin/bash", {"-c", script, "bash", TandorBin(), "--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(run.out, HasSubstr("[tool] second"));
}

// A failing tool that wrote a great deal on its standard error: the error
// text keeps the end of it (where the reason usually is), not all of it.
TEST(ToolOutputTest, ErrorTextKeepsTheEndOfALongStandardError) {
  Workspace ws;
  ws.Write("a.json",
           "[" +
               ToolAdapter("tool", "build",
                           {"sh", "-c",
                            "seq 1 200000 >&2; echo 'the real reason' >&2; exit 3"}) +
               "]");
  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 2);
  const size_t from = run.out.find("Adapter failed: ...\n");
  ASSERT_NE(from, std::string::npos) << run.out.substr(0, 2000);
  const std::string failed = run.out.substr(from);
  EXPECT_THAT(failed, EndsWith("the real reason\n: exit status 3\n"));
  EXPECT_LT(failed.size(), 100u * 1024u);
  // The tool's own error log still has all of it.
  std::vector<std::string> logs = Entries(ws.Path(".tandor/tool"));
  ASSERT_EQ(logs.size(), 2u);
  std::string err_log = logs[0].find("stderr") != std::string::npos ? logs[0] : logs[1];
  EXPECT_THAT(ws.Read(".tandor/tool/" + err_log), HasSubstr("\n1\n2\n3\n"));
}

}  // namespace
}  // namespace tandor::e2e::output_flow
