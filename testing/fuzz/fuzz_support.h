#ifndef TANDOR_TESTING_FUZZ_FUZZ_SUPPORT_H_
#define TANDOR_TESTING_FUZZ_FUZZ_SUPPORT_H_

// What the fuzz targets share: a scratch folder for the files an input is
// written to, a schema with resources of every type, and a checked abort that
// turns a broken invariant into a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "store/schema.h"

namespace tandor::fuzz {

// A folder of the system's temporary folder, made on first use and removed
// when the process exits normally (fuzz/run also points TMPDIR at a folder of
// its own, which it lays anew, for what a crash leaves behind).
inline const std::string& ScratchDir() {
  // Never destroyed: the exit handler still needs it after static destructors.
  static const std::string* dir = [] {
    Result<std::string> made = MakeTempDir("tandor-fuzz-");
    if (!made.ok()) {
      std::fprintf(stderr, "fuzz: %s\n", made.error().message().c_str());
      std::abort();
    }
    // Best effort at exit: fuzz/run lays TMPDIR anew anyway.
    std::atexit([] { (void)RemoveAll(ScratchDir()); });
    return new std::string(made.value());
  }();
  return *dir;
}

// Writes `size` bytes of `data` to `name` inside `dir` (default: the scratch
// folder) and returns the file's path. A plain write: nothing is flushed to
// the disk, which would make each input take milliseconds.
inline std::string WriteInput(std::string_view name, const void* data, size_t size,
                              const std::string& dir = ScratchDir()) {
  std::string path = JoinPath(dir, name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(data, 1, size, file) == size;
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

// Resources of every supported type, flat and nested, one of them sensitive.
// The seed corpora use these names.
inline const SchemaMap& TypedSchema() {
  static const SchemaMap schema = {
      {"fuzz.text", {"a text", "string", false}},
      {"fuzz.secret", {"a sensitive text", "string", true}},
      {"fuzz.count", {"an integer", "int", false}},
      {"fuzz.flag", {"a boolean", "bool", false}},
      {"fuzz.ratio", {"a float", "float", false}},
      {"fuzz.list.texts", {"texts", "[]string", false}},
      {"fuzz.list.counts", {"integers", "[]int", false}},
      {"fuzz.list.flags", {"booleans", "[]bool", false}},
      {"fuzz.list.ratios", {"floats", "[]float", false}},
      {"Deep_Name.Of.A.value", {"a nested name written with capitals", "int", false}},
  };
  return schema;
}

// Ends the process with a message when an invariant the fuzz target checks
// does not hold, so that libFuzzer keeps the input as a crash.
inline void Check(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

}  // namespace tandor::fuzz

#endif  // TANDOR_TESTING_FUZZ_FUZZ_SUPPORT_H_
