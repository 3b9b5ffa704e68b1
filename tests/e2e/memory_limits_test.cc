// Limits of memory that a user or a CI job sets (`ulimit -v`, `ulimit -s`):
// a run that fits them works, and one that does not ends with one of
// tandor's exit codes and says why, never with an abort or a crash.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/json.h"
#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::memory_limits {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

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

// ---- Address space (ulimit -v) ----

struct AddressSpaceCase {
  const char* name;
  int kib;
  bool fits;  // the run's 300 adapters all fit at once
};

void PrintTo(const AddressSpaceCase& c, std::ostream* os) { *os << c.name; }

class AddressSpaceLimitTest : public ::testing::TestWithParam<AddressSpaceCase> {};

// 300 tools that all run at once (each sleeps a second), so that every
// adapter's thread is alive together. A limit they fit in runs them all; one
// far too small for them fails some adapters, each with its reason, and the
// run still ends with a state file that holds every adapter and a whole log.
TEST_P(AddressSpaceLimitTest, RunsWhatFitsAndFailsTheRestCleanly) {
#ifdef TANDOR_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
#endif
  const AddressSpaceCase& c = GetParam();
  constexpr int kTools = 300;
  Workspace ws;
  std::string adapters = "[";
  for (int i = 0; i < kTools; ++i) {
    if (i > 0) adapters += ", ";
    adapters += ToolAdapter("t" + std::to_string(i), "build", {"sh", "-c", "sleep 1"});
  }
  ws.Write("a.json", adapters + "]");
  RunResult run = RunLimited(ws, "-v", c.kib, {"--adapters", "a.json", "--stage", "build"});

  EXPECT_EQ(run.exit_code, c.fits ? 0 : 2) << run.out << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("terminate")));
  size_t failed = Count(run.out, "ERROR: Adapter failed");
  EXPECT_EQ(failed + Count(run.out, "INFO: Adapter finished"), size_t{kTools});
  for (const std::string& line : EventLines(run.out)) {
    if (line.find("ERROR: Adapter failed") == std::string::npos) continue;
    // Whichever allocation misses first (the adapter's task, the stack a
    // tool's child starts on, the thread that follows the tools' streams),
    // the error names the shortage: ENOMEM, or EAGAIN for a thread.
    EXPECT_THAT(line, AnyOf(HasSubstr("cannot start"), HasSubstr("out of memory"),
                            HasSubstr("cannot allocate memory"),
                            HasSubstr("resource temporarily unavailable")));
  }
  Result<Value> state = ParseJson(ws.Read("tandor_state.json"));
  ASSERT_TRUE(state.ok()) << state.error().message();
  const Value* records = FindMember(state.value(), "adapters");
  ASSERT_NE(records, nullptr);
  ASSERT_NE(records->get_if<ValueList>(), nullptr);
  EXPECT_EQ(records->get_if<ValueList>()->size(), size_t{kTools});
  EXPECT_EQ(Count(ws.Read("tandor_state.json"), "\"failed\""), failed);
  EXPECT_EQ(Count(ws.Read("tandor.log"), "ERROR: Adapter failed"), failed);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressSpaceLimitTest,
                         ::testing::Values(AddressSpaceCase{"OneGigabyte", 1 << 20, true},
                                           AddressSpaceCase{"FarTooSmall", 32 << 10, false}),
                         [](const auto& info) { return std::string(info.param.name); });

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
