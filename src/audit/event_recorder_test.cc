#include "audit/event_recorder.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audit/event_history.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace tandor {
namespace {

AuditEvent Numbered(int n) {
  return MessageEvent("test", kLevelInfo, std::to_string(n));
}

// The messages a stream yields until it ends.
std::vector<std::string> Drain(EventStream& stream) {
  std::vector<std::string> messages;
  while (std::optional<AuditEvent> event = stream.Next()) {
    messages.push_back(event->Message);
  }
  return messages;
}

std::vector<std::string> Messages(int from, int to) {
  std::vector<std::string> messages;
  for (int n = from; n < to; ++n) messages.push_back(std::to_string(n));
  return messages;
}

TEST(EventRecorderTest, LateListenersGetTheHistoryThenLiveEvents) {
  SimpleEventRecorder recorder;
  for (int n = 0; n < 3; ++n) recorder.Record(Numbered(n));
  std::shared_ptr<EventStream> early = recorder.Listen();
  for (int n = 0; n < 3; ++n) EXPECT_EQ(early->Next()->Message, std::to_string(n));

  // A reader blocked past the history wakes for the next live event.
  std::optional<AuditEvent> live;
  std::thread reader([&] { live = early->Next(); });
  recorder.Record(Numbered(3));
  reader.join();
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->Message, "3");

  std::shared_ptr<EventStream> late = recorder.Listen();
  recorder.Record(Numbered(4));
  recorder.Reset();
  EXPECT_EQ(Drain(*early), Messages(4, 5));
  EXPECT_EQ(Drain(*late), Messages(0, 5));
}

TEST(EventRecorderTest, ResetEndsEveryStreamAfterTheLastEvent) {
  SimpleEventRecorder recorder;
  std::shared_ptr<EventStream> stream = recorder.Listen();
  std::vector<std::string> seen;
  std::thread reader([&] { seen = Drain(*stream); });
  recorder.Record(Numbered(0));
  recorder.Record(Numbered(1));
  recorder.Reset();
  reader.join();
  EXPECT_EQ(seen, Messages(0, 2));
  EXPECT_FALSE(stream->Next().has_value()) << "an ended stream stays ended";

  // On a reset recorder nothing waits: a second Reset and Record do nothing,
  // and a new listener gets the history, then its end.
  recorder.Reset();
  recorder.Record(Numbered(2));
  EXPECT_EQ(Drain(*recorder.Listen()), Messages(0, 2));
}

// A pause outlasts the events recorded meanwhile (they wait for the next
// take) but not the recorder: a reset ends it, so the end of a run is never
// held up by a listener letting events gather. An endless pause would hang
// the test.
TEST(EventRecorderTest, APauseEndsAtResetAndLosesNothing) {
  SimpleEventRecorder recorder;
  std::shared_ptr<EventStream> stream = recorder.Listen();
  std::vector<std::string> seen;
  std::thread reader([&] {
    stream->Pause(std::chrono::hours(1));
    seen = Drain(*stream);
  });
  recorder.Record(Numbered(0));
  recorder.Record(Numbered(1));
  // Lets the reader reach its pause first (were it late, the pause would
  // return at once and the test prove less, but never fail).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  recorder.Reset();
  reader.join();
  EXPECT_EQ(seen, Messages(0, 2));
  stream->Pause(std::chrono::hours(1));  // returns at once once reset
}

// A take with a time limit comes back empty when nothing came in time, with
// the events that exist, or empty and ended after the reset.
TEST(EventRecorderTest, TakeWithinTellsNothingYetFromTheEnd) {
  SimpleEventRecorder recorder;
  std::shared_ptr<EventStream> stream = recorder.Listen();
  EXPECT_TRUE(stream->TakeWithin(8, std::chrono::milliseconds(1)).empty());
  EXPECT_FALSE(stream->Ended());
  recorder.Record(Numbered(0));
  recorder.Record(Numbered(1));
  EXPECT_EQ(stream->TakeWithin(8, std::chrono::milliseconds(1)).size(), 2u);
  recorder.Reset();
  EXPECT_TRUE(stream->TakeWithin(8, std::chrono::hours(1)).empty());
  EXPECT_TRUE(stream->Ended());
}

TEST(EventRecorderTest, StreamsEndWhenTheRecorderIsDestroyed) {
  std::shared_ptr<EventStream> stream;
  {
    SimpleEventRecorder recorder;
    recorder.Record(Numbered(0));
    stream = recorder.Listen();
  }
  EXPECT_EQ(Drain(*stream), Messages(0, 1));
}

