#ifndef TANDOR_FRONTEND_LISTENERS_H_
#define TANDOR_FRONTEND_LISTENERS_H_

#include <memory>
#include <string>

#include "audit/event_recorder.h"
#include "base/result.h"
#include "frontend/console_display.h"
#include "frontend/listener_task.h"
#include "frontend/output.h"

namespace tandor {

// Starts the console listener: it receives the recorder's whole history and
// then every later event, and writes each event that ShouldPrintOnConsole
// allows under the log modes of that moment (read again for every run of
// events it takes) as one line on `out`; the lines of events taken together
// go out in one write. Once `out` reports that its reader has gone away, no
// more lines are written, but the events are still taken. It finishes once the
// recorder is reset and the last event is handled; a console that takes
// nothing for kListenerDrainLimit is given up (WaitForDone). Fails only when
// its thread cannot be started: "cannot start the console listener: <reason>".
// With `display.status_line` (a terminal), it also draws the status line and
// ends with the summary (WriteEventsToTerminal).
Result<std::unique_ptr<ListenerTask>> writeToConsoleListener(
    std::shared_ptr<EventRecorder> recorder, const Output& out, ConsoleDisplay display = {});

// Creates (or truncates) the log file at `log_file`, mode 0666 before the
// umask, and starts the file listener, which appends every event, whatever its
// level and the log modes, as one line each, in the recorder's order (but the
// events that carry only a detail and have no line). The
// first write that fails is reported as one line on the standard error of
// `out` and no later event is written to the file; a failing close is
// reported the same way. The run is not affected. When the file cannot be
// created (also a FIFO that no process reads), returns the error and starts
// nothing. Its thread is started before the file is touched: when that fails
// ("cannot start the log-file listener: <reason>"), an earlier log stays as it
// was.
Result<std::unique_ptr<ListenerTask>> writeToFileListener(std::shared_ptr<EventRecorder> recorder,
                                                          const std::string& log_file,
                                                          const Output& out);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_LISTENERS_H_
