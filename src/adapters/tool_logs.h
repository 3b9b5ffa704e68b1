#ifndef TANDOR_ADAPTERS_TOOL_LOGS_H_
#define TANDOR_ADAPTERS_TOOL_LOGS_H_

#include <string>
#include <string_view>

#include "adapters/output_file.h"
#include "base/result.h"

namespace tandor {

class State;

// The two log files of one tool run.
struct StdLogFiles {
  OutputFile out;  // "<stamp>-stdout"
  OutputFile err;  // "<stamp>-stderr"
};

// Creates `logs_dir` with its missing parents (rwxr-x---), then the output and
// the error log file in it, named after the current local time ("2021_Aug_09_
// 14.03.27-stdout" / "-stderr", one stamp for both), new files (rw-rw-rw-
// before the umask) starting with `header`. An existing file is never written
// into: when a name of the stamp is taken (an earlier run of the same second,
// an adapter of the same name), the pair gets the first free numeric suffix
// ("2021_Aug_09_14.03.27_1-stdout" / "_1-stderr"). On failure, files already
// created stay where they are.
Result<StdLogFiles> CreateStdLogFiles(std::string_view header, const std::string& logs_dir);

// Rearranges an RFC 1123 time text ("Mon, 09 Aug 2021 14:03:27 CEST") into
// "2021_Aug_09_14.03.27": year, month, day and the time with "." for ":".
// Fields missing from a malformed text are left empty.
std::string formatTimeStamp(std::string_view current_time);

// Records every non-empty line of `stdout_text` as an OUTPUT event of the
// adapter behind `state`, in order and unchanged (a "\r" before the newline
// stays, a "%" is a plain character).
void LogToolStdout(State& state, std::string_view stdout_text);

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_TOOL_LOGS_H_
