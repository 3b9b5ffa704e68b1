#ifndef TANDOR_REPORT_TRACE_FILE_H_
#define TANDOR_REPORT_TRACE_FILE_H_

#include <string>

#include "report/critical_path.h"
#include "report/run_facts.h"
#include "report/run_record.h"

namespace tandor {

// The run in the trace event format (a JSON object with "traceEvents"), for
// trace viewers: one complete event ("ph": "X") per segment of an adapter,
// with its stage, status, error, resource waited for and its producer and
// cache reason as args; adapters spread over lanes ("tid") so that no two
// slices of a lane overlap; a flow from each set to the read it answered
// (bound to the enclosing slices at both ends); counters of the adapters
// running and waiting; the exit code and the run's facts in "otherData".
// Times are microseconds since the run's first event.
std::string TraceJson(const RunRecord& record, const RunFacts& facts, const CriticalPath& path);

}  // namespace tandor

#endif  // TANDOR_REPORT_TRACE_FILE_H_
