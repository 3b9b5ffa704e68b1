// Splits arbitrary bytes at NUL bytes into a command line and runs the whole
// run sequence of `tandor` in process: the argument walk, the shortcuts, the
// options of all three passes, the KEY=VALUE checks and sets, the log file,
// the state file and the saved schema file. No tool is started: stage
// execution is replaced by one that runs nothing.
//
// Every file the run touches stays inside a scratch working directory: inputs
// with a "/" in any argument are refused, so a file option can name only an
// entry of that directory (or the directory itself or its parent, which
// neither reads as a file nor can be replaced by one). The directory is laid
// anew before each input with a state file, an adapter file and model files
// that the seed inputs name, so that no run sees what an earlier one left.
// The state file and the adapter file hold records whose status claims a run
// in progress, which once made a run wait for them for ever.
//
// The exit code must be one of those the program defines.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "execution/stage_executor.h"
#include "frontend/output.h"
#include "frontend/tandor.h"
#include "testing/fuzz/fuzz_support.h"

namespace tandor::fuzz {
namespace {

constexpr std::string_view kStateFile = R"({
  "data": {"fuzz": {"text": "from state", "count": 3, "list": {"counts": [1, 2]}}},
  "adapters": [
    {"name": "done-tool", "type": "ConfiguredExecutable", "stage": "build", "status": "done",
     "config": {"command": ["true"], "produce": ["fuzz.count"]}},
    {"name": "fallback", "type": "default", "stage": "", "status": "loaded",
     "config": {"set": {"key": "fuzz.text", "value": "fallback"}}},
    {"name": "stale", "type": "json", "stage": "build", "status": "running",
     "config": {"command": ["true"]}}
  ]
})";

constexpr std::string_view kAdapterFile = R"([
  {"name": "tool", "type": "json", "stage": "build",
   "model": {"fuzz.out": {"type": "[]string", "description": "made by tool"}},
   "config": {"command": ["true"], "require": ["fuzz.text"], "produce": ["fuzz.out"]}},
  {"name": "constant", "type": "default", "config": {"set": {"key": "fuzz.flag", "value": true}}},
  {"name": "", "type": "json", "status": "queued", "config": {"command": ["true"]}}
])";

constexpr std::string_view kModelFile = R"({"version": "0.0.1", "schema": {
  "fuzz.text": {"type": "string", "description": "a text"},
  "fuzz.count": {"type": "int"},
  "fuzz.flag": {"type": "bool"},
  "fuzz.ratio": {"type": "float"},
  "fuzz.secret": {"type": "string", "isSensitive": true},
  "fuzz.list.counts": {"type": "[]int"}
}})";

constexpr std::string_view kSecondModelFile =
    R"({"version": "0.0.1", "schema": {"fuzz.list.flags": {"type": "[]bool"}}})";

const std::string& WorkingDir() {
  static const std::string dir = JoinPath(ScratchDir(), "cwd");
  return dir;
}

void Lay(std::string_view name, std::string_view content) {
  WriteInput(name, content.data(), content.size(), WorkingDir());
}

// The working directory with the seed files and nothing else.
void LayWorkingDir() {
  Check(!RemoveAll(WorkingDir()), "the working directory is emptied");
  Check(!MakeDirs(JoinPath(WorkingDir(), "models"), 0700), "the working directory is made");
  Lay("state.json", kStateFile);
  Lay("adapters.json", kAdapterFile);
  Lay("model.json", kModelFile);
  Lay("models/a.json", kModelFile);
  Lay("models/b.json", kSecondModelFile);
}

// The command line of the input, or nothing when an argument holds a "/".
std::optional<std::vector<std::string>> SplitArgs(std::string_view input) {
  std::vector<std::string> args;
  if (input.empty()) return args;
  size_t start = 0;
  while (true) {
    const size_t end = input.find('\0', start);
    std::string_view arg = input.substr(start, end == std::string_view::npos ? end : end - start);
    if (arg.find('/') != std::string_view::npos) return std::nullopt;
    args.emplace_back(arg);
    if (end == std::string_view::npos) return args;
    start = end + 1;
  }
}

// Stage execution that runs nothing: the results end at once.
std::unique_ptr<AdapterResults> RunNothing(std::shared_ptr<TandorManager>, std::vector<std::string>) {
  auto channel = std::make_shared<ResultQueue>();
  channel->Close();
  return std::make_unique<AdapterResults>(channel, std::thread());
}

bool IsDefinedExitCode(int code) {
  for (int defined : {0, 1, 2, 3, 8, 9}) {
    if (code == defined) return true;
  }
  return false;
}

}  // namespace
}  // namespace tandor::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No extensions folder: the run must not load files outside the scratch
  // folder nor grow PATH with every input.
  unsetenv("TANDOR_EXTENSIONS");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tandor;
  using namespace tandor::fuzz;
  std::optional<std::vector<std::string>> args =
      SplitArgs(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!args) return -1;  // not kept in the corpus
  // libFuzzer's own files (corpus, logs) are named relative to where it was
  // started: the run goes into the scratch folder and comes back.
  static const std::string started_in = GetCwd().value();
  LayWorkingDir();
  Check(chdir(WorkingDir().c_str()) == 0, "the working directory is entered");
  int code;
  {
    Runtime runtime;
    Tandor program(runtime, std::move(*args));
    program.environment = [] {
      return std::vector<std::string>{"HOME=/nonexistent", "TANDOR_FUZZ_TEXT=from environment",
                                      "TANDOR_FUZZ_COUNT=not a number"};
    };
    program.output = Output([](std::string_view) { return 0; }, [](std::string_view) { return 0; });
    program.adapterExecutor = RunNothing;
    code = program.Run();
    Check(program.ListenersFinished(), "every listener finishes");
  }
  Check(chdir(started_in.c_str()) == 0, "the starting directory is entered again");
  Check(IsDefinedExitCode(code), "the exit code is one the program defines");
  return 0;
}
