#include "frontend/listeners.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects what the listeners write to standard output, one entry per line.
// Once `open_for` writes have been taken, the reader is gone: later writes
// are refused as a closed pipe refuses them.
class CapturedOutput {
 public:
  explicit CapturedOutput(size_t open_for = SIZE_MAX) : open_for_(open_for) {}

  Output output() {
    return Output([this](std::string_view t) { return Add(t); },
                  [this](std::string_view t) { return Add(t); });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  size_t refused() {
    std::lock_guard<std::mutex> lock(mu_);
    return refused_;
  }

 private:
  int Add(std::string_view text) {
    std::lock_guard<std::mutex> lock(mu_);
    if (writes_ == open_for_) {
      ++refused_;
      return EPIPE;
    }
    ++writes_;
    for (size_t end; (end = text.find('\n')) != std::string_view::npos;
         text.remove_prefix(end + 1)) {
      lines_.emplace_back(text.substr(0, end + 1));
    }
    EXPECT_TRUE(text.empty()) << "a write that does not end with a line end";
    return 0;
  }
  std::mutex mu_;
  const size_t open_for_;
  size_t writes_ = 0;
  size_t refused_ = 0;
  std::vector<std::string> lines_;
};

std::unique_ptr<ListenerTask> StartConsole(std::shared_ptr<EventRecorder> recorder,
                                           const Output& out) {
  Result<std::unique_ptr<ListenerTask>> task = writeToConsoleListener(std::move(recorder), out);
  EXPECT_OK(task);
  return task.ok() ? std::move(task).value() : nullptr;
}

// Starts a listener running `body`.
std::unique_ptr<ListenerTask> Listener(ListenerTask::Body body) {
  Result<std::unique_ptr<ListenerTask>> task = ListenerTask::Start();
  EXPECT_OK(task);
  if (!task.ok()) return nullptr;
  task.value()->Run(std::move(body));
  return std::move(task).value();
}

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
  std::unique_ptr<ListenerTask> task = StartConsole(recorder, captured.output());
  recorder->Record(MessageEvent("tool", kLevelOutput, "100% done"));
  // Once the tool line is out, the set before it has been passed over.
  while (captured.lines().size() < 2) std::this_thread::yield();
  recorder->AddLogMode("verbose");
  recorder->Record(ResourceSetEvent("Environment Variable", "c.d"));
  recorder->Reset();
  EXPECT_OK(WaitForDone(*task));

  EXPECT_THAT(WithoutTimes(captured.lines()),
              ElementsAre("[Tandor] INFO: before\n", "[tool] 100% done\n",
                          "[Environment Variable] INFO: Provided value for "
                          "resource 'c.d'\n"));
}

TEST(FileListenerTest, WritesEveryEventInRecordedOrder) {
  test_support::TempDir dir;
  const std::string log = dir.Write("run.log", "old content that must go\n");

  auto recorder = std::make_shared<SimpleEventRecorder>();
  recorder->Record(DebugSetEvent("Command line argument", "a.b", Value("v"), false));
  CapturedOutput captured;
  Result<std::unique_ptr<ListenerTask>> task =
      writeToFileListener(recorder, log, captured.output());
  ASSERT_OK(task);
  recorder->Record(ResourceSetEvent("Command line argument", "a.b"));
  recorder->Record(MessageEvent("Tandor", kLevelError, "100%s broken"));
  recorder->Reset();
  EXPECT_OK(WaitForDone(*task.value()));

  Result<std::string> text = ReadFile(log);
  ASSERT_OK(text);
  EXPECT_THAT(WithoutTimes(SplitLines(text.value())),
              ElementsAre("[Command line argument] DEBUG: Provided value 'v' "
                          "for resource 'a.b'",
                          "[Command line argument] INFO: Provided value for "
                          "resource 'a.b'",
                          "[Tandor] ERROR: 100%s broken"));
  EXPECT_TRUE(captured.lines().empty());
}

