#include "frontend/terminal_console.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "frontend/console_filter.h"
#include "report/run_record.h"
#include "report/status_line.h"

namespace tandor {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kTerminalBatch = 512;
// The least time between two redraws.
constexpr std::chrono::milliseconds kRedraw{100};
// Back to the start of the line, and clear it.
constexpr std::string_view kClearLine = "\r\x1b[K";

class Terminal {
 public:
  Terminal(const Output& out, const ConsoleDisplay& display) : out_(out), display_(display) {}

  // Writes `lines` and redraws the status line, once a redraw is due or
  // when there are lines.
  void Show(const std::string& lines, const RunRecord& record) {
    const Clock::time_point now = Clock::now();
    if (lines.empty() && now - drawn_at_ < kRedraw) return;
    std::string text = drawn_ ? std::string(kClearLine) : "";
    text += lines;
    drawn_ = record.counts().started > 0;
    if (drawn_) {
      const size_t width = display_.width();
      // The last column is left free: a full line would wrap on some terminals.
      text += StatusLineText(record, MicrosOf(Now()), width > 1 ? width - 1 : 1);
    }
    if (drawn_) drawn_at_ = now;
    Write(text);
  }

  // Clears the status line and writes `summary`.
  void End(const std::string& summary) {
    Write((drawn_ ? std::string(kClearLine) : "") + summary);
    drawn_ = false;
  }

  // How long until the next redraw is due.
  std::chrono::milliseconds UntilRedraw() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        drawn_at_ + kRedraw - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
  }

  bool open() const { return open_; }

 private:
  void Write(const std::string& text) {
    if (open_ && !text.empty()) open_ = out_.Write(text) != EPIPE;
  }

  const Output& out_;
  const ConsoleDisplay& display_;
  bool open_ = true;
  bool drawn_ = false;
  Clock::time_point drawn_at_{};
};

}  // namespace

void WriteEventsToTerminal(EventStream& events, const EventRecorder& recorder, const Output& out,
                           const ConsoleDisplay& display, ListenerTask::Progress& progress) {
  RunRecord record;
  Terminal terminal(out, display);
  std::string lines;
  while (true) {
    std::vector<AuditEvent> batch = events.TakeWithin(kTerminalBatch, kRedraw);
    if (batch.empty() && events.Ended()) break;
    if (uint64_t missed = events.missed_before_last()) {
      lines += MissedEventsLine(missed, "the console", batch.front());
    }
    const std::vector<std::string> modes = recorder.GetLogModes();
    for (const AuditEvent& event : batch) {
      record.Add(event);
      if (ShouldPrintOnConsole(event, modes)) lines += event.String() + "\n";
    }
    progress.Advance(batch.size());
    if (terminal.open()) terminal.Show(lines, record);
    lines.clear();
    // At most ten redraws a second: what comes meanwhile gathers for the
    // next one. The end of the run cuts the pause short.
    events.Pause(terminal.UntilRedraw());
  }
  record.Close(MicrosOf(Now()));
  terminal.End(record.counts().started > 0 ? RunSummaryText(record) : "");
}

}  // namespace tandor
