#include "cache/tool_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/fs.h"
#include "base/temporary_paths.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"

namespace tandor {
namespace {

// A working folder with the file "input", last written a minute ago, and
// the saved table that vouches for it: a cache that reads the table hashes
// nothing.
class ToolCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string input = dir_.Write("input", "content");
    timespec minute_ago[2] = {{0, UTIME_OMIT}, {0, 0}};
    ::clock_gettime(CLOCK_REALTIME, &minute_ago[1]);
    minute_ago[1].tv_sec -= 60;
    ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), minute_ago, 0), 0);
    FileFingerprints hashed;
    ASSERT_OK(hashed.Fingerprint(dir_.path(), {"input"}));
    std::string table;
    hashed.Save([&table](std::string_view block) {
      table += block;
      return 0;
    });
    dir_.Write(".tandor/file-hashes", table, 0600);
  }

  // Whether `cache` had to hash "input" again.
  bool HashesInput(ToolCache& cache) {
    FileFingerprints& table = cache.Fingerprints(dir_.path());
    EXPECT_OK(table.Fingerprint(dir_.path(), {"input"}));
    return table.changed();
  }

  test_support::TempDir dir_;
  TemporaryPaths temporary_;
};

TEST_F(ToolCacheTest, TheSavedTableIsReadWithOrWithoutPreload) {
  for (bool preload : {true, false}) {
    ToolCache cache(temporary_);
    if (preload) cache.Preload(dir_.path());
    EXPECT_FALSE(HashesInput(cache)) << "preload " << preload;
  }
}

TEST_F(ToolCacheTest, APreloadNobodyUsedIsWaitedForAndForgotten) {
  ToolCache cache(temporary_);
  cache.Preload(dir_.path());
  cache.Reset();
  ASSERT_EQ(::unlink(dir_.Path(".tandor/file-hashes").c_str()), 0);
  // Read anew after the reset: the table is gone, so the input is hashed.
  EXPECT_TRUE(HashesInput(cache));
  dir_.Write(".tandor/file-hashes", "", 0600);
  ToolCache destroyed(temporary_);
  destroyed.Preload(dir_.path());  // its destructor waits for the reading
}

}  // namespace
}  // namespace tandor
