#include "manager/dependency_graph.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "base/names.h"
#include "store/storage.h"

namespace tandor {
namespace {

// FoldName's mapping of each byte, with kNoEquality set for the bytes that
// keep a name from being matched by equality of folded forms exactly like
// MatchesPattern: all but ASCII (whose folding could differ from the Unicode
// lowering) and "*".
constexpr uint16_t kNoEquality = 0x100;
constexpr std::array<uint16_t, 256> kFoldedByte = [] {
  std::array<uint16_t, 256> folded{};
  for (int c = 0; c < 0x100; ++c) folded[c] = c < 0x80 ? c : kNoEquality;
  for (int c = 'A'; c <= 'Z'; ++c) folded[c] = c + ('a' - 'A');
  folded['_'] = '.';
  folded['*'] = kNoEquality;
  return folded;
}();

// Writes FoldName(name) to `out` (name.size() bytes) and tells whether the
// name is matched by equality of folded forms (see kFoldedByte); `out` holds
// nothing of use when not. One pass without a branch per byte: every name a
// run declares comes through here.
bool FoldForEquality(std::string_view name, char* out) {
  uint16_t seen = 0;
  for (char c : name) {
    const uint16_t folded = kFoldedByte[static_cast<unsigned char>(c)];
    seen |= folded;
    *out++ = static_cast<char>(folded);
  }
  return (seen & kNoEquality) == 0;
}

// A list gathered from one entry is sorted and unique already and is left as
// it is.
void SortUnique(std::vector<size_t>* nodes) {
  if (std::adjacent_find(nodes->begin(), nodes->end(), std::greater_equal<size_t>()) ==
      nodes->end()) {
    return;
  }
  std::sort(nodes->begin(), nodes->end());
  nodes->erase(std::unique(nodes->begin(), nodes->end()), nodes->end());
}

}  // namespace

const DependencyGraph::NameIndex::Entry* DependencyGraph::NameIndex::Add(const std::string& name,
                                                                         Side side, size_t node) {
  // Folded on the stack unless the name is long: most names are looked up
  // many times (by each of their consumers), and only the first needs a copy.
  constexpr size_t kOnStack = 128;
  char on_stack[kOnStack];
  std::string long_name;
  char* folded = on_stack;
  if (name.size() > kOnStack) {
    long_name.resize(name.size());
    folded = long_name.data();
  }
  if (!FoldForEquality(name, folded)) {
    others_[side].emplace_back(name, node);
    return nullptr;
  }
  const std::string_view key(folded, name.size());
  auto found = exact_.find(key);
  if (found == exact_.end()) found = exact_.emplace(std::string(key), Entry()).first;
  found->second.nodes[side].push_back(node);
  return &found->second;
}

void DependencyGraph::NameIndex::AppendMatches(const std::string& name, const Entry* entry,
                                               Side side, std::vector<size_t>* out) const {
  auto append = [out](const std::vector<size_t>& nodes) {
    out->insert(out->end(), nodes.begin(), nodes.end());
  };
  if (entry != nullptr) {
    append(entry->nodes[side]);
  } else {
    for (const auto& [folded, other] : exact_) {
      if (!other.nodes[side].empty() && MatchesPattern(folded, name)) append(other.nodes[side]);
    }
  }
  for (const auto& [declared, node] : others_[side]) {
    if (MatchesPattern(declared, name)) out->push_back(node);
  }
}

void DependencyGraph::Add(std::shared_ptr<Adapter> adapter) {
  const size_t index = nodes_.size();
  const std::vector<std::string> produces = adapter->Produces();
  const std::vector<std::string> consumes = adapter->Consumes();
  // Entries stay where they are while the index grows (node-based map).
  std::vector<const NameIndex::Entry*> produced_entries;
  std::vector<const NameIndex::Entry*> consumed_entries;
  produced_entries.reserve(produces.size());
  consumed_entries.reserve(consumes.size());
  for (const std::string& name : produces) {
    produced_entries.push_back(names_.Add(name, NameIndex::kProduced, index));
  }
  for (const std::string& name : consumes) {
    consumed_entries.push_back(names_.Add(name, NameIndex::kConsumed, index));
  }

  Node node;
  node.name = adapter->GetName();
  node.searchable = !produces.empty() && !consumes.empty();
  for (size_t i = 0; i < produces.size(); ++i) {
    names_.AppendMatches(produces[i], produced_entries[i], NameIndex::kConsumed, &node.consumers);
  }
  SortUnique(&node.consumers);
  for (size_t consumer : node.consumers) {
    if (consumer != index) ++nodes_[consumer].producers;
  }

  // Earlier nodes that produce something the new one consumes gain it as
  // their last consumer (indexes only grow, so their lists stay sorted).
  std::vector<size_t> producers;
  for (size_t i = 0; i < consumes.size(); ++i) {
    names_.AppendMatches(consumes[i], consumed_entries[i], NameIndex::kProduced, &producers);
  }
  SortUnique(&producers);
  for (size_t producer : producers) {
    if (producer != index) nodes_[producer].consumers.push_back(index);
  }
  node.producers = producers.size();  // itself included when it feeds itself

  const auto [id, fresh] = name_ids_.emplace(ToLowerText(node.name), name_ids_.size());
  node.name_id = id->second;
  if (fresh) {
    on_chain_.push_back(0);
  } else {
    names_collide_ = true;
  }
  ++unsearched_;
  node_of_[adapter.get()] = index;
  node.adapter = std::move(adapter);
  nodes_.push_back(std::move(node));
}

// One depth-first search with its chain of nodes (ignoring case for the
// membership test, through the nodes' name ids and the graph's on_chain_
// counts, which it leaves all zero) and the nodes already fully searched.
class DependencyGraph::Search {
 public:
  explicit Search(DependencyGraph& graph)
      : graph_(graph), done_(graph.nodes_.size(), false), on_chain_(graph.on_chain_) {}
  ~Search() {
    for (size_t index : chain_) --on_chain_[graph_.nodes_[index].name_id];
  }

  std::optional<Cycle> Visit(size_t index) {
    const Node& node = graph_.nodes_[index];
    if (!node.searchable) return std::nullopt;
    chain_.push_back(index);
    ++on_chain_[node.name_id];
    for (size_t consumer : node.consumers) {
      const Node& other = graph_.nodes_[consumer];
      if (on_chain_[other.name_id] > 0) {
        return Cycle{node.adapter,
                     Error(Format("Found adapter dependency cycle: %s already in %v",
                                  other.name, ChainNames()))};
      }
    }
    for (size_t consumer : node.consumers) {
      if (done_[consumer]) continue;
      if (std::optional<Cycle> cycle = Visit(consumer)) return cycle;
    }
    chain_.pop_back();
    --on_chain_[node.name_id];
    done_[index] = true;
    return std::nullopt;
  }

 private:
  std::vector<std::string> ChainNames() const {
    std::vector<std::string> names;
    for (size_t index : chain_) names.push_back(graph_.nodes_[index].name);
    return names;
  }

  const DependencyGraph& graph_;
  std::vector<bool> done_;
  std::vector<size_t> chain_;
  std::vector<int>& on_chain_;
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
