/*
 * Keeps a graph whose edges lead from producer to consumer, and searches it for a path that
 * returns to a name already on it. Add links each new node in both directions through the two name
 * indexes, so consumer lists and producer counts are current whenever FindCycle runs. FindCycle
 * uses those counts and the record of earlier searches to skip a search that cannot succeed;
 * otherwise it runs one Search, whose chain and done marks last for that call only.
 */
#include "manager/dependency_graph.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/names.h"
#include "store/storage.h"

namespace tandor {
namespace {

// Names that equality of folded forms matches exactly like MatchesPattern:
// ASCII only (so folding cannot differ from the Unicode lowering) and no "*".
bool MatchesByEquality(const std::string& name) {
  for (unsigned char c : name) {
    if (c >= 0x80 || c == '*') return false;
  }
  return true;
}

// Two adapters can match through several names, but one edge between them is enough.
void SortUnique(std::vector<size_t>* nodes) {
  std::sort(nodes->begin(), nodes->end());
  nodes->erase(std::unique(nodes->begin(), nodes->end()), nodes->end());
}

}  // namespace

void DependencyGraph::NameIndex::Add(const std::string& name, size_t node) {
  if (MatchesByEquality(name)) {
    exact_[FoldName(name)].push_back(node);
  } else {
    others_.emplace_back(name, node);
  }
}

// A plain name needs one lookup among the exact entries, while a wildcard is compared with each of
// them. others_ is scanned in both cases, since a stored c.* must match a plain c.x. A node can be
// appended more than once, so callers remove repeats.
void DependencyGraph::NameIndex::AppendMatches(const std::string& name,
                                               std::vector<size_t>* out) const {
  if (MatchesByEquality(name)) {
    auto it = exact_.find(FoldName(name));
    if (it != exact_.end()) out->insert(out->end(), it->second.begin(), it->second.end());
  } else {
    for (const auto& [folded, nodes] : exact_) {
      if (MatchesPattern(folded, name)) out->insert(out->end(), nodes.begin(), nodes.end());
    }
  }
  for (const auto& [entry, node] : others_) {
    if (MatchesPattern(entry, name)) out->push_back(node);
  }
}

void DependencyGraph::Add(std::shared_ptr<Adapter> adapter) {
  const size_t index = nodes_.size();
  const std::vector<std::string> produces = adapter->Produces();
  const std::vector<std::string> consumes = adapter->Consumes();
  // Both indexes get the new node before any matching, so an adapter that consumes what it
  // produces finds itself.
  for (const std::string& name : produces) produced_.Add(name, index);
  for (const std::string& name : consumes) consumed_.Add(name, index);

  Node node;
  node.name = adapter->GetName();
  node.lower_name = ToLowerText(node.name);
  node.searchable = !produces.empty() && !consumes.empty();
  for (const std::string& name : produces) consumed_.AppendMatches(name, &node.consumers);
  SortUnique(&node.consumers);
  for (size_t consumer : node.consumers) {
    // The new node is not in nodes_ yet, so its own index would be out of range here; a self edge
    // is counted further down.
    if (consumer != index) ++nodes_[consumer].producers;
  }

  // Earlier nodes that produce something the new one consumes gain it as
  // their last consumer (indexes only grow, so their lists stay sorted).
  std::vector<size_t> producers;
  for (const std::string& name : consumes) produced_.AppendMatches(name, &producers);
  SortUnique(&producers);
  for (size_t producer : producers) {
    if (producer != index) nodes_[producer].consumers.push_back(index);
  }
  node.producers = producers.size();  // itself included when it feeds itself

  // The search recognises a cycle by name, so two adapters sharing one could close a chain without
  // a real loop. The shortcut in FindCycle is then off for good.
  if (++lower_names_[node.lower_name] > 1) names_collide_ = true;
  ++unsearched_;
  node_of_[adapter.get()] = index;
  node.adapter = std::move(adapter);
  nodes_.push_back(std::move(node));
}

// One depth-first search with its chain of names (ignoring case for the
// membership test) and the nodes already fully searched.
class DependencyGraph::Search {
 public:
  explicit Search(const DependencyGraph& graph)
      : graph_(graph), done_(graph.nodes_.size(), false) {}

  std::optional<Cycle> Visit(size_t index) {
    const Node& node = graph_.nodes_[index];
    if (!node.searchable) return std::nullopt;
    Push(node);
    // Every consumer is tested against the chain before one is searched, so a cycle closing here
    // is reported ahead of a deeper one. The node itself is already on the chain, which catches a
    // self edge.
    for (size_t consumer : node.consumers) {
      const Node& other = graph_.nodes_[consumer];
      if (on_chain_.count(other.lower_name) > 0) {
        return Cycle{node.adapter,
                     Error(Format("Found adapter dependency cycle: %s already in %v",
                                  other.name, chain_))};
      }
    }
    for (size_t consumer : node.consumers) {
      if (done_[consumer]) continue;
      if (std::optional<Cycle> cycle = Visit(consumer)) return cycle;
    }
    Pop(node);
    done_[index] = true;
    return std::nullopt;
  }

 private:
  void Push(const Node& node) {
    chain_.push_back(node.name);
    ++on_chain_[node.lower_name];
  }
  void Pop(const Node& node) {
    chain_.pop_back();
    if (--on_chain_[node.lower_name] == 0) on_chain_.erase(node.lower_name);
  }

  const DependencyGraph& graph_;
  std::vector<bool> done_;
  std::vector<std::string> chain_;
  std::unordered_map<std::string, int> on_chain_;
};

bool DependencyGraph::AcyclicWithout(size_t index) const {
  // The node in question does not count: if it is the only unsearched one, 1 - 1 leaves 0 others.
  const size_t others_unsearched = unsearched_ - (nodes_[index].searched ? 0 : 1);
  return !cycle_found_ && !names_collide_ && others_unsearched == 0;
}

std::optional<DependencyGraph::Cycle> DependencyGraph::FindCycle(const Adapter& adapter) {
  auto it = node_of_.find(&adapter);
  if (it == node_of_.end()) return std::nullopt;
  const size_t index = it->second;
  // A node that feeds itself is among its own producers, so it is never skipped here.
  const bool no_way_back = nodes_[index].producers == 0 && AcyclicWithout(index);
  Node& node = nodes_[index];
  if (!node.searched) {
    node.searched = true;
    // Counted down once per node, so repeated calls cannot make the unsigned count wrap.
    --unsearched_;
  }
  if (no_way_back) return std::nullopt;
  Search search(*this);
  std::optional<Cycle> cycle = search.Visit(index);
  // Never reset: a known cycle may be reachable even from a node that nothing feeds, so later
  // calls have to search.
  if (cycle) cycle_found_ = true;
  return cycle;
}

}  // namespace tandor
