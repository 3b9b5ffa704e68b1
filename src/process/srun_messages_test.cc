/*
 * Checks how SrunMessages divides a stream between the tool and srun. A table of streams goes
 * through Read, which plays the part of the caller: it adds the pieces, finishes, and gathers what
 * reached the sink, the listener and errors(). Each stream is read twice, in its given pieces and
 * byte by byte, and both must give the same result. Two further tests look at what a final result
 * cannot show: when bytes are passed on, and what happens when the sink fails.
 */
#include "process/srun_messages.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace tandor {
namespace {

using ::testing::ElementsAreArray;

struct StreamCase {
  // Becomes part of the test's name, for which GoogleTest takes only letters, digits and
  // underscores, and each name once.
  const char* name;
  std::vector<std::string> pieces;  // srun's error stream as it comes
  std::string tool_errors;          // what reaches the tool's sink
  std::string job_id;               // of the grant; empty: none reported
  std::string nodes;
  std::vector<std::string> errors;
};

// What one reading of a stream found.
struct Reading {
  std::string tool_errors;
  // A list and not a single value, so that a grant reported twice would show.
  std::vector<SlurmAllocation> allocations;
  std::vector<std::string> errors;
};

Reading Read(const std::vector<std::string>& pieces) {
  Reading reading;
  SrunMessages messages(
      [&reading](std::string_view data) {
        reading.tool_errors += data;
        return Error();
      },
      [&reading](const SlurmAllocation& allocation) { reading.allocations.push_back(allocation); });
  for (const std::string& piece : pieces) EXPECT_FALSE(messages.Add(piece));
  // Needed before the results are looked at: a last line without its line end is passed on or read
  // only here.
  EXPECT_FALSE(messages.Finish());
  reading.errors = messages.errors();
  // The listener and allocated() must agree: either both tell of a grant or neither does.
  EXPECT_EQ(messages.allocated(), !reading.allocations.empty());
  return reading;
}

// The same stream one byte at a time.
std::vector<std::string> Bytes(const std::vector<std::string>& pieces) {
  std::vector<std::string> bytes;
  for (const std::string& piece : pieces) {
    // Makes a string of one character from each byte, so "sru" becomes "s", "r", "u" and each
    // prefix is split at every place it can be.
    for (char c : piece) bytes.emplace_back(1, c);
  }
  return bytes;
}

class SrunMessagesTest : public ::testing::TestWithParam<StreamCase> {};

// Where the stream is cut depends on how it is read from the pipe, so the cuts must not change
// what is found.
TEST_P(SrunMessagesTest, SortsTheStreamWhateverItsPieces) {
  const StreamCase& c = GetParam();
  for (const std::vector<std::string>& pieces : {c.pieces, Bytes(c.pieces)}) {
    Reading reading = Read(pieces);
    EXPECT_EQ(reading.tool_errors, c.tool_errors);
    EXPECT_THAT(reading.errors, ElementsAreArray(c.errors));
    if (c.job_id.empty()) {
      EXPECT_TRUE(reading.allocations.empty());
    } else {
      // Stops before the element is used if there is none, and also catches a second grant, as
      // "jobid 10" after "jobid 9" would be if it were read.
      ASSERT_EQ(reading.allocations.size(), 1u);
      EXPECT_EQ(reading.allocations[0].job_id, c.job_id);
      EXPECT_EQ(reading.allocations[0].nodes, c.nodes);
      // The real clock runs here, so only the sign of the wait can be checked.
      EXPECT_GE(reading.allocations[0].queue_wait.count(), 0);
    }
  }
}

// Lines that are neither a grant nor an error. They must vanish from the tool's output without
// leaving a reason.
constexpr char kOptions[] =
    "srun: defined options\n"
    "srun: -------------------- --------------------\n"
    "srun: job-name            : tandor-build\n"
    "srun: end of defined options\n";

// The cases near the prefix are the delicate ones. "s" and "rund\n" are held as "srun" across two
// pieces until the "d" differs from the colon, and "srun:\n" fails only at the last byte, where a
// space is due. In "half a line", " sr" the second piece is in mid-line, so it is not compared
// with the prefix at all. The malformed grants fail on a missing number or a missing colon after
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SrunMessagesTest,
    ::testing::Values(
        StreamCase{"ToolLinesPassSrunLinesAreRead",
                   {kOptions,
                    "srun: jobid 37: nodes(1):`vm', cpu counts: 4(x1)\n"
                    "srun: launching StepId=37.0 on host vm, 1 tasks: 0\n"
                    "compiling\nwarning: x\n"
                    "srun: error: vm: task 0: Exited with exit code 3\n"},
                   "compiling\nwarning: x\n", "37", "vm", {}},
        StreamCase{"AQueuedJob",
                   {kOptions, "srun: job 41 queued and waiting for resources\n",
                    "srun: job 41 has been allocated resources\n",
                    "srun: jobid 41: nodes(2):`node[1-2]', cpu counts: 1(x2)\n", "done\n"},
                   "done\n", "41", "node[1-2]", {}},
        StreamCase{"ARefusedRequestKeepsSrunsReasons",
                   {kOptions, "srun: error: CPU count per node can not be satisfied\n",
                    "srun: error: Unable to allocate resources: Requested node configuration is "
                    "not available\n"},
                   "",
                   "",
                   "",
                   {"CPU count per node can not be satisfied",
                    "Unable to allocate resources: Requested node configuration is not "
                    "available"}},
        StreamCase{"FatalMessagesAreReasonsToo",
                   {"srun: fatal: Invalid job name\n"}, "", "", "", {"Invalid job name"}},
        StreamCase{"LinesThatOnlyBeginLikeSrunsAreTheTools",
                   {"srun:x\n", "sru\n", "s", "rund\n", "\n", "srun:\n"},
                   "srun:x\nsru\nsrund\n\nsrun:\n", "", "", {}},
        StreamCase{"AnUnfinishedLastLineOfTheToolIsPassedAtTheEnd",
                   {"srun: jobid 5: nodes(1):`vm', cpu counts: 1(x1)\n", "half a line", " sr"},
                   "half a line sr", "5", "vm", {}},
        StreamCase{"AShortUnfinishedToolLineThatLooksLikeSrunsIsPassedAtTheEnd",
                   {"sru"}, "sru", "", "", {}},
        StreamCase{"AnUnfinishedLastMessageOfSrunIsRead",
                   {"srun: error: Unable to contact slurm controller"},
                   "",
                   "",
                   "",
                   {"Unable to contact slurm controller"}},
        StreamCase{"ErrorsAfterTheGrantAreNotReasons",
                   {"srun: jobid 9: nodes(1):`vm', cpu counts: 1(x1)\n",
                    "srun: error: vm: task 0: Killed\n", "srun: jobid 10: nodes(1):`x'\n"},
                   "", "9", "vm", {}},
        StreamCase{"AMalformedGrantIsNoGrant",
                   {"srun: jobid x: nodes(1):`vm'\n", "srun: jobid 12 nodes\n",
                    "srun: jobid : nodes(1)\n"},
                   "", "", "", {}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// A progress display may go long without a line end, so waiting for whole lines would hide it. The
// expectations after each Add therefore pin down the moment at which bytes are passed, not just
// the final text.
TEST(SrunMessagesTest, PassesTheToolsBytesAsTheyCome) {
  std::string passed;
  SrunMessages messages(
      [&passed](std::string_view data) {
        passed += data;
        return Error();
      },
      nullptr);
  ASSERT_FALSE(messages.Add("progress: 10%"));
  EXPECT_EQ(passed, "progress: 10%");  // nothing held back until the line ends
  ASSERT_FALSE(messages.Add(" 20%\nsr"));
  EXPECT_EQ(passed, "progress: 10% 20%\n");  // "sr" may begin srun's line
  // The "c" differs from the "u" of the prefix, so the held "sr" is let go ahead of it.
  ASSERT_FALSE(messages.Add("c"));
  EXPECT_EQ(passed, "progress: 10% 20%\nsrc");
}

// The first line "a\n" reaches the sink and fails. Add must return that error at once, so "b\n" is
// not offered and the count stays at 1.
TEST(SrunMessagesTest, StopsAtTheToolSinksFirstFailure) {
  int calls = 0;
  SrunMessages messages(
      [&calls](std::string_view) {
        ++calls;
        return Error("disk full");
      },
      nullptr);
  EXPECT_EQ(messages.Add("a\nb\n").message(), "disk full");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tandor
