#ifndef TANDOR_ADAPTERS_TOOL_LOGS_H_
#define TANDOR_ADAPTERS_TOOL_LOGS_H_

#include <fcntl.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "process/output_file.h"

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
// created stay where they are. A relative `logs_dir` is taken below the open
// folder `base_fd` (AT_FDCWD: the working folder), wherever that folder is
// now, and named below `shown_base` in messages and in the files' path().
Result<StdLogFiles> CreateStdLogFiles(std::string_view header, const std::string& logs_dir,
                                      int base_fd = AT_FDCWD, std::string_view shown_base = "");

// Rearranges an RFC 1123 time text ("Mon, 09 Aug 2021 14:03:27 CEST") into
// "2021_Aug_09_14.03.27": year, month, day and the time with "." for ":".
// Fields missing from a malformed text are left empty.
std::string formatTimeStamp(std::string_view current_time);

// Turns a tool's standard output, given piece by piece as it arrives, into
// OUTPUT events of the adapter behind `state`: every non-empty line, in order
// and unchanged (a "\r" before the newline stays, a "%" is a plain
// character), recorded as soon as its newline arrives. Only the unfinished
// last line is held, and at most kMaxLineBytes of it: once that much has
// come without a newline, it is recorded as a line of its own.
class ToolStdoutLines {
 public:
  static constexpr size_t kMaxLineBytes = 1 << 20;

  explicit ToolStdoutLines(State& state) : state_(state) {}
  ToolStdoutLines(const ToolStdoutLines&) = delete;
  ToolStdoutLines& operator=(const ToolStdoutLines&) = delete;

  // Records the lines that `data` completes and holds its unfinished end.
  void Add(std::string_view data);
  // Records the unfinished last line, if any: the output has ended.
  void Finish();

 private:
  void Emit(std::string_view line);

  State& state_;
  std::string partial_;
};

}  // namespace tandor

#endif  // TANDOR_ADAPTERS_TOOL_LOGS_H_
