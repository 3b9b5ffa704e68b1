#ifndef TANDOR_REPORT_RUN_VIEWS_H_
#define TANDOR_REPORT_RUN_VIEWS_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "base/temporary_paths.h"
#include "report/run_facts.h"
#include "report/run_record.h"

namespace tandor {

// The files a run is shown in; an empty path is not written.
struct ViewFiles {
  std::string report;  // the HTML page (ReportPage)
  std::string trace;   // the trace events (TraceJson)
  std::string graph;   // the DOT graph (GraphDot)
  bool empty() const { return report.empty() && trace.empty() && graph.empty(); }
};

// Closes `record` at the end of the run and writes each file of `files`,
// each replacing its file atomically (WriteFileAtomic, its temporary file
// listed in `temporary`): a reader sees the old
// file or the new one, never half of one. Returns an error for each file that
// could not be written ("cannot write the report <path>: <reason>"); the
// others are written all the same.
std::vector<Error> WriteRunViews(RunRecord& record, const RunFacts& facts,
                                 const ViewFiles& files, TemporaryPaths& temporary);

}  // namespace tandor

#endif  // TANDOR_REPORT_RUN_VIEWS_H_
