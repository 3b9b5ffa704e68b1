#ifndef TANDOR_BASE_MEMORY_LIMITS_H_
#define TANDOR_BASE_MEMORY_LIMITS_H_

#include <cstddef>

#include "base/error.h"

namespace tandor {

// What the process reserves of its address space, set once at start so that
// a run fits under the memory limits a user or a CI job sets (`ulimit -v`,
// `ulimit -s`).

// The malloc arenas all threads share under a limit of the address space
// (`ulimit -v`). The allocator's default gives each new thread an arena of
// its own, up to eight per core, and each reserves 64 MiB of address space: a
// run of a few hundred adapters reserved gigabytes while it used megabytes,
// and a run under such a limit failed its allocations.
inline constexpr int kMallocArenas = 4;

// Bounds the malloc arenas: to kMallocArenas under a limit of the address
// space; without one to one per processor the process may run on (at least
// kMallocArenas), where what they reserve costs nothing. Four arenas shared
// by hundreds of threads were where the manager loop waited most: its
// requests' blocks come from and go back to the adapters' threads, more than
// the per-thread caches hold, and each miss takes an arena's lock. Call
// before any thread starts.
void BoundMallocArenas();

// A reserve of address space, held under a limit of the address space
// (`ulimit -v`) so that a run which reaches the limit still ends cleanly: the
// first allocation that fails for want of memory releases the reserve and is
// tried again, and from then on the run starts no more adapters
// (MemoryRanLow), so that the adapters already running, the events and the
// state file have the reserve to end with. It is a quarter of the limit, at
// most kMemoryReserveBytes. Without a limit nothing is held.
// Call once at start, before any thread starts.
inline constexpr size_t kMemoryReserveBytes = size_t{16} << 20;
void KeepMemoryReserve();

// True once an allocation failed for want of memory and the reserve was
// released.
bool MemoryRanLow();

// Once the reserve is gone, an allocation of the calling thread that finds no
// memory waits for some to come back, for up to kMemoryWaitMs, before it fails.
// For the threads that serve the whole run (the manager's loop, the command
// loop, the executor, the listeners): a std::bad_alloc there would end the
// process, while the adapters that fail for want of memory give theirs back
// as they end. An adapter's own thread fails at once, which fails only its
// adapter.
inline constexpr int kMemoryWaitMs = 2000;
void WaitForMemoryOnThisThread();

// No error when the limit of the main thread's stack (RLIMIT_STACK) holds at
// least `needed` bytes; otherwise an error that names the limit and the need
// in KiB. The main thread reads the files of a run as deep as any thread
// does, and a stack that overflows ends the process on the spot.
Error CheckStackLimit(size_t needed);

}  // namespace tandor

#endif  // TANDOR_BASE_MEMORY_LIMITS_H_
