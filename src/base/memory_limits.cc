#include "base/memory_limits.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

namespace tandor {

void BoundMallocArenas() {
#ifdef M_ARENA_MAX
  rlimit limit;
  const bool bounded = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  const int unbounded = static_cast<int>(std::clamp<long>(cores, kMallocArenas, 1024));
  (void)::mallopt(M_ARENA_MAX, bounded ? kMallocArenas : unbounded);
#endif
}

namespace {

// Written once by KeepMemoryReserve before any other thread starts.
size_t reserve_bytes = 0;
std::atomic<void*> reserve{nullptr};
std::atomic<bool> ran_low{false};

// Called by operator new when an allocation fails: the first time the
// reserve goes and the allocation is tried again; after that the failure
// stands (std::bad_alloc).
void ReleaseReserve() {
  ran_low.store(true);
  void* held = reserve.exchange(nullptr);
  if (held == nullptr) throw std::bad_alloc();
  ::munmap(held, reserve_bytes);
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
