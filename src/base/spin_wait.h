#ifndef TANDOR_BASE_SPIN_WAIT_H_
#define TANDOR_BASE_SPIN_WAIT_H_

#include <chrono>

namespace tandor {

// How long a thread that waits for an answer due within microseconds (a
// request to another thread that is awake) looks for it before it sleeps.
// Each sleep costs the sleeper a wake-up and the waker a system call, tens of
// microseconds together on a virtual machine, which was most of such a
// round trip; a spin of this length costs at most as much once.
inline constexpr std::chrono::microseconds kShortSpin{50};

// Tells the processor that this thread is spinning (so that it spends less
// power and lets a sibling hardware thread run).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Looks at `ready` until it returns true or `limit` has passed; returns its
// last answer. `ready` must be cheap and must not block.
template <typename Ready>
bool SpinUntil(Ready ready, std::chrono::nanoseconds limit = kShortSpin) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    for (int i = 0; i < 16; ++i) CpuRelax();
    if (std::chrono::steady_clock::now() >= deadline) return ready();
  }
}

}  // namespace tandor

#endif  // TANDOR_BASE_SPIN_WAIT_H_
