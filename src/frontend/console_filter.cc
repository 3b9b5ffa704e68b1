/*
 * Decides which audit events reach the console under the selected log modes, and builds the
 * warning line that stands in for events a reader missed. The filter tests its rules in a fixed
 * order, and the first that applies settles the answer.
 */
#include "frontend/console_filter.h"

#include <algorithm>
#include <array>

#include "base/names.h"

namespace tandor {
namespace {

// Event types the console shows only once a log mode is selected.
constexpr std::array<std::string_view, 4> kVerboseLogModes = {
    kEventIllegalGet, kEventResourceSet, kEventResourceOverwritten, kEventAppend};

}  // namespace

std::string MissedEventsLine(uint64_t count, std::string_view where, const AuditEvent& next) {
  AuditEvent note = MessageEvent(kTandorReporter, kLevelWarning,
                                 std::to_string(count) + " events are missing here: " +
                                     std::string(where) + " took none of them for too long");
  note.Time = next.Time;
  return note.String() + "\n";
}

bool ShouldPrintOnConsole(const AuditEvent& event, const std::vector<std::string>& modes) {
  if (event.DetailOnly) return false;
  const bool is_debug_level = event.Level == kLevelDebug;
  const bool debug = Contains(modes, kLogModeDebug);
  // With no mode a DEBUG event skips this branch and falls through to the final false.
  if (modes.empty() && !is_debug_level) {
    return std::find(kVerboseLogModes.begin(), kVerboseLogModes.end(), event.EventType) ==
           kVerboseLogModes.end();
  }
  // When both modes are given, the debug rule below decides, so set and overwrite events stay
  // hidden.
  if (Contains(modes, kLogModeVerbose) && !debug && !is_debug_level) return true;
  if (debug) {
    return event.EventType != kEventResourceSet && event.EventType != kEventResourceOverwritten;
  }
  return false;
}

}  // namespace tandor
