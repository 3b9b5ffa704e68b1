#ifndef TANDOR_REPORT_STATUS_LINE_H_
#define TANDOR_REPORT_STATUS_LINE_H_

#include <cstddef>
#include <string>

#include "report/run_record.h"

namespace tandor {

// The status line of a run going on at `now`: "[done/started] R running,
// W waiting: a 8.1s, b 2.0s", the running adapters longest first, cut to
// `width` characters. Waiting counts reads and tool slots.
std::string StatusLineText(const RunRecord& record, Micros now, size_t width);

// The summary at the end of a run, one line of counts by status (with those
// up to date) and the run's length, then a line for each failed adapter with
// the first line of its error and one with its tool logs, so that a failed
// run never ends on a line that reads as success. Each line ends with "\n".
std::string RunSummaryText(const RunRecord& record);

}  // namespace tandor

#endif  // TANDOR_REPORT_STATUS_LINE_H_
