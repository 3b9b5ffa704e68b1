// The resource store on a run of the largest allowed size: 2048 resources.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/fs.h"
#include "store/state_file.h"
#include "store/storage.h"

namespace tandor {
namespace {

// Names, types, values and the stepping of the benchmarks all derive from the index below this
// count. Types repeat every five indexes, so 2048 / 5 = 409 full rounds fit, and the stepping by
// five reaches indexes 0 to 2040.
constexpr int kResources = 2048;

// A scratch working directory for the run's store (no saved schema file).
class ScratchDir {
 public:
  ScratchDir() : path_(MakeTempDir("tandor-store-bench-").value()) {}
  // Best effort: a folder left in TMPDIR changes no measurement.
  ~ScratchDir() { (void)RemoveAll(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The index in the last part keeps names unique although groups repeat: 33 gives "group1.item_33".
// Each of the 32 groups gets 64 resources.
std::string NameOf(int i) {
  return "group" + std::to_string(i % 32) + ".item_" + std::to_string(i);
}

// Position i holds NameOf(i), which the index arithmetic relies on. Built before the timed loops,
// so that making the strings is not measured.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int i = 0; i < kResources; ++i) names.push_back(NameOf(i));
  return names;
}

// The value of resource `i`, of the type FullStore gives it.
Value ValueOf(int i) {
  // The cases must stay in the order of kTypes in FullStore. Index 7 gives 7 % 5 = 2, a bool, and
  // false because 7 is odd.
  switch (i % 5) {
    case 0: return Value(int64_t{i});
    case 1: return Value("value <" + std::to_string(i) + ">");
    case 2: return Value(i % 2 == 0);
    case 3: return Value(i / 7.0);
    default: return Value(std::vector<std::string>{"a", "b"});
  }
}

// 2048 resources of the four scalar types and a list type, every one set.
Storage FullStore(const std::string& working_dir) {
  static const char* const kTypes[] = {"int", "string", "bool", "float", "[]string"};
  Storage store = Storage::NewStorage(working_dir).value();
  SchemaMap schema;
  for (int i = 0; i < kResources; ++i) schema[NameOf(i)] = Schema{"bench", kTypes[i % 5], false};
  // The types are declared before the values are set. A failure in either step aborts, so no
  // benchmark measures a partly filled store.
  if (store.ValidateAndInitializeSchema(schema)) std::abort();
  for (int i = 0; i < kResources; ++i) {
    if (store.Set(NameOf(i), ValueOf(i))) std::abort();
  }
  return store;
}

void BM_Set(benchmark::State& state) {
  // Declared before the store, so that the folder is removed only after the store is destroyed.
  ScratchDir dir;
  Storage store = FullStore(dir.path());
  const std::vector<std::string> names = Names();
  size_t i = 0;
  for (auto _ : state) {
    const size_t n = (i++ % (kResources / 5)) * 5;  // the "int" resources
    // The counter has already moved on, so resource 0 gets 1 first and 410 on the next round: a
    // repeated set brings a new value.
    benchmark::DoNotOptimize(store.Set(names[n], Value(static_cast<int64_t>(i))));
  }
}
BENCHMARK(BM_Set);

void BM_SetConverted(benchmark::State& state) {
  ScratchDir dir;
  Storage store = FullStore(dir.path());
  const std::vector<std::string> names = Names();
  size_t i = 0;
  for (auto _ : state) {
    const size_t n = (i++ % (kResources / 5)) * 5;
    // The same int resources as in BM_Set, but offered text.
    benchmark::DoNotOptimize(store.Set(names[n], Value("12345")));
  }
}
BENCHMARK(BM_SetConverted);

void BM_Get(benchmark::State& state) {
  ScratchDir dir;
  const Storage store = FullStore(dir.path());
  const std::vector<std::string> names = Names();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(store.Get(names[i++ % kResources]));
}
BENCHMARK(BM_Get);

void BM_MarshalJSON(benchmark::State& state) {
  ScratchDir dir;
  const Storage store = FullStore(dir.path());
  for (auto _ : state) benchmark::DoNotOptimize(store.MarshalJSON());
}
BENCHMARK(BM_MarshalJSON);

void BM_UnmarshalJSON(benchmark::State& state) {
  ScratchDir dir;
  Storage store = FullStore(dir.path());
  const std::string text = store.MarshalJSON().value();
  // The text goes back into the store that wrote it, so its names are already declared there.
  for (auto _ : state) benchmark::DoNotOptimize(store.UnmarshalJSON(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UnmarshalJSON);

void BM_StateFileWrite(benchmark::State& state) {
  ScratchDir dir;
  StateFile file{FullStore(dir.path()), {}};
  TemporaryPaths temporary;
  const std::string path = JoinPath(dir.path(), "tandor_state.json");
  for (auto _ : state) benchmark::DoNotOptimize(file.ToFile(temporary, path));
}
BENCHMARK(BM_StateFileWrite);

void BM_StateFileRead(benchmark::State& state) {
  ScratchDir dir;
  StateFile file{FullStore(dir.path()), {}};
  TemporaryPaths temporary;
  const std::string path = JoinPath(dir.path(), "tandor_state.json");
  // Written once, untimed: the loop needs a file to read.
  if (file.ToFile(temporary, path)) std::abort();
  for (auto _ : state) {
    Result<StateFile> read = StateFromFile(path, &file.data, dir.path());
    if (!read.ok()) state.SkipWithError(read.error().message().c_str());
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_StateFileRead);

}  // namespace
}  // namespace tandor
