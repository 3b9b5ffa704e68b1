#ifndef TANDOR_BASE_SPIN_WAIT_H_
#define TANDOR_BASE_SPIN_WAIT_H_

#include <chrono>

#include "base/processors.h"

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

// Whether spinning can pay: on a single processor the thread that is waited
// for cannot run while the waiter spins (a fan-out of 300 tools took 1.04x,
// a chain of 50 1.07x as long with the spin as without it there).
inline bool SpinningPays() {
  static const bool pays = UsableProcessors() > 1;
  return pays;
}

// Looks at `ready` until it returns true or `limit` has passed (at once
// where spinning cannot pay); returns its last answer. `ready` must be cheap
// and must not block.
template <typename Ready>
bool SpinUntil(Ready ready, std::chrono::nanoseconds limit = kShortSpin) {
  if (!SpinningPays()) return ready();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    for (int i = 0; i < 16; ++i) CpuRelax();
    if (std::chrono::steady_clock::now() >= deadline) return ready();
  }
}

}  // namespace tandor

#endif  // TANDOR_BASE_SPIN_WAIT_H_
