#include "adapters/tool_logs.h"

#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/fs.h"
#include "manager/state.h"

namespace tandor {
namespace {

constexpr mode_t kLogDirMode = 0750;
constexpr mode_t kLogFileMode = 0666;

Result<OutputFile> CreateLogFile(const std::string& path, std::string_view header) {
  Result<OutputFile> file = OutputFile::Create(path, kLogFileMode);
  if (!file.ok()) return file.error();
  if (Error e = file.value().Write(header)) return e;
  return file;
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
  if (Error e = MakeDirs(logs_dir, kLogDirMode)) return e;
  Result<OutputFile> out = CreateLogFile(JoinPath(logs_dir, stamp + "-stdout"), header);
  if (!out.ok()) return out.error();
  Result<OutputFile> err = CreateLogFile(JoinPath(logs_dir, stamp + "-stderr"), header);
  if (!err.ok()) return err.error();
  return StdLogFiles{std::move(out).value(), std::move(err).value()};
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
