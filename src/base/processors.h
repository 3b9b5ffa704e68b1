#ifndef TANDOR_BASE_PROCESSORS_H_
#define TANDOR_BASE_PROCESSORS_H_

#include <cstddef>

namespace tandor {

// The processors this process may run on: its affinity mask, which a
// container's or a CI job's CPU set (or taskset) narrows, not every processor
// the machine has online. At least 1.
size_t UsableProcessors();

}  // namespace tandor

#endif  // TANDOR_BASE_PROCESSORS_H_
