/*
 * Checks the pattern rules first on plain text, with tables of cases for single segments and for
 * whole paths, and then on a real folder tree. The tree holds links, a pipe and a skipped folder,
 * to show what the expansion collects and what it passes over.
 */
#include "cache/path_patterns.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"

namespace tandor {
namespace {

TEST(PathPatternsTest, Segments) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // "*" may stand for nothing, so it matches the empty name and "*.c" matches ".c". Brackets are
  // ordinary characters, not a set.
  const Case cases[] = {
      {"*.c", "a.c", true},     {"*.c", "a.cc", false},    {"*.c", ".c", true},
      {"a?c", "abc", true},     {"a?c", "ac", false},      {"*", "", true},
      {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false}, {"A.c", "a.c", false},
      {"[a].c", "[a].c", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchSegment(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(PathPatternsTest, Paths) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"src/**", "src/a.c", true},      {"src/**", "src/x/y/a.c", true},
      {"src/**", "lib/a.c", false},     {"**/*.c", "a.c", true},
      {"**/*.c", "x/y/a.c", true},      {"src/*/a.c", "src/x/a.c", true},
      {"src/*/a.c", "src/a.c", false},  {"./dist//x.tgz", "dist/x.tgz", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchPathPattern(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
  }
}

TEST(PathPatternsTest, RefusesPatternsThatLeaveTheFolder) {
  for (const char* bad : {"", "/etc/passwd", "../x", "src/../../x", "a/..", ".", "./"}) {
    // An Error is true when it holds a failure, so a refused pattern is the true case.
    EXPECT_TRUE(CheckPathPattern(bad)) << bad;
  }
  for (const char* good : {"src/**", "VERSION", "./a", "a..b/c", "..a"}) {
    EXPECT_FALSE(CheckPathPattern(good)) << good;
  }
}

TEST(PathPatternsTest, ExpandsToRegularFilesSortedOnce) {
  test_support::TempDir dir;
  dir.Write("src/a.c", "a");
  dir.Write("src/sub/b.c", "b");
  dir.Write("src/.hidden", "h");
  dir.Write("VERSION", "1");
  dir.Write(".tandor/cache/results/x", "x");
  dir.Write("outside/c.c", "c");
  ASSERT_EQ(::symlink("../outside/c.c", dir.Path("src/link.c").c_str()), 0);
  ASSERT_EQ(::symlink("..", dir.Path("src/up").c_str()), 0);        // a loop for **
  ASSERT_EQ(::symlink("missing", dir.Path("src/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.Path("src/fifo").c_str(), 0600), 0);
  Result<std::vector<std::string>> found = ExpandPathPatterns(
      dir.path(), {"src/**", "src/*.c", "VERSION", "missing/*", "**/results/*"}, {".tandor"});
  ASSERT_OK(found);
  EXPECT_EQ(found.value(), (std::vector<std::string>{"VERSION", "src/.hidden", "src/a.c",
                                                     "src/link.c", "src/sub/b.c"}));
}

}  // namespace
}  // namespace tandor
