#ifndef TANDOR_FRONTEND_CONSOLE_FILTER_H_
#define TANDOR_FRONTEND_CONSOLE_FILTER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "audit/audit_event.h"

namespace tandor {

// Log modes that the options --verbose and --debug select.
inline constexpr std::string_view kLogModeVerbose = "verbose";
inline constexpr std::string_view kLogModeDebug = "debug";

// Whether the console shows `event` under the selected log `modes` (matched
// exactly, case-sensitive):
//   no mode:   every event but DEBUG ones and the set, overwrite, append and
//              illegal-get events;
//   "verbose": every event but DEBUG ones;
//   "debug" (with or without "verbose"): every event but the plain set and
//              overwrite events, whose value-carrying DEBUG twins show instead.
// Errors, warnings, adapter life-cycle events and tool output show in every
// mode. Events that carry only a detail (AuditEvent::DetailOnly) never show.
bool ShouldPrintOnConsole(const AuditEvent& event, const std::vector<std::string>& modes);

// The line (with its line end) that stands where `where` ("the console", "the
// log file") missed `count` events: it took none for so long that the
// recorder could hold them no longer (EventStream::missed_before_last). It
// bears the time of `next`, the first event after the gap, so that the lines
// stay in the order of their times.
std::string MissedEventsLine(uint64_t count, std::string_view where, const AuditEvent& next);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_CONSOLE_FILTER_H_