// Once every listener that needs the history has joined, an event is held
// only until every stream has taken it, and a listener that joins later
// starts with the next event.
TEST(EventRecorderTest, HandledEventsAreForgottenOnceEveryListenerHasJoined) {
  SimpleEventRecorder recorder;
  recorder.Record(Numbered(0));
  std::shared_ptr<EventStream> early = recorder.Listen();
  recorder.Record(Numbered(1));
  recorder.ForgetHandledEvents();
  std::shared_ptr<EventStream> late = recorder.Listen();
  recorder.Record(Numbered(2));
  recorder.Reset();
  EXPECT_EQ(Drain(*early), Messages(0, 3));
  EXPECT_EQ(Drain(*late), Messages(2, 3));
}

// The weight of one numbered event below 10: the history's bounds in tests
// count in these.
const uint64_t kOne = EventHistory::Weight(Numbered(0));

MATCHER_P(MessagesAre, expected, "") {
  std::vector<std::string> messages;
  for (const AuditEvent& event : arg) messages.push_back(event.Message);
  return messages == expected;
}

TEST(EventHistoryTest, KeepsWhatTheSlowestReaderHasStillToTake) {
  EventHistory history;
  uint64_t missed = 0;
  EventHistory::Reader slow = history.Join();
  for (int n = 0; n < 3; ++n) history.Append(Numbered(n));
  history.ForgetTaken();
  EXPECT_EQ(history.kept(), 3u);
  EXPECT_THAT(history.Take(slow, 2, missed), MessagesAre(Messages(0, 2)));
  EXPECT_EQ(history.kept(), 1u);

  EventHistory::Reader fast = history.Join();
  history.Append(Numbered(3));
  EXPECT_THAT(history.Take(fast, 10, missed), MessagesAre(Messages(3, 4)));
  EXPECT_EQ(history.kept(), 2u) << "the slow reader has 2 and 3 still to take";
  EXPECT_THAT(history.Take(slow, 10, missed), MessagesAre(Messages(2, 4)));
  EXPECT_EQ(history.kept(), 0u);
  EXPECT_EQ(missed, 0u);

  // A reader that leaves holds nothing back; with no reader nothing is kept.
  history.Append(Numbered(4));
  EXPECT_EQ(history.kept(), 1u);
  history.Leave(slow);
  history.Leave(fast);
  EXPECT_EQ(history.kept(), 0u);
  history.Append(Numbered(5));
  EXPECT_EQ(history.kept(), 0u);
}

// A source of many events waits for a reader that takes events, and leaves
// behind one that takes nothing for the stall limit.
TEST(EventHistoryTest, AwaitRoomFollowsAReaderThatTakesButNotAStalledOne) {
  EventHistory history;
  EventHistory::Reader reader = history.Join();
  history.ForgetTaken();
  for (int n = 0; n < 4; ++n) history.Append(Numbered(n));
  std::thread taker([&] {
    uint64_t missed = 0;
    for (int n = 0; n < 3; ++n) history.Take(reader, 1, missed);
  });
  history.AwaitRoom(kOne, std::chrono::hours(1));  // returns once the reader took three
  EXPECT_LE(history.kept(), 1u);
  taker.join();

  for (int n = 4; n < 8; ++n) history.Append(Numbered(n));
  history.AwaitRoom(kOne, std::chrono::milliseconds(10));  // gives up on the stalled reader
  history.AwaitRoom(kOne, std::chrono::hours(1));          // and waits for it no more
  EXPECT_EQ(history.kept(), 5u);
}

