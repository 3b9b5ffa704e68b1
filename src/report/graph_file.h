#ifndef TANDOR_REPORT_GRAPH_FILE_H_
#define TANDOR_REPORT_GRAPH_FILE_H_

#include <string>

#include "report/run_record.h"

namespace tandor {

// The adapters and resources of the run as a Graphviz DOT graph: adapters as
// boxes (coloured by final status), resources as ellipses, an edge from each
// resource to the adapters that require it (solid) or may use it (dashed),
// and from each adapter to what it produces. A pattern stands for the
// resources of the run it matches (those set, and those named exactly by
// some adapter); one that matches none is drawn as itself, dotted.
std::string GraphDot(const RunRecord& record);

}  // namespace tandor

#endif  // TANDOR_REPORT_GRAPH_FILE_H_
