// Limits of memory that a user or a CI job sets (`ulimit -v`, `ulimit -s`):
// a run that fits them works, and one that does not ends with one of
// tandor's exit codes and says why, never with an abort or a crash.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/json.h"
#include "e2e_support.h"

namespace tandor::e2e::memory_limits {
namespace {

using ::testing::HasSubstr;

// Runs tandor with `args` in `ws` under the shell's `ulimit` `option` set to
// `kib` (KiB).
RunResult RunLimited(const Workspace& ws, const std::string& option, int kib,
                     const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-c", "ulimit " + option + " " + std::to_string(kib) +
                                            " && exec \"$0\" \"$@\"",
                                  TandorBin()};
  all.insert(all.end(), args.begin(), args.end());
  return ws.RunBinary("/bin/sh", all);
}

// ---- Stack (ulimit -s) ----

// A stack too small for a run is refused at start, on standard error, with
// the limit and the least that tandor needs; nothing is written. At that
// least, a run whose main thread reads a file as deep as any file may nest
// (the adapter file, nested one level too deep) ends with its error, not a
// crash.
TEST(StackLimitTest, TooSmallIsRefusedAndTheLeastNeededIsEnough) {
  Workspace ws;
  RunResult small = RunLimited(ws, "-s", 16, {});
  EXPECT_EQ(small.exit_code, 9) << small.out << small.err;
  EXPECT_EQ(small.out, "");
  std::smatch need;
  ASSERT_TRUE(std::regex_match(small.err, need,
                               std::regex("the stack size limit \\(ulimit -s\\) is 16 KiB; "
                                          "tandor needs at least ([0-9]+) KiB\n")))
      << small.err;
  EXPECT_FALSE(ws.Exists("tandor_state.json"));
  EXPECT_FALSE(ws.Exists("tandor.log"));
  EXPECT_FALSE(ws.Exists(".tandor"));

  ws.Write("a.json", std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'));
  RunResult least = RunLimited(ws, "-s", std::stoi(need[1]), {"--adapters", "a.json"});
  EXPECT_EQ(least.exit_code, 1) << least.out << least.err;
  EXPECT_THAT(least.out, HasSubstr("nesting deeper than 600 levels"));
  EXPECT_TRUE(ws.Exists("tandor_state.json"));
}

}  // namespace
}  // namespace tandor::e2e::memory_limits
