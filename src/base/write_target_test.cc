/*
 * Checks WriteTarget against real symbolic links on disk: the fixture builds a small tree before
 * each test, and the tests compare the resolved name, or the error text, with what that tree
 * implies. Expected names are built from the same folder as the inputs, so they match only while
 * that folder's own path contains no link.
 */
#include "base/write_target.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"

namespace tandor {
namespace {

using test_support::TempDir;

// A folder tree with links in its folders and at its ends:
//   real/sub/file, up -> real/sub (so "up/.." is "real", not "."),
//   chain -> hop -> real/sub/file, dangling -> missing/new.json,
//   full -> the full path of real, loop -> loop.
class WriteTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("real/sub/file", "x");
    for (const auto& [link, target] : std::vector<std::pair<std::string, std::string>>{
             {"up", "real/sub"},
             {"hop", "real/sub/file"},
             {"chain", "hop"},
             {"dangling", "missing/new.json"},
             {"full", dir_.Path("real")},
             {"loop", "loop"}}) {
      // symlink stores the target as plain text without looking it up, so the dangling and looping
      // links can be made too.
      ASSERT_EQ(::symlink(target.c_str(), dir_.Path(link).c_str()), 0) << link;
    }
  }

  TempDir dir_{"base-write-target-test-"};
};

TEST_F(WriteTargetTest, ResolvesEveryLinkAsTheSystemDoes) {
  struct Case {
    const char* path;
    std::string target;
  };
  for (const Case& c : {
           // For "up/../sub/file", up becomes real/sub, ".." leaves real, and sub/file follows;
           // "missing/../x" keeps its ".." because resolving stops at the first absent name.
           Case{"real/sub/file", dir_.Path("real/sub/file")},
           Case{"chain", dir_.Path("real/sub/file")},
           Case{"up/../sub/file", dir_.Path("real/sub/file")},
           Case{"./up/./file", dir_.Path("real/sub/file")},
           Case{"full/sub/new.json", dir_.Path("real/sub/new.json")},
           Case{"dangling", dir_.Path("missing/new.json")},
           Case{"missing/../x", dir_.Path("missing/../x")},
       }) {
    Result<std::string> target = WriteTarget(dir_.Path(c.path));
    ASSERT_OK(target) << c.path;
    EXPECT_EQ(target.value(), c.target) << c.path;
  }
}

TEST_F(WriteTargetTest, ALoopIsAnErrorNamingThePath) {
  // Each pass swaps loop for itself until the 41st link exceeds the limit of 40.
  Result<std::string> target = WriteTarget(dir_.Path("loop"));
  ASSERT_FALSE(target.ok());
  EXPECT_EQ(target.error().message(),
            "open " + dir_.Path("loop") + ": too many levels of symbolic links");
}

}  // namespace
}  // namespace tandor
