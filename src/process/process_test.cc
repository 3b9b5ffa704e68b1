#include "process/process.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/base/tool_files.h"
#include "process/child_descriptors.h"
#include "process/runtime.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace tandor {
namespace {

using test_support::TempDir;

using test_support::WriteScript;

// What a command wrote on each stream, and how it ended.
struct Captured {
  Error error;
  std::string out;
  std::string err;
};

class ProcessTest : public ::testing::Test {
 protected:
  // Runs `program` with `args`, collecting both streams.
  Captured RunCaptured(const std::string& program, std::vector<std::string> args = {}) {
    Captured c;
    ProcessCommand cmd(
        runtime_, program, std::move(args),
        [&](std::string_view d) { c.out.append(d); return Error(); },
        [&](std::string_view d) { c.err.append(d); return Error(); });
    c.error = cmd.Run();
    return c;
  }

  TempDir dir_;
  Runtime runtime_;
};

TEST_F(ProcessTest, PassesArgumentsUnchangedAndSeparatesStreams) {
  std::string tool = WriteScript(dir_.Path("tool"),
                                 "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n"
                                 "echo problem >&2\n"
                                 "if read line; then echo \"stdin: $line\"; fi\n");
  Captured c = RunCaptured(tool, {"one", "two words", "", "%s \"q\""});
  EXPECT_OK(c.error);
  EXPECT_EQ(c.out, "<one>\n<two words>\n<>\n<%s \"q\">\n");
  EXPECT_EQ(c.err, "problem\n");
}

TEST_F(ProcessTest, ReportsHowTheProgramEnded) {
  WriteScript(dir_.Path("not-executable"), "exit 0\n");
  ::chmod(dir_.Path("not-executable").c_str(), 0644);
  struct Case {
    std::string program;
    std::string body;  // written as the script when not empty
    std::string want;
  } cases[] = {
      {"exit3", "exit 3\n", "exit status 3"},
      {"exit255", "exit 255\n", "exit status 255"},
      {"killed", "kill -KILL $$\n", "signal: killed"},
      {"terminated", "kill -TERM $$\n", "signal: terminated"},
      {"no-such-tool-for-tandor", "", "exec: \"no-such-tool-for-tandor\": "
                                      "executable file not found in $PATH"},
      {dir_.Path("missing"), "",
       "exec: \"" + dir_.Path("missing") + "\": no such file or directory"},
      {dir_.Path("not-executable"), "", "exec: \"" + dir_.Path("not-executable") +
                                        "\": permission denied"},
  };
  for (const Case& c : cases) {
    std::string program = c.program;
    if (!c.body.empty()) program = WriteScript(dir_.Path(c.program), c.body);
    Captured got = RunCaptured(program);
    EXPECT_EQ(got.error.message(), c.want) << c.program;
  }
}

// A program name or argument with a NUL byte cannot reach the system whole:
// it is refused, and nothing runs, instead of being cut short at the NUL
// (which would start "sh" for "sh\0anything").
TEST_F(ProcessTest, RefusesANulByteInTheCommand) {
  const std::string tool = WriteScript(dir_.Path("tool"), "touch " + dir_.Path("ran") + "\n");
  const std::string nul(1, '\0');
  EXPECT_EQ(RunCaptured(tool + nul + "x").error.message(),
            "exec: \"" + tool + "\\x00x\": invalid argument");
  EXPECT_EQ(RunCaptured(tool, {"a" + nul + "b"}).error.message(),
            "exec: \"" + tool + "\": invalid argument");
  EXPECT_FALSE(test_support::PathExists(dir_.Path("ran")));
}

TEST_F(ProcessTest, LooksTheProgramUpInTheCurrentPath) {
  ::mkdir(dir_.Path("bin").c_str(), 0755);
  WriteScript(dir_.Path("bin/tandor-path-tool"), "echo found\n");
  const char* old = ::getenv("PATH");
  std::string old_path = old ? old : "";
  ::setenv("PATH", (dir_.path() + "/bin:" + old_path).c_str(), 1);
  Captured c = RunCaptured("tandor-path-tool");
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_OK(c.error);
  EXPECT_EQ(c.out, "found\n");
}

TEST_F(ProcessTest, DrainsBothStreamsWhateverTheOrder) {
  // Far more than a pipe holds, error stream first: reading one stream to its
  // end before the other would block the tool for ever.
  std::string tool = WriteScript(dir_.Path("tool"),
                                 "yes err | head -n 100000 >&2\n"
                                 "yes out | head -n 100000\n");
  Captured c = RunCaptured(tool);
  EXPECT_OK(c.error);
  EXPECT_EQ(c.out.size(), 400000u);
  EXPECT_EQ(c.err.size(), 400000u);
}

TEST_F(ProcessTest, WaitsForAToolThatClosedItsStreams) {
  std::string tool = WriteScript(dir_.Path("tool"),
                                 "echo early\nexec >&- 2>&-\nsleep 0.3\nexit 4\n");
  Captured c = RunCaptured(tool);
  EXPECT_EQ(c.error.message(), "exit status 4");
  EXPECT_EQ(c.out, "early\n");
}

// Something the tool left running may hold its streams for ever; a tool may
// run for ever. Neither holds up the run.
TEST_F(ProcessTest, StopsReadingAfterTheGraceAndStopsTheToolAtItsLimit) {
  constexpr std::chrono::milliseconds kShortGrace{100};
  struct Case {
    std::string name;
    std::string body;
    RunLimits limits;
    std::string want_error;
    bool want_cut;
    std::string want_out;
  } cases[] = {
      {"left child", "echo a\nsleep 30 &\nexit 0\n", {std::nullopt, kShortGrace}, "", true,
       "a\n"},
      {"left child, failed", "sleep 30 &\nexit 5\n", {std::nullopt, kShortGrace}, "exit status 5",
       true, ""},
      {"too long", "echo a\nsleep 30\n", {0.2, kOutputGrace}, "timed out after 0.2 s", false,
       "a\n"},
      {"too long, ignores SIGTERM", "trap '' TERM\necho a\nsleep 30\n",
       {0.2, kOutputGrace, kShortGrace}, "timed out after 0.2 s", false, "a\n"},
      {"in time", "echo a\n", {30.0, kOutputGrace}, "", false, "a\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    ProcessCommand cmd(
        runtime_, WriteScript(dir_.Path("tool"), c.body), {},
        [&](std::string_view d) { out.append(d); return Error(); }, nullptr, c.limits);
    EXPECT_EQ(cmd.Run().message(), c.want_error) << c.name;
    EXPECT_EQ(cmd.output_cut(), c.want_cut) << c.name;
    EXPECT_EQ(out, c.want_out) << c.name;
  }
}

TEST_F(ProcessTest, AFailingSinkStillLetsTheToolFinish) {
  std::string tool = WriteScript(dir_.Path("tool"), "yes out | head -n 100000\necho done >&2\n");
  int calls = 0;
  std::string err;
  ProcessCommand cmd(
      runtime_, tool, {},
      [&](std::string_view) { ++calls; return Error("disk full"); },
      [&](std::string_view d) { err.append(d); return Error(); });
  EXPECT_EQ(cmd.Run().message(), "disk full");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(err, "done\n");
}

TEST_F(ProcessTest, ChildStartsWithAnEmptySignalMask) {
  std::string tool = WriteScript(dir_.Path("tool"), "kill -TERM $$\nexit 0\n");
  Error result;
  std::thread t([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    result = RunCaptured(tool).error;
  });
  t.join();
  EXPECT_EQ(result.message(), "signal: terminated");
}

// What one child saw: descriptor number -> what it refers to.
std::map<std::string, std::string> ListedDescriptors(const std::string& listing) {
  std::map<std::string, std::string> fds;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    size_t name_start = line.rfind(' ', arrow - 1) + 1;
    fds[line.substr(name_start, arrow - name_start)] = line.substr(arrow + 4);
  }
  return fds;
}

