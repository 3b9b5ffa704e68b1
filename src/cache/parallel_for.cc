#include "cache/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace tandor {
namespace {

// Helper threads running for any caller, and how many may.
std::atomic<size_t> helpers_running{0};

size_t HelperLimit() {
  static const size_t limit = std::max<size_t>(1, std::thread::hardware_concurrency()) - 1;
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
  size_t helpers = ReserveHelpers(std::min(wanted, count > 0 ? count - 1 : 0));
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t h = 0; h < helpers; ++h) {
    // A thread that cannot be started leaves its share to the others.
    try {
      threads.emplace_back(drain);
    } catch (const std::system_error&) {
      break;
    }
  }
  drain();
  for (std::thread& thread : threads) thread.join();
  helpers_running -= helpers;
}

}  // namespace tandor
