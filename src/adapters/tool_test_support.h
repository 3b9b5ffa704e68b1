#ifndef TANDOR_ADAPTERS_TOOL_TEST_SUPPORT_H_
#define TANDOR_ADAPTERS_TOOL_TEST_SUPPORT_H_

// Helpers for tests that run real tool scripts. Header-only, used by test
// binaries only.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tandor::test_support {

// A fresh temporary folder that is also the working directory while the
// object lives (tools write their logs below ".tandor" of the working
// directory). The previous working directory is restored and the folder
// removed afterwards.
class TempWorkDir {
 public:
  TempWorkDir() {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd");
    old_cwd_ = cwd;
    std::string templ = "/tmp/tandor-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = templ;
    if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
  }
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;
  ~TempWorkDir() {
    if (::chdir(old_cwd_.c_str()) != 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string old_cwd_;
  std::string path_;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes an executable /bin/sh script with `body` and returns its path.
inline std::string WriteScript(const std::string& path, const std::string& body) {
  WriteTextFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

inline bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The number of file descriptors this process has open.
inline int CountOpenFds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the descriptor of the listing itself
}

}  // namespace tandor::test_support

#endif  // TANDOR_ADAPTERS_TOOL_TEST_SUPPORT_H_