// No child inherits a pipe made for another child, also while many are
// being started from other threads at once, and nothing stays open in this
// process afterwards; both with the shared table that each child cuts down
// and with the whole copy that starts fall back to.
TEST_F(ProcessTest, NoDescriptorLeaksIntoChildrenOrStaysOpen) {
  std::string tool = WriteScript(dir_.Path("tool"), "ls -l /proc/$$/fd\n");
  // The first command sets up the loop that follows every command and the
  // descriptors children start from; they stay for the life of the runtime.
  ASSERT_OK(RunCaptured(tool).error);
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut table" : "whole copy");
    if (!cut) {
      Result<ChildDescriptors*> descriptors = runtime_.child_descriptors.Get();
      ASSERT_OK(descriptors);
      descriptors.value()->StopCutting();
    }
    int before = test_support::CountOpenFds();
    constexpr int kTools = 64;
    std::vector<Captured> results(kTools);
    std::vector<std::thread> threads;
    for (int i = 0; i < kTools; ++i) {
      threads.emplace_back([&, i] { results[i] = RunCaptured(tool); });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(test_support::CountOpenFds(), before);

    std::vector<std::map<std::string, std::string>> fds(kTools);
    std::set<std::string> own_pipes;
    for (int i = 0; i < kTools; ++i) {
      ASSERT_OK(results[i].error);
      fds[i] = ListedDescriptors(results[i].out);
      EXPECT_EQ(fds[i]["0"], "/dev/null");
      own_pipes.insert(fds[i]["1"]);
      own_pipes.insert(fds[i]["2"]);
    }
    EXPECT_EQ(own_pipes.size(), 2u * kTools);
    for (int i = 0; i < kTools; ++i) {
      for (const auto& [fd, target] : fds[i]) {
        if (fd == "1" || fd == "2") continue;
        EXPECT_EQ(own_pipes.count(target), 0u) << "descriptor " << fd << " -> " << target;
      }
    }
  }
}

}  // namespace
}  // namespace tandor
