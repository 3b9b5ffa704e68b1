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

// The file task. Each event is one write call, so the log holds every line
// whole even when the process is stopped in the middle of a run.
void WriteEventsToFile(int fd, const std::string& path, EventStream& events, const Output& out,
                       ListenerTask::Progress& progress) {
  while (std::optional<AuditEvent> event = events.Next()) {
    if (int err = WriteAll(fd, event->String() + "\n")) {
      out.log({Value("write " + path + ": " + ErrnoText(err))});
    }
    progress.Advance();
  }
  if (::close(fd) != 0) {
    out.log({Value("close " + path + ": " + ErrnoText(errno))});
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
  int fd = ::open(log_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error("open " + log_file + ": " + ErrnoText(errno));
  std::shared_ptr<EventStream> events = recorder->Listen();
  return std::make_unique<ListenerTask>(
      [fd, log_file, events = std::move(events), out](ListenerTask::Progress& progress) {
        WriteEventsToFile(fd, log_file, *events, out, progress);
      });
}

}  // namespace tandor
