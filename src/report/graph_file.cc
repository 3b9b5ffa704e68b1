/*
 * Turns a run record into DOT text held in one growing string: adapter nodes, then resource nodes,
 * then the edges. The known resources are gathered before anything is written, because patterns
 * are matched against that set. Node ids carry an "adapter " or "resource " prefix, so an adapter
 * and a resource of the same name stay two nodes, while labels show the bare name.
 */
#include "report/graph_file.h"

#include <set>

#include "base/names.h"

namespace tandor {
namespace {

// A DOT identifier: the text in double quotes, `"` and `\` escaped, line
// ends as \n.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string_view StatusColour(const std::string& status) {
  if (status == "done") return "#2da44e";
  if (status == "failed" || status == "killed") return "#cf222e";
  // The hex values here are those of the report page's styles, so both show a skipped adapter
  // alike.
  if (status == "skipped" || status == kNotRun) return "#8c959f";
  return "#6f42c1";
}

bool IsPattern(const std::string& name) { return name.find('*') != std::string::npos; }

// The resources of the run by folded name: every one set, and every exact
// name an adapter declares.
std::set<std::string> KnownResources(const RunRecord& record) {
  std::set<std::string> known;
  for (const ResourceRecord& resource : record.resources()) known.insert(FoldName(resource.name));
  for (const AdapterRun& run : record.adapters()) {
    for (const auto* names : {&run.declared.required, &run.declared.optional,
                              &run.declared.produced}) {
      for (const std::string& name : *names) {
        // A pattern is no resource itself; Resolve later replaces it by the names it matches.
        if (!IsPattern(name)) known.insert(FoldName(name));
      }
    }
  }
  return known;
}

class GraphWriter {
 public:
  explicit GraphWriter(const RunRecord& record) : record_(record), known_(KnownResources(record)) {}

  std::string Write() {
    out_ = "digraph tandor {\n  rankdir=LR;\n  node [fontname=\"Helvetica\", fontsize=10];\n";
    for (const AdapterRun& run : record_.adapters()) {
      out_ += "  " + Quoted("adapter " + run.name) + " [shape=box, label=" + Quoted(run.name) +
              ", color=" + Quoted(StatusColour(run.status)) + "];\n";
    }
    for (const std::string& name : known_) Resource(name, "solid");
    for (const AdapterRun& run : record_.adapters()) {
      Edges(run, run.declared.required, false, "solid");
      Edges(run, run.declared.optional, false, "dashed");
      Edges(run, run.declared.produced, true, "solid");
    }
    return out_ + "}\n";
  }

 private:
  void Resource(const std::string& name, std::string_view style) {
    out_ += "  " + Quoted("resource " + name) + " [shape=ellipse, style=" + std::string(style) +
            ", label=" + Quoted(name) + "];\n";
  }

  // The resource nodes that `name` stands for.
  std::vector<std::string> Resolve(const std::string& name) {
    // Folded as in KnownResources, so the edge meets the node already written for this name.
    if (!IsPattern(name)) return {FoldName(name)};
    std::vector<std::string> matched;
    for (const std::string& known : known_) {
      if (MatchesPattern(name, known)) matched.push_back(known);
    }
    if (matched.empty()) {
      // The node statement lands among the edges, which DOT allows. Two adapters with the same
      // unmatched pattern write it twice, and Graphviz still keeps one node per id.
      Resource(name, "dotted");
      matched.push_back(name);
    }
    return matched;
  }

  void Edges(const AdapterRun& run, const std::vector<std::string>& names, bool produced,
             std::string_view style) {
    const std::string adapter = Quoted("adapter " + run.name);
    for (const std::string& name : names) {
      for (const std::string& resource : Resolve(name)) {
        const std::string node = Quoted("resource " + resource);
        // Arrows follow the data: if a produces r and b requires it, the edges run from a to r and
        // from r to b.
        out_ += "  " + (produced ? adapter + " -> " + node : node + " -> " + adapter) +
                " [style=" + std::string(style) + "];\n";
      }
    }
  }

  const RunRecord& record_;
  std::set<std::string> known_;
  std::string out_;
};

}  // namespace

std::string GraphDot(const RunRecord& record) { return GraphWriter(record).Write(); }

}  // namespace tandor
