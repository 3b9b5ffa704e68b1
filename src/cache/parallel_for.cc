#include "cache/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "base/processors.h"

namespace tandor {
namespace {

// Helper threads running for any caller, and how many may.
std::atomic<size_t> helpers_running{0};

size_t HelperLimit() {
  static const size_t limit = UsableProcessors() - 1;
  return limit;
}

// Reserves up to `wanted` helpers from what is left; returns how many.
size_t ReserveHelpers(size_t wanted) {
  size_t running = helpers_running.load();
  while (true) {
    size_t free = HelperLimit() > running ? HelperLimit() - running : 0;
    size_t taken = std::min(wanted, free);
    if (taken == 0) return 0;
    if (helpers_running.compare_exchange_weak(running, running + taken)) return taken;
  }
}

}  // namespace

void ParallelFor(size_t count, size_t wanted, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  // What a call threw, kept until every helper has ended: a helper's
  // exception must not leave its thread (that ends the process), and the
  // caller must not return while a helper still runs its share. The first
  // throw ends the taking of more calls.
  auto run = [&](std::exception_ptr& thrown) {
    try {
      drain();
    } catch (...) {
      thrown = std::current_exception();
      next = count;
    }
  };
  const size_t most = std::min(wanted, count > 0 ? count - 1 : 0);
  std::vector<std::exception_ptr> thrown(most + 1);
  std::vector<std::thread> threads;
  threads.reserve(most);
  size_t helpers = ReserveHelpers(most);
  for (size_t h = 0; h < helpers; ++h) {
    // A thread that cannot be started (no thread or no memory for it)
    // leaves its share to the others.
    try {
      threads.emplace_back(run, std::ref(thrown[h + 1]));
    } catch (...) {
      break;
    }
  }
  run(thrown[0]);
  for (std::thread& thread : threads) thread.join();
  helpers_running -= helpers;
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace tandor
