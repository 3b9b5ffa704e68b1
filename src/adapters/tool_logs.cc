#include "adapters/tool_logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/fs.h"
#include "manager/state.h"

namespace tandor {
namespace {

constexpr mode_t kLogDirMode = 0750;
constexpr mode_t kLogFileMode = 0666;

// How many names one stamp may take before the folder counts as unusable.
constexpr int kMaxNamesPerStamp = 10000;

// Where the log files are made: `dir` below the open folder `base` (AT_FDCWD:
// the working folder), named below `shown` in messages.
struct LogsPlace {
  int base;
  const std::string& dir;
  std::string_view shown;
};

Result<OutputFile> CreateLogFile(const LogsPlace& place, const std::string& name,
                                 std::string_view header) {
  Result<OutputFile> file =
      OutputFile::CreateNewAt(place.base, place.shown, JoinPath(place.dir, name), kLogFileMode);
  if (!file.ok()) return file.error();
  if (Error e = file.value().Write(header)) return e;
  return file;
}

// Creates both files under `name` ("<name>-stdout", "<name>-stderr"), neither
// of which may exist. When the error log's name is taken, the output log just
// made is removed again so that the next name is tried clean.
Result<StdLogFiles> CreatePair(const LogsPlace& place, const std::string& name,
                               std::string_view header) {
  Result<OutputFile> out = CreateLogFile(place, name + "-stdout", header);
  if (!out.ok()) return out.error();
  Result<OutputFile> err = CreateLogFile(place, name + "-stderr", header);
  if (!err.ok()) {
    if (err.error().Is(ErrorKind::kFileExists)) {
      ::unlinkat(place.base, JoinPath(place.dir, name + "-stdout").c_str(), 0);
    }
    return err.error();
  }
  return StdLogFiles{std::move(out).value(), std::move(err).value()};
}

// Makes the adapter's log folder with one mkdir in the common case: its
// parent ".tandor" exists from the run's first tool (or an earlier run), and
// the folder itself may exist from an earlier run of the adapter. An existing
// entry of that name is taken as the folder: if it is something else, making
// the log files in it fails and says so. Only a missing parent (the first
// tool, or a parent removed meanwhile) takes the full walk.
Error MakeLogDir(const LogsPlace& place) {
  if (::mkdirat(place.base, place.dir.c_str(), kLogDirMode) == 0 || errno == EEXIST) {
    return Error();
  }
  return MakeDirsAt(place.base, place.shown, place.dir, kLogDirMode);
}

std::vector<std::string_view> SplitBlanks(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    fields.push_back(text.substr(start, end - start));
    pos = end;
  }
  return fields;
}

}  // namespace

Result<StdLogFiles> CreateStdLogFiles(std::string_view header, const std::string& logs_dir,
                                      int base_fd, std::string_view shown_base) {
  const LogsPlace place{base_fd, logs_dir, shown_base};
  std::string stamp = formatTimeStamp(FormatRfc1123(Now()));
  if (Error e = MakeLogDir(place)) return e;
  // Files are created only when their name is free (O_EXCL), so an earlier
  // run's logs of the same second, or those of an adapter of the same name
  // running at this moment, are never written into: the next free name
  // "<stamp>_1", "<stamp>_2"... is taken instead.
  Result<StdLogFiles> files = CreatePair(place, stamp, header);
  for (int n = 1; !files.ok() && files.error().Is(ErrorKind::kFileExists) &&
                  n < kMaxNamesPerStamp;
       ++n) {
    files = CreatePair(place, stamp + "_" + std::to_string(n), header);
  }
  return files;
}

std::string formatTimeStamp(std::string_view current_time) {
  std::vector<std::string_view> fields = SplitBlanks(current_time);
  fields.resize(std::max<size_t>(fields.size(), 5));
  std::string time(fields[4]);
  for (char& c : time) {
    if (c == ':') c = '.';
  }
  return std::string(fields[3]) + "_" + std::string(fields[2]) + "_" + std::string(fields[1]) +
         "_" + time;
}

void ToolStdoutLines::Add(std::string_view data) {
  for (size_t end = data.find('\n'); end != std::string_view::npos; end = data.find('\n')) {
    if (partial_.empty()) {
      Emit(data.substr(0, end));
    } else {
      partial_.append(data.substr(0, end));
      Emit(partial_);
      partial_.clear();
    }
    data.remove_prefix(end + 1);
  }
  while (partial_.size() + data.size() >= kMaxLineBytes) {
    size_t piece = kMaxLineBytes - partial_.size();
    partial_.append(data.substr(0, piece));
    Emit(partial_);
    partial_.clear();
    data.remove_prefix(piece);
  }
  partial_.append(data);
}

void ToolStdoutLines::Finish() {
  Emit(partial_);
  partial_.clear();
}

void ToolStdoutLines::Emit(std::string_view line) {
  if (!line.empty()) state_.LogOutput(line);
}

}  // namespace tandor
