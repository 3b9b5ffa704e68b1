#include "frontend/listeners.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "base/unique_fd.h"
#include "frontend/console_filter.h"
#include "frontend/terminal_console.h"

namespace tandor {
namespace {

// How many events a listener takes from its stream at a time: the lines of
// one batch go out in one write, so that a tool printing millions of lines
// costs a write per batch, not per line, and the listeners keep up with it.
constexpr size_t kBatch = 512;

// How long a listener lets events gather after a batch that was not full: a
// run of many short tools then costs a wake-up and a write per pause instead
// of per event, a delay nobody at a console notices. The end of the run cuts
// the pause short, so the last events are written at once.
constexpr std::chrono::milliseconds kGatherTime{10};

// The batch after one of `previous_size` events.
std::vector<AuditEvent> NextBatch(EventStream& events, size_t previous_size) {
  if (previous_size < kBatch) events.Pause(kGatherTime);
  return events.Take(kBatch);
}

// The console task. Once the console's reader has gone away, the task goes on
// taking events without writing them, so that it still ends with the run.
void WriteEventsToConsole(EventStream& events, const EventRecorder& recorder, const Output& out,
                          ListenerTask::Progress& progress) {
  bool console_open = true;
  std::string text;
  for (std::vector<AuditEvent> batch = events.Take(kBatch); !batch.empty();
       batch = NextBatch(events, batch.size())) {
    if (console_open) {
      if (uint64_t missed = events.missed_before_last()) {
        text += MissedEventsLine(missed, "the console", batch.front());
      }
      const std::vector<std::string> modes = recorder.GetLogModes();
      for (const AuditEvent& event : batch) {
        if (ShouldPrintOnConsole(event, modes)) text += event.String() + "\n";
      }
      if (!text.empty()) console_open = out.Write(text) != EPIPE;
      text.clear();
    }
    progress.Advance(batch.size());
  }
}

// The file task. Each batch of whole lines is one write call on a file opened
// for appending, so the log holds every line whole even when the process is
// stopped in the middle of a run or another run writes the same file. A file
// that cannot be written (a full disk) is reported once, on standard error
// like a log file that cannot be created, and gets no further events: the run
// goes on, and the listener reports the loss (Progress::MarkLost). So it does
// when it missed events because the file took none for too long: a line in
// the log stands where they are missing.
void WriteEventsToFile(UniqueFd& fd, const std::string& path, EventStream& events,
                       const Output& out, ListenerTask::Progress& progress) {
  bool failed = false;
  std::string text;
  for (std::vector<AuditEvent> batch = events.Take(kBatch); !batch.empty();
       batch = NextBatch(events, batch.size())) {
    if (!failed) {
      if (uint64_t missed = events.missed_before_last()) {
        text += MissedEventsLine(missed, "the log file", batch.front());
        out.logErr({Value(path + ": " + std::to_string(missed) +
                          " events are missing in the log file: it took none of them for too "
                          "long")});
        progress.MarkLost();
      }
      for (const AuditEvent& event : batch) {
        if (!event.DetailOnly) text += event.String() + "\n";
      }
      if (int err = WriteAll(fd.get(), text)) {
        out.logErr({Value("write " + path + ": " + ErrnoText(err) +
                          "; the log file misses this event and every later one")});
        failed = true;
        progress.MarkLost();
      }
    }
    text.clear();
    progress.Advance(batch.size());
  }
  if (int err = fd.Close(); err != 0 && !failed) {
    out.logErr({Value("close " + path + ": " + ErrnoText(err))});
    progress.MarkLost();
  }
}

}  // namespace

Result<std::unique_ptr<ListenerTask>> writeToConsoleListener(
    std::shared_ptr<EventRecorder> recorder, const Output& out, ConsoleDisplay display) {
  Result<std::unique_ptr<ListenerTask>> task = ListenerTask::Start();
  if (!task.ok()) return task.error().Wrap("cannot start the console listener");
  task.value()->Run([recorder, events = recorder->Listen(), out,
                     display = std::move(display)](ListenerTask::Progress& progress) {
    if (display.status_line) {
      WriteEventsToTerminal(*events, *recorder, out, display, progress);
    } else {
      WriteEventsToConsole(*events, *recorder, out, progress);
    }
  });
  return task;
}

Result<std::unique_ptr<ListenerTask>> writeToFileListener(std::shared_ptr<EventRecorder> recorder,
                                                          const std::string& log_file,
                                                          const Output& out) {
  // The thread first: a log that is truncated is sure to be written anew.
  Result<std::unique_ptr<ListenerTask>> task = ListenerTask::Start();
  if (!task.ok()) return task.error().Wrap("cannot start the log-file listener");
  // Emptied when opened (unless the console or standard error already
  // writes to it), then only ever appended to: a second run that empties the
  // same file meanwhile leaves no hole of NUL bytes and no line written over.
  // A FIFO without a reader is refused, never waited on.
  Result<UniqueFd> opened = OpenLogForWriting(log_file, 0666);
  if (!opened.ok()) return opened.error();
  // Shared, because a task's body must be copyable; only the task uses it.
  auto fd = std::make_shared<UniqueFd>(std::move(opened).value());
  task.value()->Run(
      [fd, log_file, events = recorder->Listen(), out](ListenerTask::Progress& progress) {
        WriteEventsToFile(*fd, log_file, *events, out, progress);
      });
  return task;
}

}  // namespace tandor
