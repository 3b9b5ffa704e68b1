// Micro-benchmarks of the resource manager: set/get round trips through the
// loop (one client thread and several), and adapters joining a layered
// dependency graph, which exercises the cycle check.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "audit/event_recorder.h"
#include "base/fs.h"
#include "manager/adapter.h"
#include "manager/tandor_manager.h"

namespace tandor {
namespace {

constexpr int kMaxThreads = 8;

class BenchAdapter : public AdapterBase {
 public:
  BenchAdapter(std::string name, std::vector<std::string> consumes,
               std::vector<std::string> produces)
      : AdapterBase(std::make_shared<AdapterConfig>(std::move(name), "bench", "build",
                                                    std::string(kStatusLoaded))),
        consumes_(std::move(consumes)),
        produces_(std::move(produces)) {}
  std::vector<std::string> Consumes() const override { return consumes_; }
  std::vector<std::string> Produces() const override { return produces_; }
  Error Execute(State&) override { return Error(); }

 private:
  std::vector<std::string> consumes_;
  std::vector<std::string> produces_;
};

std::string ScratchDir() {
  static const std::string dir = MakeTempDir("tandor-manager-bench-").value();
  return dir;
}

std::shared_ptr<TandorManager> NewManager() {
  std::shared_ptr<TandorManager> manager =
      TandorManager::NewTandorManager(
          ManagerOptions{std::chrono::seconds(2), ScratchDir(),
                         std::make_shared<SimpleEventRecorder>()})
          .value();
  manager->Stages = {"build"};
  return manager;
}

std::string ResourceOf(int thread) { return "bench.value" + std::to_string(thread); }

// One manager shared by every thread of the round-trip benchmarks; each
// thread sets and reads a resource of its own.
TandorManager& SharedManager() {
  static std::shared_ptr<TandorManager> manager = [] {
    std::shared_ptr<TandorManager> made = NewManager();
    SchemaMap schema;
    for (int i = 0; i < kMaxThreads; ++i) schema[ResourceOf(i)] = Schema{"", "int", false};
    made->ExtendState(schema);
    return made;
  }();
  return *manager;
}

void BM_SetGetRoundTrip(benchmark::State& state) {
  TandorManager& manager = SharedManager();
  const std::string key = ResourceOf(state.thread_index());
  int64_t i = 0;
  for (auto _ : state) {
    manager.Set("bench", key, Value(i++));
    benchmark::DoNotOptimize(manager.Get(nullptr, key));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetGetRoundTrip)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// 20 layers of 20 adapters; each adapter consumes everything the layer before
// produces. They join last layer first, so every join's cycle check searches
// everything that joined before it.
void BM_LayeredJoin(benchmark::State& state) {
  constexpr int kLayers = 20;
  constexpr int kWidth = 20;
  auto name = [](int layer, int index) {
    return "layer" + std::to_string(layer) + ".res" + std::to_string(index);
  };
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<TandorManager> manager = NewManager();
    std::vector<std::shared_ptr<Adapter>> adapters;
    for (int layer = kLayers - 1; layer >= 0; --layer) {
      std::vector<std::string> consumes;
      if (layer > 0) {
        for (int k = 0; k < kWidth; ++k) consumes.push_back(name(layer - 1, k));
      }
      for (int j = 0; j < kWidth; ++j) {
        adapters.push_back(std::make_shared<BenchAdapter>(
            "a" + std::to_string(layer) + "_" + std::to_string(j), consumes,
            std::vector<std::string>{name(layer, j)}));
      }
    }
    state.ResumeTiming();
    for (const std::shared_ptr<Adapter>& adapter : adapters) {
      AddAdapterResult added = manager->AddAdapter(adapter);
      if (!added.accepted || added.error) state.SkipWithError("join failed");
    }
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLayers * kWidth);
}
BENCHMARK(BM_LayeredJoin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tandor
