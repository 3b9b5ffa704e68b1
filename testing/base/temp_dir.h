#ifndef TANDOR_TESTING_BASE_TEMP_DIR_H_
#define TANDOR_TESTING_BASE_TEMP_DIR_H_

// A fresh folder for one test, removed with everything in it when the object
// goes. It never becomes the working directory: tests name their files by the
// full paths it gives, so tests running side by side in one process cannot
// disturb each other.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/fs.h"
#include "testing/base/assert_ok.h"

namespace tandor::test_support {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tandor-test-") {
    Result<std::string> made = MakeTempDir(prefix);
    EXPECT_OK(made);
    if (made.ok()) path_ = made.value();
  }
  // Best effort: what a test leaves in its folder is not what it tests
  // (RemoveAll has tests of its own).
  ~TempDir() {
    if (!path_.empty()) (void)RemoveAll(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The full path of `name`, relative to the folder.
  std::string Path(std::string_view name) const { return JoinPath(path_, name); }

  // Writes `content` to `name` with exactly `mode`, making the folders on the
  // way; returns the full path.
  std::string Write(std::string_view name, std::string_view content, mode_t mode = 0644) const {
    std::string path = Path(name);
    EXPECT_OK(MakeDirs(path.substr(0, path.rfind('/')), 0755));
    TemporaryPaths temporary;
    EXPECT_OK(WriteFileAtomic(temporary, path, content, mode));
    ::chmod(path.c_str(), mode);  // a file written before keeps its old mode
    return path;
  }

  // Makes the folder `name` and those on the way; returns the full path.
  std::string MakeDir(std::string_view name) const {
    std::string path = Path(name);
    EXPECT_OK(MakeDirs(path, 0755));
    return path;
  }

  // The content of `name`; "" (and a failure) when it cannot be read.
  std::string Read(std::string_view name) const {
    Result<std::string> text = ReadFile(Path(name));
    EXPECT_OK(text);
    return text.ok() ? text.value() : "";
  }

 private:
  std::string path_;
};

}  // namespace tandor::test_support

#endif  // TANDOR_TESTING_BASE_TEMP_DIR_H_
