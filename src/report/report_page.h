#ifndef TANDOR_REPORT_REPORT_PAGE_H_
#define TANDOR_REPORT_REPORT_PAGE_H_

#include <string>

namespace tandor {

// The HTML report of a run: one self-contained page (style, script and the
// drawing inline, nothing loaded from anywhere, which its content security
// policy also forbids) around the run's JSON (RunJson), embedded as
// <script type="application/json" id="tandor-run"> so that scripts can read
// it. `run_json` must have `<`, `>` and `&` escaped, as RunJson writes it.
std::string ReportPage(const std::string& run_json);

}  // namespace tandor

#endif  // TANDOR_REPORT_REPORT_PAGE_H_
