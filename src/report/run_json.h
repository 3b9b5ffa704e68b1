#ifndef TANDOR_REPORT_RUN_JSON_H_
#define TANDOR_REPORT_RUN_JSON_H_

#include <string>

#include "report/critical_path.h"
#include "report/run_facts.h"
#include "report/run_record.h"

namespace tandor {

// How many lines of a failed adapter's error text the report keeps: its end,
// where the reason usually is.
inline constexpr size_t kErrorTailLines = 12;

// The run's data as one compact JSON object, for scripts and for the report's
// page: the facts, then every adapter with its segments, the resources set
// (values only of those not sensitive, as cut in their events) and the sets
// that answered waiting reads, with the critical path marked. Times are
// milliseconds since the run's first event. `<`, `>` and `&` are escaped, so
// the text can stand inside an HTML script element.
std::string RunJson(const RunRecord& record, const RunFacts& facts, const CriticalPath& path);

// The first line of an error text.
std::string FirstLine(const std::string& text);

// What the table shows of an adapter's error: "exit status N" when the text
// ends with a tool's exit status, then the first line of the text (without
// that status, when it is on the first line too).
std::string ErrorSummary(const std::string& text);

// The exit status or the error of an adapter, as the table and the trace show
// it: the error's summary when it failed, "exit status 0" when its tool ran
// and it finished, else empty (an adapter without a tool, or one still going).
std::string OutcomeText(const AdapterRun& run);

}  // namespace tandor

#endif  // TANDOR_REPORT_RUN_JSON_H_
