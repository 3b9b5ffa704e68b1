#include "frontend/listeners.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects what the listeners write to standard output, one entry per write.
class CapturedOutput {
 public:
  Output output() {
    return Output([this](std::string_view t) { Add(t); }, [this](std::string_view t) { Add(t); });
  }
  std::vector<std::string> writes() {
    std::lock_guard<std::mutex> lock(mu_);
    return writes_;
  }

 private:
  void Add(std::string_view text) {
    std::lock_guard<std::mutex> lock(mu_);
    writes_.emplace_back(text);
  }
  std::mutex mu_;
  std::vector<std::string> writes_;
};

// The part of an event line after the time stamp.
std::string WithoutTime(const std::string& line) { return line.substr(line.find('[')); }

std::vector<std::string> WithoutTimes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(WithoutTime(line));
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text does not end with a line end";
  return lines;
}

TEST(ConsoleListenerTest, PrintsHistoryThenLiveEventsUnderTheModesOfTheMoment) {
  auto recorder = std::make_shared<SimpleEventRecorder>();
  CapturedOutput captured;
  recorder->Record(MessageEvent("Tandor", kLevelInfo, "before"));
  recorder->Record(ResourceSetEvent("Command line argument", "a.b"));
  std::unique_ptr<ListenerTask> task = writeToConsoleListener(recorder, captured.output());
  recorder->Record(MessageEvent("tool", kLevelOutput, "100% done"));
  // Once the tool line is out, the set before it has been passed over.
  while (captured.writes().size() < 2) std::this_thread::yield();
  recorder->AddLogMode("verbose");
  recorder->Record(ResourceSetEvent("Environment Variable", "c.d"));
  recorder->Reset();
  EXPECT_FALSE(WaitForDone(*task));

  EXPECT_THAT(WithoutTimes(captured.writes()),
              ElementsAre("[Tandor] INFO: before\n", "[tool] 100% done\n",
                          "[Environment Variable] INFO: Provided value for "
                          "resource 'c.d'\n"));
}

TEST(FileListenerTest, WritesEveryEventInRecordedOrder) {
  Result<std::string> dir = MakeTempDir("listener");
  ASSERT_TRUE(dir.ok());
  const std::string log = JoinPath(dir.value(), "run.log");
  ASSERT_FALSE(WriteFileAtomic(log, "old content that must go\n", 0644));

  auto recorder = std::make_shared<SimpleEventRecorder>();
  recorder->Record(DebugSetEvent("Command line argument", "a.b", Value("v"), false));
  CapturedOutput captured;
  Result<std::unique_ptr<ListenerTask>> task =
      writeToFileListener(recorder, log, captured.output());
  ASSERT_TRUE(task.ok()) << task.error().message();
  recorder->Record(ResourceSetEvent("Command line argument", "a.b"));
  recorder->Record(MessageEvent("Tandor", kLevelError, "100%s broken"));
  recorder->Reset();
  EXPECT_FALSE(WaitForDone(*task.value()));

  Result<std::string> text = ReadFile(log);
  ASSERT_TRUE(text.ok());
  EXPECT_THAT(WithoutTimes(SplitLines(text.value())),
              ElementsAre("[Command line argument] DEBUG: Provided value 'v' "
                          "for resource 'a.b'",
                          "[Command line argument] INFO: Provided value for "
                          "resource 'a.b'",
                          "[Tandor] ERROR: 100%s broken"));
  EXPECT_TRUE(captured.writes().empty());
  RemoveAll(dir.value());
}

TEST(FileListenerTest, ReportsTheFirstFailedWriteOnceAndGoesOn) {
  auto recorder = std::make_shared<SimpleEventRecorder>();
  CapturedOutput captured;
  Result<std::unique_ptr<ListenerTask>> task =
      writeToFileListener(recorder, "/dev/full", captured.output());
  ASSERT_TRUE(task.ok()) << task.error().message();
  recorder->Record(MessageEvent("Tandor", kLevelInfo, "one"));
  recorder->Record(MessageEvent("Tandor", kLevelInfo, "two"));
  recorder->Record(MessageEvent("Tandor", kLevelInfo, "three"));
  recorder->Reset();
  EXPECT_FALSE(WaitForDone(*task.value()));
  EXPECT_THAT(captured.writes(),
              ElementsAre(HasSubstr("write /dev/full: no space left on device")));
}

TEST(FileListenerTest, FailsWithoutListeningWhenTheFileCannotBeCreated) {
  auto recorder = std::make_shared<SimpleEventRecorder>();
  CapturedOutput captured;
  Result<std::unique_ptr<ListenerTask>> task =
      writeToFileListener(recorder, "/nonexistent-folder/run.log", captured.output());
  ASSERT_FALSE(task.ok());
  EXPECT_THAT(task.error().message(),
              HasSubstr("/nonexistent-folder/run.log: no such file or directory"));
}

TEST(WaitForDoneTest, TheLimitIsABoundNotAPause) {
  std::mutex gate;
  gate.lock();
  ListenerTask busy([&gate](ListenerTask::Progress&) { std::lock_guard<std::mutex> wait(gate); });
  EXPECT_FALSE(busy.WaitUntilDone(std::chrono::milliseconds(20)));
  EXPECT_FALSE(busy.Finished());
  gate.unlock();
  EXPECT_TRUE(busy.WaitUntilDone(std::chrono::hours(1)));
  EXPECT_FALSE(WaitForDone(busy));
}

// A listener that still works through a long history is waited for past the
// limit (cutting it short would lose the end of the log); one that handles
// nothing for a whole limit is given up.
TEST(WaitForDoneTest, GivesUpOnlyOnAListenerThatMakesNoProgress) {
  const auto step = kListenerDrainLimit / 4;
  ListenerTask slow([step](ListenerTask::Progress& progress) {
    for (int i = 0; i < 6; ++i) {  // half as long again as the limit
      std::this_thread::sleep_for(step);
      progress.Advance();
    }
  });
  EXPECT_FALSE(WaitForDone(slow));
  EXPECT_TRUE(slow.Finished());

  std::mutex gate;
  gate.lock();
  ListenerTask stuck([&gate](ListenerTask::Progress& progress) {
    progress.Advance();
    std::lock_guard<std::mutex> wait(gate);
  });
  Error waited = WaitForDone(stuck);
  EXPECT_EQ(waited.kind(), ErrorKind::kTimeout);
  EXPECT_EQ(waited.message(), "timeout error");
  gate.unlock();
  EXPECT_TRUE(stuck.WaitUntilDone(std::chrono::hours(1)));
}

}  // namespace
}  // namespace tandor
