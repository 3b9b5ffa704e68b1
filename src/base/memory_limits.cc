#include "base/memory_limits.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "base/processors.h"

namespace tandor {

void BoundMallocArenas() {
#ifdef M_ARENA_MAX
  rlimit limit;
  const bool bounded = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  const int unbounded =
      static_cast<int>(std::clamp<size_t>(UsableProcessors(), kMallocArenas, 1024));
  (void)::mallopt(M_ARENA_MAX, bounded ? kMallocArenas : unbounded);
#endif
}

namespace {

// Written once by KeepMemoryReserve before any other thread starts.
size_t reserve_bytes = 0;
std::atomic<void*> reserve{nullptr};
std::atomic<bool> ran_low{false};

thread_local bool waits_for_memory = false;
// The first and the latest failure of the calling thread's current wait: the
// handler runs about once a millisecond while one allocation waits, so a gap
// of more than kNewWaitGap starts the wait of another allocation.
thread_local std::chrono::steady_clock::time_point wait_began;
thread_local std::chrono::steady_clock::time_point last_failure;
constexpr std::chrono::milliseconds kNewWaitGap{50};

// True when the calling thread may wait for memory once more (a millisecond).
bool WaitOnce() {
  if (!waits_for_memory) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_failure > kNewWaitGap) wait_began = now;
  last_failure = now;
  if (now - wait_began >= std::chrono::milliseconds(kMemoryWaitMs)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// Called by operator new when an allocation fails, which then tries again:
// the first time the reserve goes; after that the failure stands
// (std::bad_alloc), unless the thread waits for memory to come back.
void ReleaseReserve() {
  ran_low.store(true);
  void* held = reserve.exchange(nullptr);
  if (held != nullptr) {
    ::munmap(held, reserve_bytes);
    return;
  }
  if (!WaitOnce()) throw std::bad_alloc();
}

}  // namespace

void KeepMemoryReserve() {
  rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  reserve_bytes = std::min<size_t>(kMemoryReserveBytes, limit.rlim_cur / 4);
  // Reserved, never touched: it counts against the limit but takes no memory.
  void* held =
      ::mmap(nullptr, reserve_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (held == MAP_FAILED) return;
  reserve.store(held);
  std::set_new_handler(ReleaseReserve);
}

bool MemoryRanLow() { return ran_low.load(std::memory_order_relaxed); }

void WaitForMemoryOnThisThread() { waits_for_memory = true; }

Error CheckStackLimit(size_t needed) {
  rlimit limit;
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= needed) {
    return Error();
  }
  return Error("the stack size limit (ulimit -s) is " + std::to_string(limit.rlim_cur / 1024) +
               " KiB; tandor needs at least " + std::to_string(needed / 1024) + " KiB");
}

}  // namespace tandor
