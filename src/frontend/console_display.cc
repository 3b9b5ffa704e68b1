/*
 * Works out how the console shows a run from the environment entries and whether output is a
 * terminal. The variables are read once, when the display is made, while the width function asks
 * the system anew at each call.
 */
#include "frontend/console_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>
#include <string_view>

namespace tandor {
namespace {

constexpr size_t kDefaultWidth = 80;

std::optional<std::string> Variable(const std::vector<std::string>& entries,
                                    std::string_view name) {
  // The scan never stops early, so the last of several entries for one name wins.
  std::optional<std::string> found;
  for (const std::string& entry : entries) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      found = entry.substr(name.size() + 1);
    }
  }
  return found;
}

size_t TerminalWidth() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

}  // namespace

ConsoleDisplay ConsoleDisplayFor(const std::vector<std::string>& entries, bool is_terminal) {
  std::optional<std::string> term = Variable(entries, "TERM");
  std::optional<std::string> progress = Variable(entries, "TANDOR_PROGRESS");
  ConsoleDisplay display;
  // An unset TANDOR_PROGRESS compares unequal to "never", so it leaves the status line on.
  display.status_line =
      is_terminal && term && !term->empty() && *term != "dumb" && progress != "never";
  display.width = TerminalWidth;
  return display;
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace tandor
