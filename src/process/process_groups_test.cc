#include "process/process_groups.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "testing/base/tool_files.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "gtest/gtest.h"
#include "process/process.h"
#include "process/runtime.h"

namespace tandor {
namespace {

using test_support::TempDir;

using test_support::PathExists;
using test_support::ReadTextFile;
using test_support::WriteScript;

// Shell lines that publish the tool's pid and that of its last background
// job in the file "pids" of `dir` ("<tool> <job>"), written whole at once.
std::string PublishPids(const TempDir& dir) {
  return "echo \"$$ $!\" > '" + dir.Path("pids.tmp") + "' && mv '" + dir.Path("pids.tmp") +
         "' '" + dir.Path("pids") + "'\n";
}

// Starts `sleep 300` in the background, publishes its pid and its own, then
// waits for it. `prelude` runs first.
std::string Tool(const TempDir& dir, const std::string& prelude) {
  return WriteScript(dir.Path("tool"), prelude + "sleep 300 &\n" + PublishPids(dir) + "wait\n");
}

// Polls for the file `path` (written atomically by the tool).
bool AwaitFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!PathExists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// True once `pid` has ended: gone, or a zombie that nobody reaps yet (an
// orphan's new parent may be slow to reap it).
bool Ended(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::string stat = ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

struct Pids {
  pid_t tool = 0;
  pid_t child = 0;
};

Pids ReadPids(const std::string& path) {
  Pids pids;
  std::ifstream(path) >> pids.tool >> pids.child;
  return pids;
}

// Runs the tool in its own thread; `stop` is called once it has started.
template <typename Stop>
Error RunAndStop(const std::string& tool, const TempDir& dir, Runtime& runtime, Pids* pids,
                 Stop stop) {
  Error result;
  std::thread run([&] {
    ProcessCommand command(runtime, tool, {}, nullptr, nullptr);
    result = command.Run();
  });
  bool started = AwaitFile(dir.Path("pids"));
  if (started) *pids = ReadPids(dir.Path("pids"));
  stop();
  run.join();
  EXPECT_TRUE(started) << "the tool never started";
  return result;
}

class ProcessGroupsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  Runtime runtime_;
  ProcessGroups& groups_ = runtime_.groups;
};

TEST_F(ProcessGroupsTest, TerminateAllEndsTheToolAndWhatItStarted) {
  Pids pids;
  Error result = RunAndStop(Tool(dir_, ""), dir_, runtime_, &pids,
                            [&] { groups_.TerminateAll(Error("interrupted by SIGINT")); });
  EXPECT_EQ(result.message(), "interrupted by SIGINT: the tool was stopped (signal: terminated)");
  EXPECT_TRUE(Ended(pids.tool));
  EXPECT_TRUE(Ended(pids.child));
}

TEST_F(ProcessGroupsTest, KillAllEndsAGroupThatIgnoresTerminationAndNothingStartsAfterwards) {
  Pids pids;
  Error result = RunAndStop(Tool(dir_, "trap '' TERM\n"), dir_, runtime_, &pids, [&] {
    groups_.TerminateAll(Error("stopped"));
    groups_.KillAll();
  });
  EXPECT_EQ(result.message(), "stopped: the tool was stopped (signal: killed)");
  EXPECT_TRUE(Ended(pids.child));

  std::string marker = dir_.Path("ran");
  ProcessCommand later(runtime_, WriteScript(dir_.Path("later"), "touch '" + marker + "'\n"),
                       {}, nullptr, nullptr);
  EXPECT_EQ(later.Run().message(), "stopped: the tool was not started");
  EXPECT_FALSE(PathExists(marker));
}

// A stop that comes while a start is under way (between the spawn and the
// listing of its group) still reaches that group, with SIGKILL once KillAll
// has been called: the group was not listed yet when KillAll signalled.
TEST_F(ProcessGroupsTest, KillAllDuringAStartReachesThatStart) {
  Result<pid_t> started = groups_.Start([&]() -> Result<pid_t> {
    // The pipe's end of file tells that the child has its group and ignores
    // SIGTERM: it closes at the exec.
    int exec_seen[2];
    if (::pipe2(exec_seen, O_CLOEXEC) != 0) return Error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      ::signal(SIGTERM, SIG_IGN);
      ::execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(exec_seen[1]);
    char byte;
    while (::read(exec_seen[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(exec_seen[0]);
    groups_.TerminateAll(Error("stopped"));
    groups_.KillAll();
    return pid;
  });
  ASSERT_OK(started);
  EXPECT_TRUE(Ended(started.value()));
  ::kill(started.value(), SIGKILL);
  ::waitpid(started.value(), nullptr, 0);
}

// A tool whose output was cut has left something running: its group stays
// listed, so that stopping the run still ends what it left.
TEST_F(ProcessGroupsTest, TerminateAllReachesWhatAFinishedToolLeftRunning) {
  std::string tool = WriteScript(dir_.Path("tool"), "sleep 300 &\n" + PublishPids(dir_));
  ProcessCommand command(runtime_, tool, {}, nullptr, nullptr,
                         RunLimits{std::nullopt, std::chrono::milliseconds(100)});
  EXPECT_OK(command.Run());
  EXPECT_TRUE(command.output_cut());
  Pids pids = ReadPids(dir_.Path("pids"));
  EXPECT_EQ(::kill(pids.child, 0), 0);
  groups_.TerminateAll(Error("stopped"));
  EXPECT_TRUE(Ended(pids.child));
}

// What a finished tool left running and that ignores SIGTERM is killed by
// KillLeftovers, but only once the run has been stopped.
TEST_F(ProcessGroupsTest, KillLeftoversEndsWhatSurvivedTheStop) {
  std::string tool =
      WriteScript(dir_.Path("tool"), "(trap '' TERM; exec sleep 300) &\n" + PublishPids(dir_));
  ProcessCommand command(runtime_, tool, {}, nullptr, nullptr,
                         RunLimits{std::nullopt, std::chrono::milliseconds(100)});
  EXPECT_OK(command.Run());
  ASSERT_TRUE(command.output_cut());
  Pids pids = ReadPids(dir_.Path("pids"));

  groups_.KillLeftovers(std::chrono::milliseconds(0));  // no stop: nothing to do
  EXPECT_EQ(::kill(pids.child, 0), 0);
  groups_.TerminateAll(Error("stopped"));
  groups_.KillLeftovers(std::chrono::milliseconds(100));
  EXPECT_TRUE(Ended(pids.child));
}

}  // namespace
}  // namespace tandor
