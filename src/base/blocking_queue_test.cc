#include "base/blocking_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tandor {
namespace {

TEST(BlockingQueueTest, ClosedQueueHandsOutWhatIsLeftThenEnds) {
  BlockingQueue<int> queue;
  ASSERT_TRUE(queue.Push(1));
  ASSERT_TRUE(queue.Push(2));
  queue.Close();
  EXPECT_FALSE(queue.Push(3));
  EXPECT_EQ(queue.Receive(), 1);
  EXPECT_EQ(queue.TryReceive(), 2);
  EXPECT_EQ(queue.Receive(), std::nullopt);
}

TEST(BlockingQueueTest, ReceiveWaitsForAPushFromAnotherThread) {
  BlockingQueue<int> queue;
  std::thread pusher([&] { queue.Push(7); });
  EXPECT_EQ(queue.Receive(), 7);
  pusher.join();
}

TEST(BlockingQueueTest, ReceiveUntilGivesUpAtTheDeadline) {
  BlockingQueue<int> queue;
  EXPECT_EQ(queue.ReceiveUntil(std::chrono::steady_clock::now()), std::nullopt);
  EXPECT_FALSE(queue.closed());
  queue.Push(4);
  EXPECT_EQ(queue.ReceiveUntil(std::chrono::steady_clock::now()), 4);
}

// A reader that spins before it sleeps still takes entries in order, sees
// an entry pushed while it spins or sleeps, a close, and gives up at the
// deadline; an entry taken leaves the next reader spinning again.
TEST(BlockingQueueTest, ReceiveUntilWithASpinSeesPushesAndCloses) {
  using std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kSpin{5};
  BlockingQueue<int> queue;
  EXPECT_EQ(queue.ReceiveUntil(steady_clock::now(), kSpin), std::nullopt);
  queue.Push(1);
  queue.Push(2);
  EXPECT_EQ(queue.ReceiveUntil(steady_clock::now(), kSpin), 1);
  EXPECT_EQ(queue.ReceiveUntil(steady_clock::now(), kSpin), 2);
  EXPECT_EQ(queue.ReceiveUntil(steady_clock::now(), kSpin), std::nullopt);
  for (auto delay : {std::chrono::milliseconds(1), std::chrono::milliseconds(20)}) {
    std::thread pusher([&] {
      std::this_thread::sleep_for(delay);
      queue.Push(3);
    });
    EXPECT_EQ(queue.ReceiveUntil(steady_clock::now() + std::chrono::seconds(10), kSpin), 3);
    pusher.join();
  }
  std::thread closer([&] { queue.Close(); });
  EXPECT_EQ(queue.ReceiveUntil(steady_clock::now() + std::chrono::seconds(10), kSpin),
            std::nullopt);
  closer.join();
}

// The reader counts the entries it is done with: the queue closes only when
// nothing is queued and every entry received has been finished.
TEST(BlockingQueueTest, ClosesOnlyWhenEverythingReceivedIsDone) {
  BlockingQueue<int> queue;
  queue.Push(1);
  EXPECT_FALSE(queue.CloseIfDone(0));  // 1 waits
  ASSERT_EQ(queue.Receive(), 1);
  queue.Push(2);
  EXPECT_FALSE(queue.CloseIfDone(1));  // 2 waits
  ASSERT_EQ(queue.Receive(), 2);
  EXPECT_FALSE(queue.CloseIfDone(1));  // 2 is still in hand
  EXPECT_TRUE(queue.CloseIfDone(2));
  EXPECT_FALSE(queue.Push(3));
  EXPECT_EQ(queue.Receive(), std::nullopt);
}

TEST(BlockingQueueTest, HandReturnsOnlyOnceTheEntryIsTaken) {
  BlockingQueue<int> queue;
  std::atomic<bool> handed{false};
  std::thread sender([&] {
    EXPECT_TRUE(queue.Hand(5));
    handed = true;
  });
  // Whatever the timing, the sender cannot be done before the entry is taken.
  while (queue.TryReceive() == std::nullopt) {
    EXPECT_FALSE(handed);
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_TRUE(handed);
}

// Whether Hand comes before or after Discard, the sender never stays waiting.
TEST(BlockingQueueTest, DiscardDropsEntriesAndReleasesTheirSenders) {
  BlockingQueue<int> queue;
  queue.Push(1);
  std::thread sender([&] { queue.Hand(2); });
  queue.Discard();
  sender.join();
  EXPECT_EQ(queue.Receive(), std::nullopt);
  EXPECT_FALSE(queue.Push(3));
}

}  // namespace
}  // namespace tandor
