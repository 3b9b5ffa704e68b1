#ifndef TANDOR_FRONTEND_TERMINAL_CONSOLE_H_
#define TANDOR_FRONTEND_TERMINAL_CONSOLE_H_

#include "audit/event_recorder.h"
#include "frontend/console_display.h"
#include "frontend/listener_task.h"
#include "frontend/output.h"

namespace tandor {

// The console task on a terminal: the same event lines as on any console
// (ShouldPrintOnConsole), and below them one status line (StatusLineText),
// redrawn in place at most ten times a second and cut to the terminal's
// width, cleared before event lines are written and drawn again after them.
// At the end the line is cleared and, when any adapter started, the run's
// summary (RunSummaryText) is written. Event lines wait at most a tenth of a
// second for the next redraw. Once `out` reports that its reader has gone
// away, nothing more is written, but the events are still taken.
void WriteEventsToTerminal(EventStream& events, const EventRecorder& recorder, const Output& out,
                           const ConsoleDisplay& display, ListenerTask::Progress& progress);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_TERMINAL_CONSOLE_H_
