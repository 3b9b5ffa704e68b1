#include "cache/prefetch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tandor {
namespace {

using Claimed = const std::atomic<bool>&;

// One thread, held by a first job until it is claimed: a job queued behind
// it that is claimed never runs, and the claim of the running job tells it
// to stop, without waiting for it; Stop does.
TEST(PrefetchQueueTest, AClaimDropsAJobNotBegunAndStopsARunningOne) {
  PrefetchQueue queue(1);
  std::promise<void> begun, told;
  std::atomic<bool> first_ended{false}, second_ran{false};
  uint64_t first = queue.Start([&](Claimed claimed) {
    begun.set_value();
    while (!claimed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    told.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first_ended = true;
  });
  uint64_t second = queue.Start([&](Claimed) { second_ran = true; });
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  begun.get_future().wait();
  queue.Claim(second);
  queue.Claim(first);
  EXPECT_EQ(told.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  queue.Stop();
  EXPECT_TRUE(first_ended);
  EXPECT_FALSE(second_ran);
  // Stopped, it takes jobs again; one that has ended is claimed at once.
  std::promise<void> third_ran;
  uint64_t third = queue.Start([&](Claimed) { third_ran.set_value(); });
  ASSERT_NE(third, 0u);
  third_ran.get_future().wait();
  queue.Claim(third);
}

}  // namespace
}  // namespace tandor
