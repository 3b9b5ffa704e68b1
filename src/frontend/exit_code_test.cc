/*
 * Checks the exit code against a table of run outcomes, from single facts to combinations that
 * show which fact wins. The codes 1 and 2 each stand for more than one fact, so the order between
 * them shows only in rows that set several facts at once.
 */
#include "frontend/exit_code.h"

#include <gtest/gtest.h>

#include <string>

namespace tandor {
namespace {

// Each case sets the facts of one way a run can end; the code is the one the
// user's script sees.
TEST(ExitCodeForTest, ThePrecedenceOfTheCodes) {
  struct Case {
    // Printed when the row fails, to tell which way of ending gave the wrong code.
    std::string what;
    // Rows name only the facts that hold; the others keep their defaults of false and 0.
    // Designated initialisers must follow the order in which RunOutcome declares its fields.
    RunOutcome outcome;
    int code;
  };
  // The undecodable file ranks between the two facts that give 2: with a stop it yields 1, while a
  // stop with a lost log yields 2. An early end with 0 counts as no early end, so the shortcut row
  // still gives 1.
  const Case cases[] = {
      {"a run that went well", {}, 0},
      {"help, version, --schema", {.ended_early = 0}, 0},
      {"a failed start-up step", {.ended_early = 9}, 9},
      {"a failed option", {.ended_early = 1}, 1},
      {"tandor.break after a failed start-up step", {.break_requested = true, .ended_early = 9}, 8},
      {"tandor.break after a failed adapter",
       {.break_requested = true, .adapter_failed = true, .files_not_written = true},
       8},
      {"tandor.break in a run that went well", {.break_requested = true}, 8},
      {"a failed adapter", {.adapter_failed = true}, 2},
      {"a failed adapter and an unwritable state file",
       {.adapter_failed = true, .files_not_written = true},
       2},
      {"an unwritable state file", {.files_not_written = true}, 3},
      {"an unwritable state file after an undecodable adapter file",
       {.files_not_written = true, .adapter_file_undecodable = true, .stopped = true},
       3},
      {"an undecodable adapter file", {.adapter_file_undecodable = true}, 1},
      {"an undecodable adapter file in a stopped run",
       {.adapter_file_undecodable = true, .stopped = true},
       1},
      {"an undecodable adapter file and a shortcut",
       {.ended_early = 0, .adapter_file_undecodable = true},
       1},
      {"a stopped run with nothing left to run", {.stopped = true}, 2},
      {"a stopped run whose log was lost", {.stopped = true, .log_lost = true}, 2},
      {"a failed start-up step whose log was lost", {.ended_early = 9, .log_lost = true}, 9},
      {"a run that went well but lost its log", {.log_lost = true}, 1},
      {"tandor.break in a run that lost its log", {.break_requested = true, .log_lost = true}, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(ExitCodeFor(c.outcome), c.code) << c.what;
}

}  // namespace
}  // namespace tandor
