// Runs a fuzz target without libFuzzer over the files it is given, each file
// of a folder given taken in name order, one input each. Every build links
// the targets with it and runs their seed corpora as tests, so a target that
// no longer compiles, or a seed that now breaks an invariant, shows up in
// `make test` and not only when someone fuzzes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The files named by `arg`: itself, or the files of the folder it names.
tandor::Result<std::vector<std::string>> Inputs(const std::string& arg) {
  tandor::Result<bool> is_dir = tandor::IsDirectory(arg);
  if (!is_dir.ok()) return is_dir.error();
  if (!is_dir.value()) return std::vector<std::string>{arg};
  tandor::Result<std::vector<tandor::DirEntry>> entries = tandor::ListDir(arg);
  if (!entries.ok()) return entries.error();
  std::vector<std::string> files;
  for (const tandor::DirEntry& entry : entries.value()) {
    if (!entry.is_dir) files.push_back(tandor::JoinPath(arg, entry.name));
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    tandor::Result<std::vector<std::string>> files = Inputs(argv[i]);
    if (!files.ok()) {
      std::fprintf(stderr, "%s\n", files.error().message().c_str());
      return 1;
    }
    for (const std::string& file : files.value()) {
      tandor::Result<std::string> data = tandor::ReadFile(file);
      if (!data.ok()) {
        std::fprintf(stderr, "%s\n", data.error().message().c_str());
        return 1;
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.value().data()),
                             data.value().size());
      ++count;
    }
  }
  std::printf("%zu inputs ran\n", count);
  return count > 0 ? 0 : 1;
}
