/*
 * Takes one interruption through hooks that are kept, removed and added late; each call is
 * recorded as text, so one ordered list shows which hooks ran, in what order and with which
 * reason.
 */
#include "process/interruption.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/base/assert_ok.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;

TEST(InterruptionTest, HooksRunOnceInOrderAndTheFirstReasonStays) {
  ProcessGroups groups;
  TemporaryPaths temporary;
  Interruption interruption(groups, temporary);
  std::vector<std::string> calls;
  // Declared after the interruption and so destroyed before it, as the handle's destructor calls
  // back into it.
  Interruption::HookHandle first =
      interruption.AddHook([&](const Error& e) { calls.push_back("first: " + e.message()); });
  Interruption::HookHandle removed =
      interruption.AddHook([&](const Error&) { calls.push_back("removed"); });
  Interruption::HookHandle second =
      interruption.AddHook([&](const Error& e) { calls.push_back("second: " + e.message()); });
  // Assigning an empty handle releases the old one, which erases the middle hook, id 2; ids 1 and
  // 3 must keep their order.
  removed = Interruption::HookHandle();
  EXPECT_OK(interruption.reason());
  EXPECT_OK(groups.Refusal());

  interruption.Interrupt(Error("interrupted by SIGINT"));
  // Returns early because a reason is set; a second pass over the hooks would add entries to the
  // list.
  interruption.Interrupt(Error("interrupted by SIGTERM"));
  EXPECT_EQ(interruption.reason().message(), "interrupted by SIGINT");
  // Commands are refused from now on, with the same reason.
  EXPECT_EQ(groups.Refusal().message(), "interrupted by SIGINT");
  // A hook added after the stop runs at once.
  Interruption::HookHandle late =
      interruption.AddHook([&](const Error& e) { calls.push_back("late: " + e.message()); });
  EXPECT_THAT(calls, ElementsAre("first: interrupted by SIGINT", "second: interrupted by SIGINT",
                                 "late: interrupted by SIGINT"));
}

}  // namespace
}  // namespace tandor
