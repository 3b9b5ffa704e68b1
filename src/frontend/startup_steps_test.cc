/*
 * Checks which command lines and TANDOR_ variables let a run use cached results, parsing each case
 * with ParseCommandLine as a real start-up does.
 */
#include "frontend/startup_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/command_line.h"

namespace tandor {
namespace {

using Words = std::vector<std::string>;

TEST(MayUseCacheTest, OnlyARunWithTheCacheOnMay) {
  struct Case {
    Words args;
    Words env;
    bool may;
  };
  // Only TANDOR_CACHE is compared with "off", in any letter case, so TANDOR_CACHE_SIZE=off leaves
  // the answer true, though SetCacheSize later refuses it.
  const Case cases[] = {
      {{"--stage", "build"}, {}, true},
      {{"--stage", "build"}, {"TANDOR_CACHE=/shared/cache", "TANDOR_CACHE_SIZE=off"}, true},
      {{"--stage", "build", "--no-cache"}, {}, false},
      {{"--stage", "build"}, {"TANDOR_CACHE=Off"}, false},
      {{"--stage", "build"}, {"TANDOR_cache=/a", "TANDOR_CACHE=off"}, false},
      {{"--help"}, {}, false},
      {{"--stage"}, {}, false},  // short of an argument: the run ends at once
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayUseCache(ParseCommandLine(c.args, c.env)), c.may)
        << c.args.back() << (c.env.empty() ? "" : " " + c.env.back());
  }
}

}  // namespace
}  // namespace tandor
