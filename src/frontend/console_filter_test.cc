/*
 * Checks the console filter by running hand-built events through it under each choice of log
 * modes. A table gives the expected answer per event for no mode, verbose and debug, and two
 * further tests cover events that stay hidden in every mode and modes that match neither name.
 */
#include "frontend/console_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandor {
namespace {

// Fills in just the type and level, which with DetailOnly are the fields the filter reads.
AuditEvent Event(std::string_view type, std::string_view level) {
  AuditEvent event;
  event.EventType = std::string(type);
  event.Level = std::string(level);
  return event;
}

struct Row {
  AuditEvent event;
  bool none;     // no mode selected
  bool verbose;  // "verbose"
  bool debug;    // "debug", alone or with "verbose"
};

TEST(ShouldPrintOnConsoleTest, FollowsTheLogModeTable) {
  // The first three rows are the reverse of the plain set and overwrite rows: DEBUG events show
  // under debug alone, plain ones under verbose alone. Append and illegal-get events show under
  // both modes.
  const std::vector<Row> rows = {
      {Event(kEventDebugResourceSet, kLevelDebug), false, false, true},
      {Event(kEventDebugResourceOverwritten, kLevelDebug), false, false, true},
      {Event(kEventDebugResourceAppend, kLevelDebug), false, false, true},
      {Event(kEventResourceSet, kLevelInfo), false, true, false},
      {Event(kEventResourceOverwritten, kLevelWarning), false, true, false},
      {Event(kEventAppend, kLevelInfo), false, true, true},
      {Event(kEventIllegalGet, kLevelError), false, true, true},
      {Event(kEventMessage, kLevelError), true, true, true},
      {Event(kEventMessage, kLevelWarning), true, true, true},
      {Event(kEventMessage, kLevelOutput), true, true, true},
      {Event(kEventAdapterStarted, kLevelInfo), true, true, true},
      {Event(kEventAdapterFailed, kLevelError), true, true, true},
      {Event(kEventNewAdapterAdded, kLevelInfo), true, true, true},
  };
  const std::vector<std::string> none;
  const std::vector<std::string> verbose = {"verbose"};
  for (const Row& row : rows) {
    // Names the event in a failure message, since the expectations below are the same for each
    // row.
    SCOPED_TRACE(row.event.EventType + " " + row.event.Level);
    EXPECT_EQ(ShouldPrintOnConsole(row.event, none), row.none);
    EXPECT_EQ(ShouldPrintOnConsole(row.event, verbose), row.verbose);
    // Debug must give the same answer whether it stands alone, comes before or after verbose, or
    // is repeated.
    for (const std::vector<std::string>& modes :
         {std::vector<std::string>{"debug"}, std::vector<std::string>{"verbose", "debug"},
          std::vector<std::string>{"debug", "verbose", "debug"}}) {
      EXPECT_EQ(ShouldPrintOnConsole(row.event, modes), row.debug);
    }
  }
}

TEST(ShouldPrintOnConsoleTest, EventsWithoutALineNeverShow) {
  AuditEvent event = ReadWaitStartedEvent("build", "a.b");
  // Debug otherwise holds back only the set and overwrite types, so a false there as well shows
  // that the event is hidden whatever the mode.
  for (const std::vector<std::string>& modes :
       {std::vector<std::string>{}, {"verbose"}, {"debug"}}) {
    EXPECT_FALSE(ShouldPrintOnConsole(event, modes));
  }
}

TEST(ShouldPrintOnConsoleTest, ModesMatchExactly) {
  // "Verbose" is not "verbose": a selected mode that is neither shows nothing.
  EXPECT_FALSE(ShouldPrintOnConsole(Event(kEventMessage, kLevelInfo), {"Verbose"}));
}

}  // namespace
}  // namespace tandor
