#include "frontend/listeners.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "frontend/console_filter.h"

namespace tandor {
namespace {

// How many events a listener takes from its stream at a time: the lines of
// one batch go out in one write, so that a tool printing millions of lines
// costs a write per batch, not per line, and the listeners keep up with it.
constexpr size_t kBatch = 512;

// The console task. Once the console's reader has gone away, the task goes on
// taking events without writing them, so that it still ends with the run.
void WriteEventsToConsole(EventStream& events, const EventRecorder& recorder, const Output& out,
                          ListenerTask::Progress& progress) {
  bool console_open = true;
  std::string text;
  for (std::vector<AuditEvent> batch = events.Take(kBatch); !batch.empty();
       batch = events.Take(kBatch)) {
    if (console_open) {
      const std::vector<std::string> modes = recorder.GetLogModes();
      for (const AuditEvent& event : batch) {
        if (ShouldPrintOnConsole(event, modes)) text += event.String() + "\n";
      }
      if (!text.empty()) console_open = out.Write(text);
      text.clear();
    }
    progress.Advance(batch.size());
  }
}

// The file task. Each batch of whole lines is one write call, so the log
// holds every line whole even when the process is stopped in the middle of a
// run. A failed write is reported once for each event it held.
void WriteEventsToFile(int fd, const std::string& path, EventStream& events, const Output& out,
                       ListenerTask::Progress& progress) {
  std::string text;
  for (std::vector<AuditEvent> batch = events.Take(kBatch); !batch.empty();
       batch = events.Take(kBatch)) {
    for (const AuditEvent& event : batch) text += event.String() + "\n";
    if (int err = WriteAll(fd, text)) {
      for (size_t i = 0; i < batch.size(); ++i) {
        out.log({Value("write " + path + ": " + ErrnoText(err))});
      }
    }
    text.clear();
    progress.Advance(batch.size());
  }
  if (::close(fd) != 0) {
    out.log({Value("close " + path + ": " + ErrnoText(errno))});
  }
}

}  // namespace

Result<std::unique_ptr<ListenerTask>> writeToConsoleListener(
    std::shared_ptr<EventRecorder> recorder, const Output& out) {
  Result<std::unique_ptr<ListenerTask>> task =
      ListenerTask::Start(ListenerTask::Patience::kWhileProgressing);
  if (!task.ok()) return task.error().Wrap("cannot start the console listener");
  task.value()->Run([recorder, events = recorder->Listen(), out](ListenerTask::Progress& progress) {
    WriteEventsToConsole(*events, *recorder, out, progress);
  });
  return task;
}

Result<std::unique_ptr<ListenerTask>> writeToFileListener(std::shared_ptr<EventRecorder> recorder,
                                                          const std::string& log_file,
                                                          const Output& out) {
  // The thread first: a log that is truncated is sure to be written anew.
  Result<std::unique_ptr<ListenerTask>> task =
      ListenerTask::Start(ListenerTask::Patience::kWhileProgressing);
  if (!task.ok()) return task.error().Wrap("cannot start the log-file listener");
  int fd = ::open(log_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error("open " + log_file + ": " + ErrnoText(errno));
  task.value()->Run(
      [fd, log_file, events = recorder->Listen(), out](ListenerTask::Progress& progress) {
        WriteEventsToFile(fd, log_file, *events, out, progress);
      });
  return task;
}

}  // namespace tandor
