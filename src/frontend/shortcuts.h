#ifndef TANDOR_FRONTEND_SHORTCUTS_H_
#define TANDOR_FRONTEND_SHORTCUTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "frontend/cli_option.h"
#include "frontend/output.h"

namespace tandor {

// -h, --help, help: prints kHelpText and returns 0, whatever follows; 1 when
// the text cannot be written (Output::Printed).
int HelpProcessor(const Output& output);

// -v, --version, version: prints the version and returns 0, whatever follows;
// 1 when it cannot be written.
int VersionProcessor(const Output& output);
// The version line, and for the developer version "0.0.0" the line
// "*** This is a developer version of Tandor ***". Returns 0, or the errno of
// the write that failed.
int WriteVersion(const Output& output, std::string_view version);

// --get RESOURCE [STATEFILE]: stops the recorder (no event line reaches the
// console afterwards), reads STATEFILE (default tandor_state.json) against the
// run's schema and prints the value of RESOURCE as text, with no line end.
// Returns 0, or 9 with its reason on standard error when the arguments are
// wrong, the file cannot be read, the resource is unknown or has no value,
// its value has no text form (lists, floats), or it cannot be written.
int GetModeProcessor(const StartupContext& run, const std::vector<std::string>& args);

// The shortcut words and their processors.
ShortcutMap NewShortcutMap();

}  // namespace tandor

#endif  // TANDOR_FRONTEND_SHORTCUTS_H_
