#ifndef TANDOR_STORE_TEST_DIR_H_
#define TANDOR_STORE_TEST_DIR_H_

// Test support: a scratch folder that is removed with everything in it when
// the test ends.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/fs.h"

namespace tandor {

class TestDir {
 public:
  TestDir() {
    Result<std::string> made = MakeTempDir("tandor-store-test-");
    EXPECT_TRUE(made.ok()) << made.error().message();
    if (made.ok()) path_ = made.value();
  }
  ~TestDir() { RemoveAll(path_); }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return JoinPath(path_, name); }

  // Writes `content` to `name` inside the folder (making ".tandor" when the
  // name lies in it).
  void Write(std::string_view name, std::string_view content) const {
    MakeDirs(JoinPath(path_, ".tandor"), 0755);
    Error e = WriteFileAtomic(File(name), content, 0644);
    EXPECT_FALSE(e) << e.message();
  }

  std::string Read(std::string_view name) const {
    Result<std::string> text = ReadFile(File(name));
    EXPECT_TRUE(text.ok()) << text.error().message();
    return text.ok() ? text.value() : "";
  }

 private:
  std::string path_;
};

}  // namespace tandor

#endif  // TANDOR_STORE_TEST_DIR_H_
