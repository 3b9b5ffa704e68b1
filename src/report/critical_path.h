#ifndef TANDOR_REPORT_CRITICAL_PATH_H_
#define TANDOR_REPORT_CRITICAL_PATH_H_

#include <cstddef>
#include <set>
#include <utility>

#include "report/run_record.h"

namespace tandor {

// The chain of runs and waits that decided the run's length: from the
// adapter that ended last back to the start. Going back through an adapter's
// time, a read that waited leads to the set that answered it, in the
// setter's time; the start of an adapter that a tool added leads to its
// parent at that moment. A slot wait stays with its adapter.
struct CriticalPath {
  // (index into RunRecord::adapters(), index into its segments).
  std::set<std::pair<size_t, size_t>> segments;
  // Indices into RunRecord::flows().
  std::set<size_t> flows;
};

// For a closed record (RunRecord::Close).
CriticalPath FindCriticalPath(const RunRecord& record);

}  // namespace tandor

#endif  // TANDOR_REPORT_CRITICAL_PATH_H_
