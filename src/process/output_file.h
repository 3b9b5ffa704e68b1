#ifndef TANDOR_PROCESS_OUTPUT_FILE_H_
#define TANDOR_PROCESS_OUTPUT_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace tandor {

// A file open for writing, closed when the object goes out of scope (or
// earlier by `Close`). Move-only. The descriptor is close-on-exec, so no child
// process started meanwhile inherits it.
class OutputFile {
 public:
  // Creates `path`, or empties it when it exists; a new file gets `mode`
  // before the process's file-creation mask applies.
  static Result<OutputFile> Create(const std::string& path, mode_t mode);
  // Creates `path` below the open folder `dir_fd` (AT_FDCWD: the working
  // folder), wherever that folder is now; `path` must not exist: an existing
  // file (or one another thread creates at the same moment) fails with an
  // error of kind kFileExists and is left untouched. Messages and path() name
  // the file below `shown_dir`.
  static Result<OutputFile> CreateNewAt(int dir_fd, std::string_view shown_dir,
                                        const std::string& path, mode_t mode);

  OutputFile(OutputFile&& other) noexcept = default;
  OutputFile& operator=(OutputFile&& other) noexcept = default;

  // Writes all of `data` (retrying short writes); the error names the file.
  Error Write(std::string_view data);
  // Closes the file; later calls do nothing.
  Error Close();

  const std::string& path() const { return path_; }
  // True when nothing was written yet or the last byte written ends a line.
  bool ends_line() const { return ends_line_; }

 private:
  OutputFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  static Result<OutputFile> Open(int dir_fd, std::string shown, const std::string& path,
                                 int flags, mode_t mode);

  std::string path_;
  UniqueFd fd_;
  bool ends_line_ = true;
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_OUTPUT_FILE_H_