// Left behind, one reader holds up nobody: the source still waits for the
// reader that keeps up, and again for the stalled one once it moves.
TEST(EventHistoryTest, AwaitRoomStillFollowsTheReadersThatKeepUp) {
  EventHistory history;
  EventHistory::Reader stalled = history.Join();
  EventHistory::Reader active = history.Join();
  history.ForgetTaken();
  for (int n = 0; n < 4; ++n) history.Append(Numbered(n));
  uint64_t missed = 0;
  history.Take(active, 10, missed);
  history.AwaitRoom(kOne, std::chrono::milliseconds(10));  // leaves `stalled` behind

  for (int n = 4; n < 8; ++n) history.Append(Numbered(n));
  std::atomic<bool> returned{false};
  std::thread source([&] {
    history.AwaitRoom(kOne, std::chrono::hours(1));
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned) << "did not wait for the reader that keeps up";
  history.Take(active, 3, missed);
  source.join();

  history.Take(stalled, 1, missed);  // moves again: followed once more
  std::thread taker([&] {
    uint64_t taker_missed = 0;
    while (history.Take(stalled, 1, taker_missed).front().Message != "6") {
    }
  });
  history.AwaitRoom(kOne, std::chrono::hours(1));  // returns once `stalled` took up to 6
  taker.join();
  EXPECT_EQ(missed, 0u);
}

// Beyond its bound the history drops its oldest events: a reader that had
// still to take them learns how many it missed and goes on with the oldest
// held; a reader that kept up misses nothing. The bound weighs the events, so
// one long event takes the room of many short ones, and one longer than the
// whole bound is still held, alone.
TEST(EventHistoryTest, AReaderLeftBehindMissesWhatTheBoundDrops) {
  EventHistory history(3 * kOne);
  EventHistory::Reader stalled = history.Join();
  EventHistory::Reader active = history.Join();
  history.ForgetTaken();
  uint64_t active_missed = 0;
  for (int n = 0; n < 10; ++n) {
    history.Append(Numbered(n));
    EXPECT_THAT(history.Take(active, 10, active_missed), MessagesAre(Messages(n, n + 1)));
    EXPECT_LE(history.kept(), 3u);
  }
  uint64_t stalled_missed = 0;
  EXPECT_THAT(history.Take(stalled, 10, stalled_missed), MessagesAre(Messages(7, 10)));
  EXPECT_EQ(stalled_missed, 7u);
  EXPECT_EQ(active_missed, 0u);
  EXPECT_EQ(history.kept(), 0u);

  const std::string long_line(4 * kOne, 'x');
  for (int n = 0; n < 3; ++n) history.Append(Numbered(n));
  history.Append(MessageEvent("test", kLevelInfo, long_line));
  EXPECT_EQ(history.kept(), 1u);
  std::vector<AuditEvent> held = history.Take(stalled, 10, stalled_missed);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.front().Message, long_line);
  EXPECT_EQ(stalled_missed, 10u);
}

TEST(EventRecorderTest, LogModesKeepOrderAndDuplicates) {
  SimpleEventRecorder recorder;
  EXPECT_TRUE(recorder.GetLogModes().empty());
  recorder.AddLogMode("verbose");
  recorder.AddLogMode("debug");
  recorder.AddLogMode("verbose");
  EXPECT_EQ(recorder.GetLogModes(),
            (std::vector<std::string>{"verbose", "debug", "verbose"}));
}

// Many threads record while listeners read: every listener, early or late,
// sees the same single order, holding every event once and each thread's
// events in the order that thread recorded them.
TEST(EventRecorderTest, ConcurrentRecordersYieldOneTotalOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  SimpleEventRecorder recorder;

  std::vector<std::vector<std::string>> seen(3);
  std::vector<std::thread> readers;
  auto start_reader = [&](int i) {
    readers.emplace_back([&, i, stream = recorder.Listen()] { seen[i] = Drain(*stream); });
  };
  start_reader(0);
  start_reader(1);

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int n = 0; n < kPerThread; ++n) {
        recorder.Record(MessageEvent("test", kLevelInfo,
                                     std::to_string(t) + ":" + std::to_string(n)));
        if (n % 100 == 0) recorder.AddLogMode("verbose");
      }
    });
  }
  start_reader(2);  // joins while events are arriving
  std::vector<std::string> modes = recorder.GetLogModes();
  for (std::thread& w : writers) w.join();
  recorder.Reset();
  for (std::thread& r : readers) r.join();

  ASSERT_EQ(seen[0].size(), size_t{kThreads * kPerThread});
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
  std::vector<int> next(kThreads, 0);
  for (const std::string& message : seen[0]) {
    size_t colon = message.find(':');
    int t = std::stoi(message.substr(0, colon));
    EXPECT_EQ(message.substr(colon + 1), std::to_string(next[t]++));
  }
  EXPECT_LE(modes.size(), size_t{kThreads * kPerThread / 100});
  EXPECT_EQ(recorder.GetLogModes().size(), size_t{kThreads * kPerThread / 100});
}

}  // namespace
}  // namespace tandor
