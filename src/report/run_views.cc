/*
 * Closes the record, finds the critical path once for the report and the trace, and renders each
 * view to text before passing it to one shared write helper. That helper appends a failure to the
 * caller's list instead of returning it, so one file that cannot be written does not stop the
 * next. The graph is drawn from the record alone.
 */
#include "report/run_views.h"

#include "base/fs.h"
#include "report/critical_path.h"
#include "report/graph_file.h"
#include "report/report_page.h"
#include "report/run_json.h"
#include "report/trace_file.h"

namespace tandor {
namespace {

constexpr mode_t kViewFileMode = 0666;

void WriteView(TemporaryPaths& temporary, const std::string& path, std::string_view what,
               const std::string& text, std::vector<Error>& errors) {
  if (Error err = WriteFileAtomic(temporary, path, text, kViewFileMode)) {
    errors.push_back(err.Wrap("cannot write the " + std::string(what) + " " + path));
  }
}

}  // namespace

std::vector<Error> WriteRunViews(RunRecord& record, const RunFacts& facts,
                                 const ViewFiles& files, TemporaryPaths& temporary) {
  // Must come first: the critical path and all three views are read from this record.
  record.Close(facts.ended);
  std::vector<Error> errors;
  const CriticalPath path = FindCriticalPath(record);
  if (!files.report.empty()) {
    WriteView(temporary, files.report, "report", ReportPage(RunJson(record, facts, path)), errors);
  }
  if (!files.trace.empty()) {
    WriteView(temporary, files.trace, "trace", TraceJson(record, facts, path), errors);
  }
  if (!files.graph.empty()) WriteView(temporary, files.graph, "graph", GraphDot(record), errors);
  return errors;
}

}  // namespace tandor
