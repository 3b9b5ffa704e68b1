#ifndef TANDOR_BASE_UNUSED_STACK_H_
#define TANDOR_BASE_UNUSED_STACK_H_

#include <cstddef>

namespace tandor {

// From this many threads waiting at once, what their stacks keep is worth
// giving back before each long wait; below it, a few MiB at most, it is not
// worth the cost of a release (every processor the process runs on drops its
// cached translations of the pages).
inline constexpr size_t kManyWaitingThreads = 256;

// Gives the pages of the calling thread's stack below the caller's frame back
// to the system, before a wait that may be long. A thread that went deep
// once (starting a tool, writing a data file) keeps every page it touched,
// and a thousand threads that then wait at a shallow frame hold megabytes
// for nothing; the pages come back empty on the next touch. Nothing is
// released on the process's first thread, whose stack grows on demand.
void ReleaseUnusedStack();

}  // namespace tandor

#endif  // TANDOR_BASE_UNUSED_STACK_H_
