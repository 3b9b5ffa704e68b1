#include "base/unused_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tandor {
namespace {

constexpr uintptr_t kRoomBytes = 1024;

// The lowest address of the calling thread's stack, found once per thread;
// 0 on the first thread or when the system does not tell.
uintptr_t StackLow() {
  thread_local uintptr_t low = [] {
    if (::gettid() == ::getpid()) return uintptr_t{0};
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
    void* addr = nullptr;
    size_t size = 0;
    int got = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return got == 0 ? reinterpret_cast<uintptr_t>(addr) : uintptr_t{0};
  }();
  return low;
}

}  // namespace

// Never inlined, so that its own frame lies below the caller's. What lies
// below this frame is no live data: the system call comes after, and the wait
// that follows, or a signal handler, takes back what it touches.
[[gnu::noinline]] void ReleaseUnusedStack() {
  uintptr_t low = StackLow();
  if (low == 0) return;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // A little room below this frame stays, for the wait's own calls.
  uintptr_t end = (here - kRoomBytes) & ~(page - 1);
  if (end <= low) return;
  (void)::madvise(reinterpret_cast<void*>(low), end - low, MADV_DONTNEED);
}

}  // namespace tandor
