#include "base/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace tandor {
namespace {

// A CPU set narrower than the machine (a container's, taskset's) is what
// counts, not the processors online.
TEST(UsableProcessorsTest, FollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableProcessors(), static_cast<size_t>(CPU_COUNT(&all)));

  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  size_t narrowed = UsableProcessors();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(narrowed, 1u);
}

}  // namespace
}  // namespace tandor
