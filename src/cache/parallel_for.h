#ifndef TANDOR_CACHE_PARALLEL_FOR_H_
#define TANDOR_CACHE_PARALLEL_FOR_H_

#include <cstddef>
#include <functional>

namespace tandor {

// Calls `work(i)` for every i below `count`, on the calling thread and on up
// to `helpers` helper threads, and returns when all calls have returned. The
// helpers of all callers of the process together stay below the number of
// cores, so that many adapters hashing at once do not start a thread per
// file each. A call that throws (std::bad_alloc) ends the taking of more
// calls; once every helper has ended, the first exception thrown is thrown
// again to the caller.
void ParallelFor(size_t count, size_t helpers, const std::function<void(size_t)>& work);

}  // namespace tandor

#endif  // TANDOR_CACHE_PARALLEL_FOR_H_
