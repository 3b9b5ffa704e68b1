#ifndef TANDOR_FRONTEND_CONSOLE_DISPLAY_H_
#define TANDOR_FRONTEND_CONSOLE_DISPLAY_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tandor {

// What the console shows of a run besides its event lines.
struct ConsoleDisplay {
  // A status line at the bottom, redrawn in place, and a summary at the end.
  bool status_line = false;
  // The terminal's width in characters, asked at each redraw.
  std::function<size_t()> width;
};

// The display for a console that is a terminal (`is_terminal`) under the
// environment `entries` ("NAME=value"): the status line unless TERM is unset
// or "dumb", or TANDOR_PROGRESS is "never". The width is that of the
// terminal on descriptor 1, else 80.
ConsoleDisplay ConsoleDisplayFor(const std::vector<std::string>& entries, bool is_terminal);

// Whether descriptor 1 is a terminal.
bool StandardOutputIsTerminal();

}  // namespace tandor

#endif  // TANDOR_FRONTEND_CONSOLE_DISPLAY_H_