TEST(FileListenerTest, ReportsTheFirstFailedWriteOnceAndGoesOn) {
  auto recorder = std::make_shared<SimpleEventRecorder>();
  CapturedOutput captured;
  Result<std::unique_ptr<ListenerTask>> task =
      writeToFileListener(recorder, "/dev/full", captured.output());
  ASSERT_OK(task);
  recorder->Record(MessageEvent("Tandor", kLevelInfo, "one"));
  recorder->Record(MessageEvent("Tandor", kLevelInfo, "two"));
  recorder->Record(MessageEvent("Tandor", kLevelInfo, "three"));
  recorder->Reset();
  EXPECT_OK(WaitForDone(*task.value()));
  EXPECT_THAT(captured.lines(),
              ElementsAre(HasSubstr("write /dev/full: no space left on device")));
  EXPECT_TRUE(task.value()->LostEvents());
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
  std::unique_ptr<ListenerTask> busy =
      Listener([&gate](ListenerTask::Progress&) { std::lock_guard<std::mutex> wait(gate); });
  EXPECT_FALSE(busy->WaitUntilDone(std::chrono::milliseconds(20)));
  EXPECT_FALSE(busy->Finished());
  gate.unlock();
  EXPECT_TRUE(busy->WaitUntilDone(std::chrono::hours(1)));
  EXPECT_OK(WaitForDone(*busy));
}

// A listener that still works through a long history is waited for past the
// limit (cutting the log short would lose its end); one that handles nothing
// for a whole limit is given up.
TEST(WaitForDoneTest, GivesUpOnAStuckListenerButNotOnASlowOne) {
  const auto step = kListenerDrainLimit / 4;
  auto slow_body = [step](ListenerTask::Progress& progress) {
    for (int i = 0; i < 6; ++i) {  // half as long again as the limit
      std::this_thread::sleep_for(step);
      progress.Advance();
    }
  };
  std::unique_ptr<ListenerTask> slow = Listener(slow_body);
  EXPECT_OK(WaitForDone(*slow));
  EXPECT_TRUE(slow->Finished());

  std::mutex gate;
  gate.lock();
  std::unique_ptr<ListenerTask> stuck =
      Listener([&gate](ListenerTask::Progress& progress) {
        progress.Advance();
        std::lock_guard<std::mutex> wait(gate);
      });
  Error waited = WaitForDone(*stuck);
  EXPECT_EQ(waited.kind(), ErrorKind::kTimeout);
  EXPECT_EQ(waited.message(), "timeout error");
  gate.unlock();
  EXPECT_TRUE(stuck->WaitUntilDone(std::chrono::hours(1)));
}

// A console whose reader went away gets no more writes, yet the listener
// takes every event to the end: the run is not held up and the recorder
// need not keep anything for it.
TEST(ConsoleListenerTest, StopsWritingOnceItsReaderIsGoneAndStillDrains) {
  auto recorder = std::make_shared<SimpleEventRecorder>();
  CapturedOutput captured(/*open_for=*/1);
  std::unique_ptr<ListenerTask> task = StartConsole(recorder, captured.output());
  recorder->Record(MessageEvent("tool", kLevelOutput, "first"));
  while (captured.lines().empty()) std::this_thread::yield();
  recorder->Record(MessageEvent("tool", kLevelOutput, "refused"));
  while (captured.refused() == 0) std::this_thread::yield();
  for (int i = 0; i < 1000; ++i) recorder->Record(MessageEvent("tool", kLevelOutput, "more"));
  recorder->Reset();
  EXPECT_OK(WaitForDone(*task));
  EXPECT_EQ(task->progress(), 1002u);
  EXPECT_EQ(captured.refused(), 1u);
  EXPECT_THAT(WithoutTimes(captured.lines()), ElementsAre("[tool] first\n"));
  // A console nobody reads (`| head`) does not fail the run.
  EXPECT_FALSE(task->LostEvents());
}

// A listener whose body never came ends its thread with its owner.
TEST(ListenerTaskTest, AnUnusedTaskEndsWithItsOwner) {
  Result<std::unique_ptr<ListenerTask>> unused = ListenerTask::Start();
  ASSERT_OK(unused);
  EXPECT_FALSE(unused.value()->Finished());
  unused.value().reset();  // joins the thread; a hang here fails the test by its timeout
}

}  // namespace
}  // namespace tandor
