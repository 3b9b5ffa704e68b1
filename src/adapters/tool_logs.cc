#include "adapters/tool_logs.h"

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

Result<OutputFile> CreateLogFile(const std::string& path, std::string_view header) {
  Result<OutputFile> file = OutputFile::CreateNew(path, kLogFileMode);
  if (!file.ok()) return file.error();
  if (Error e = file.value().Write(header)) return e;
  return file;
}

// Creates both files under `name` ("<name>-stdout", "<name>-stderr"), neither
// of which may exist. When the error log's name is taken, the output log just
// made is removed again so that the next name is tried clean.
Result<StdLogFiles> CreatePair(const std::string& logs_dir, const std::string& name,
                               std::string_view header) {
  Result<OutputFile> out = CreateLogFile(JoinPath(logs_dir, name + "-stdout"), header);
  if (!out.ok()) return out.error();
  Result<OutputFile> err = CreateLogFile(JoinPath(logs_dir, name + "-stderr"), header);
  if (!err.ok()) {
    if (err.error().Is(ErrorKind::kFileExists)) ::unlink(out.value().path().c_str());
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
Error MakeLogDir(const std::string& logs_dir) {
  if (::mkdir(logs_dir.c_str(), kLogDirMode) == 0 || errno == EEXIST) return Error();
  return MakeDirs(logs_dir, kLogDirMode);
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

Result<StdLogFiles> CreateStdLogFiles(std::string_view header, const std::string& logs_dir) {
  std::string stamp = formatTimeStamp(FormatRfc1123(Now()));
  if (Error e = MakeLogDir(logs_dir)) return e;
  // Files are created only when their name is free (O_EXCL), so an earlier
  // run's logs of the same second, or those of an adapter of the same name
  // running at this moment, are never written into: the next free name
  // "<stamp>_1", "<stamp>_2"... is taken instead.
  Result<StdLogFiles> files = CreatePair(logs_dir, stamp, header);
  for (int n = 1; !files.ok() && files.error().Is(ErrorKind::kFileExists) &&
                  n < kMaxNamesPerStamp;
       ++n) {
    files = CreatePair(logs_dir, stamp + "_" + std::to_string(n), header);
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
