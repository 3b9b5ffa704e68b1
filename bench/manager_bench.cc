// Micro-benchmarks of the resource manager: set/get round trips through the
// loop (one client thread and several), adapters joining a layered
// dependency graph, which exercises the cycle check, and many reads parking
// behind one producer, which exercises the deadlock check.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "audit/event_recorder.h"
#include "base/fs.h"
#include "manager/adapter.h"
#include "manager/tandor_manager.h"
#include "testing/manager/fake_adapter.h"

namespace tandor {
namespace {

using test_support::MakeFakeAdapter;

constexpr int kMaxThreads = 8;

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
  manager->SetStages({"build"});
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
    if (made->ExtendState(schema)) std::abort();
    return made;
  }();
  return *manager;
}

void BM_SetGetRoundTrip(benchmark::State& state) {
  TandorManager& manager = SharedManager();
  const std::string key = ResourceOf(state.thread_index());
  int64_t i = 0;
  for (auto _ : state) {
    if (manager.Set("bench", key, Value(i++))) state.SkipWithError("set failed");
    benchmark::DoNotOptimize(manager.Get(nullptr, key));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetGetRoundTrip)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// Layers of adapters (layers x width: 400, 2,500 and 10,000 adapters); each
// adapter consumes everything the layer before produces. They join last layer
// first, consumers before their producers, so every join's cycle check
// searches everything that joined before it.
void BM_LayeredJoin(benchmark::State& state) {
  const int kLayers = static_cast<int>(state.range(0));
  const int kWidth = static_cast<int>(state.range(1));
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
        adapters.push_back(MakeFakeAdapter("a" + std::to_string(layer) + "_" + std::to_string(j),
                                           consumes, {name(layer, j)}));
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
BENCHMARK(BM_LayeredJoin)
    ->Args({20, 20})
    ->Args({50, 50})
    ->Args({100, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 300 waiting adapters park a read of one resource whose producer, accepted
// last, runs meanwhile; then the producer's set answers them all. Every parked
// read runs the deadlock check, which must not read every status each time.
void BM_FanInParking(benchmark::State& state) {
  constexpr int kConsumers = 300;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<TandorManager> manager = NewManager();
    if (manager->ExtendState(SchemaMap{{"fan.in", Schema{"", "int", false}}})) std::abort();
    std::vector<std::shared_ptr<Adapter>> consumers;
    for (int i = 0; i < kConsumers; ++i) {
      consumers.push_back(MakeFakeAdapter("c" + std::to_string(i), {"fan.in"}));
      manager->AddAdapter(consumers.back());
      consumers.back()->SetStatus(std::string(kStatusWaiting));
    }
    auto producer = MakeFakeAdapter("p", {}, {"fan.in"});
    manager->AddAdapter(producer);
    producer->SetStatus(std::string(kStatusRunning));
    state.ResumeTiming();
    std::vector<std::future<Result<Value>>> reads;
    for (const std::shared_ptr<Adapter>& consumer : consumers) {
      reads.push_back(manager->GetAsync(consumer, "fan.in"));
    }
    if (manager->Set("p", "fan.in", Value(int64_t{1}))) state.SkipWithError("set failed");
    for (std::future<Result<Value>>& read : reads) {
      if (!read.get().ok()) state.SkipWithError("read failed");
    }
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kConsumers);
}
BENCHMARK(BM_FanInParking)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tandor
