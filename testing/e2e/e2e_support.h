#ifndef TANDOR_TESTING_E2E_E2E_SUPPORT_H_
#define TANDOR_TESTING_E2E_E2E_SUPPORT_H_

// Runs the built tandor binary in a fresh scratch folder with a controlled
// environment, and reads what it left behind. Header-only: every *_test.cc of
// tests/e2e is one test binary.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "base/json.h"
#include "testing/base/temp_dir.h"

extern char** environ;

namespace tandor::e2e {

struct RunResult {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

inline std::string RequiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set; run the end-to-end tests through ctest";
    return "";
  }
  return value;
}

// The built binary. The tools the tests run are small shell scripts written
// into each test's workspace or given inline as "sh -c" commands.
inline std::string TandorBin() { return RequiredEnv("TANDOR_BIN"); }

// Polls `ready` every few milliseconds for at most `limit`; false when it did
// not hold by then.
template <typename Ready>
bool Await(Ready ready, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The environment every run starts from: a plain PATH and the sanitizer
// settings of the build, nothing of the caller's TANDOR_ variables.
inline std::map<std::string, std::string> BaseEnvironment() {
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}};
  for (const char* name :
       {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "HOME"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

// Reads both pipes until they close, then reaps the child. A run that takes
// longer than `limit` is killed and fails the test: tandor must never hang.
inline RunResult Collect(pid_t pid, int out_fd, int err_fd, std::chrono::seconds limit) {
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + limit;
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "tandor did not finish within " << limit.count() << " s";
      ::kill(pid, SIGKILL);
      break;
    }
    int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// The argument and environment arrays of one spawn call, owning their texts:
// `program` and `args`, and `env` as NAME=VALUE entries, each array ending
// with a null pointer.
class SpawnArrays {
 public:
  SpawnArrays(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env)
      : argv_text_{program} {
    argv_text_.insert(argv_text_.end(), args.begin(), args.end());
    for (const auto& [name, value] : env) env_text_.push_back(name + "=" + value);
    for (std::string& arg : argv_text_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
    for (std::string& entry : env_text_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
  }
  SpawnArrays(const SpawnArrays&) = delete;
  SpawnArrays& operator=(const SpawnArrays&) = delete;

  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> argv_text_;
  std::vector<std::string> env_text_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Starts `program` with `args` in `cwd` and the environment `env`, with no
// standard input, and returns its exit code and both output streams. With a
// `stdout_path`, standard output goes to that file (opened for writing) and
// the returned `out` stays empty.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const std::map<std::string, std::string>& env,
                            std::chrono::seconds limit = std::chrono::seconds(60),
                            const std::string& stdout_path = "") {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_path.empty()) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  SpawnArrays arrays(program, args, env);

  pid_t pid = 0;
  int spawn_error =
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, arrays.argv(), arrays.envp());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawn_error != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << ErrnoText(spawn_error);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return {};
  }
  return Collect(pid, out_pipe[0], err_pipe[0], limit);
}

// A fresh working folder for one test, removed afterwards, with helpers to
// run tandor in it; the TempDir helpers write and read its files.
class Workspace : public test_support::TempDir {
 public:
  Workspace() : TempDir("tandor-e2e"), env_(BaseEnvironment()) {}

  // Environment of the next runs.
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  std::map<std::string, std::string>& env() { return env_; }
  const std::map<std::string, std::string>& env() const { return env_; }

  RunResult Run(const std::vector<std::string>& args) const {
    return RunProgram(TandorBin(), args, path(), env_);
  }
  RunResult RunBinary(const std::string& binary, const std::vector<std::string>& args) const {
    return RunProgram(binary, args, path(), env_);
  }

  bool Exists(const std::string& name) const {
    struct stat st;
    return ::lstat(Path(name).c_str(), &st) == 0;
  }
  mode_t Mode(const std::string& name) const {
    struct stat st;
    if (::stat(Path(name).c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

 private:
  std::map<std::string, std::string> env_;
};

// A copy of the built binary in `dir`, for runs as another user: that user
// may be unable to reach the build folder (a checkout in a private folder),
// and must not depend on where the checkout lives. The copy has no extensions
// folder beside it. Returns its full path.
inline std::string CopyOfTandor(const test_support::TempDir& dir) {
  Result<std::string> binary = ReadFile(TandorBin());
  EXPECT_TRUE(binary.ok()) << TandorBin() << ": " << binary.error().message();
  return dir.Write("tandor", binary.ok() ? binary.value() : "", 0755);
}

// The lines of a text without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// An event line without its time stamp: "[reporter] LEVEL: message". Lines
// that are not event lines stay as they are.
inline std::string WithoutTime(const std::string& line) {
  size_t bracket = line.find(" [");
  // The time stamp is "YYYY-MM-DD HH:MM:SS.ffff ZONE".
  if (line.size() > 25 && line[4] == '-' && line[13] == ':' && bracket != std::string::npos) {
    return line.substr(bracket + 1);
  }
  return line;
}

inline std::vector<std::string> EventLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(text)) lines.push_back(WithoutTime(line));
  return lines;
}

// How often `piece` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// A JSON array of texts.
inline std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += QuoteJsonString(items[i]);
  }
  return out + "]";
}

// An adapter record of the configured executable type. The tool gets the
// data exchange file's path as its last argument; with a command
// {"sh", "-c", SCRIPT} that is $0 of the script.
inline std::string ToolAdapter(const std::string& name, const std::string& stage,
                               const std::vector<std::string>& command,
                               const std::vector<std::string>& produce = {},
                               const std::vector<std::string>& require = {}) {
  return "{\"name\": " + QuoteJsonString(name) + ", \"type\": \"ConfiguredExecutable\", " +
         "\"stage\": " + QuoteJsonString(stage) +
         ", \"config\": {\"command\": " + JsonList(command) +
         ", \"produce\": " + JsonList(produce) + ", \"require\": " + JsonList(require) + "}}";
}

// A tool that writes `json` into its data exchange file and exits with `code`.
inline std::vector<std::string> WritesData(const std::string& json, int code = 0) {
  return {"sh", "-c", "printf '%s\\n' '" + json + "' > \"$0\"; exit " + std::to_string(code)};
}

// The names of the entries of the workspace folder `dir`.
inline std::vector<std::string> Names(const Workspace& ws, const std::string& dir) {
  Result<std::vector<DirEntry>> entries = ListDir(ws.Path(dir));
  EXPECT_OK(entries);
  std::vector<std::string> names;
  if (entries.ok()) {
    for (const DirEntry& entry : entries.value()) names.push_back(entry.name);
  }
  return names;
}

// A schema file (model) holding `entries`, a JSON object text.
inline std::string ModelFile(const std::string& entries) {
  return "{\"version\": \"0.0.1\", \"schema\": " + entries + "}";
}

}  // namespace tandor::e2e

#endif  // TANDOR_TESTING_E2E_E2E_SUPPORT_H_
