#include "cache/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

namespace tandor {
namespace {

TEST(ParallelForTest, CallsEveryIndexOnce) {
  std::vector<std::atomic<int>> calls(1000);
  ParallelFor(calls.size(), 8, [&](size_t i) { ++calls[i]; });
  for (const std::atomic<int>& c : calls) EXPECT_EQ(c.load(), 1);
}

// A call that throws on a helper's thread reaches the caller, once no call
// is running any more, instead of ending the process from that thread.
TEST(ParallelForTest, AThrowingCallReachesTheCallerOnceTheHelpersEnd) {
  std::atomic<int> running{0};
  auto work = [&](size_t i) {
    ++running;
    bool fails = i % 7 == 3;
    --running;
    if (fails) throw std::bad_alloc();
  };
  EXPECT_THROW(ParallelFor(200, 8, work), std::bad_alloc);
  EXPECT_EQ(running.load(), 0);
}

}  // namespace
}  // namespace tandor
