#include "frontend/listeners.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "base/fs.h"
#include "frontend/console_filter.h"

namespace tandor {
namespace {

// Writes all of `text` to `fd`, retrying short writes and interruptions.
// Returns 0, or the errno of the failed write.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The file task. Each event is one write call on a file opened for appending,
// so the log holds every line whole even when the process is stopped in the
// middle of a run or another run writes the same file. A file that cannot be
// written (a full disk) is reported once, on standard error like a log file
// that cannot be created, and gets no further events: the run goes on.
void WriteEventsToFile(int fd, const std::string& path, EventStream& events, const Output& out,
                       ListenerTask::Progress& progress) {
  bool failed = false;
  while (std::optional<AuditEvent> event = events.Next()) {
    if (!failed) {
      if (int err = WriteAll(fd, event->String() + "\n")) {
        out.logErr({Value("write " + path + ": " + ErrnoText(err) +
                          "; the log file misses this event and every later one")});
        failed = true;
      }
    }
    progress.Advance();
  }
  if (::close(fd) != 0 && !failed) {
    out.logErr({Value("close " + path + ": " + ErrnoText(errno))});
  }
}

}  // namespace

std::unique_ptr<ListenerTask> writeToConsoleListener(std::shared_ptr<EventRecorder> recorder,
                                                     const Output& out) {
  std::shared_ptr<EventStream> events = recorder->Listen();
  return std::make_unique<ListenerTask>(
      [recorder = std::move(recorder), events = std::move(events),
       out](ListenerTask::Progress& progress) {
        while (std::optional<AuditEvent> event = events->Next()) {
          if (ShouldPrintOnConsole(*event, recorder->GetLogModes())) {
            out.Write(event->String() + "\n");
          }
          progress.Advance();
        }
      });
}

Result<std::unique_ptr<ListenerTask>> writeToFileListener(std::shared_ptr<EventRecorder> recorder,
                                                          const std::string& log_file,
                                                          const Output& out) {
  // Emptied when opened, then only ever appended to: a second run that
  // empties the same file meanwhile leaves no hole of NUL bytes and no line
  // written over. A FIFO without a reader is refused, never waited on.
  Result<int> opened = OpenForWriting(log_file, O_CREAT | O_TRUNC | O_APPEND, 0666);
  if (!opened.ok()) return opened.error();
  const int fd = opened.value();
  std::shared_ptr<EventStream> events = recorder->Listen();
  return std::make_unique<ListenerTask>(
      [fd, log_file, events = std::move(events), out](ListenerTask::Progress& progress) {
        WriteEventsToFile(fd, log_file, *events, out, progress);
      });
}

}  // namespace tandor
