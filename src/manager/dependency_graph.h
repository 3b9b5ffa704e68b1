#ifndef TANDOR_MANAGER_DEPENDENCY_GRAPH_H_
#define TANDOR_MANAGER_DEPENDENCY_GRAPH_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "manager/adapter.h"

namespace tandor {

// The adapters accepted into the run as the cycle check sees them: an edge
// leads from an adapter to each adapter that consumes something it produces
// (a produced entry matching a consumed entry under MatchesPattern). The edges
// of every node are kept up to date as adapters join, through indexes of the
// produced and consumed names, so the search never rescans pairs of name lists.
// Used by the manager loop only; not thread-safe.
class DependencyGraph {
 public:
  // Adds an accepted adapter (acceptance order). Its Produces and Consumes
  // lists are read once, here.
  void Add(std::shared_ptr<Adapter> adapter);

  struct Cycle {
    // The adapter at whose produced list the cycle closed.
    std::shared_ptr<Adapter> closed_at;
    // "Found adapter dependency cycle: <consumer> already in [<chain>]".
    Error error;
  };

  // Depth-first search from the most recently added node of `adapter`. At each
  // node (one that both produces and consumes something) its consumers are
  // taken in acceptance order: the first whose name is on the chain (ignoring
  // case) closes a cycle; otherwise each consumer is searched in that order.
  // A node fully searched without finding a cycle is not searched again in the
  // same call, which keeps the search linear in the graph's size and reports
  // the very cycle the unpruned search would report first.
  //
  // Most searches need not run at all. While every other node has been
  // searched from since it was added, no search has found a cycle and no two
  // names are equal ignoring case, the graph without this node has no cycle,
  // so any cycle must lead back to this node: none can when nothing produces
  // what it consumes. That answers at once whenever adapters join consumers
  // first, as a run's tools list the adapters they add.
  std::optional<Cycle> FindCycle(const Adapter& adapter);

 private:
  struct Node {
    std::shared_ptr<Adapter> adapter;
    std::string name;
    size_t name_id = 0;  // the same for names equal ignoring case
    bool searchable = false;  // produces and consumes something
    std::vector<size_t> consumers;  // ascending, without repeats
    size_t producers = 0;           // nodes that have this one as a consumer
    bool searched = false;          // FindCycle has started from it
  };

  // Whether the graph without `index` is known to have no cycle (see FindCycle).
  bool AcyclicWithout(size_t index) const;

  // Produced and consumed names -> the nodes declaring them.
  class NameIndex {
   public:
    enum Side { kProduced = 0, kConsumed = 1 };
    // The nodes declaring one name, by side.
    struct Entry {
      std::vector<size_t> nodes[2];
    };
    // Records that `node` declares `name` on `side`. Returns the name's entry
    // when it is matched by equality (see AppendMatches), else null.
    const Entry* Add(const std::string& name, Side side, size_t node);
    // Appends the nodes with an entry on `side` that matches `name`; `entry`
    // is what Add returned for `name`.
    void AppendMatches(const std::string& name, const Entry* entry, Side side,
                       std::vector<size_t>* out) const;

   private:
    // Looks a folded name up as a view, without a string of it.
    struct ViewHash {
      using is_transparent = void;
      size_t operator()(std::string_view name) const {
        return std::hash<std::string_view>()(name);
      }
    };
    // ASCII names without "*", by folded name: matched by equality, so that
    // both sides of a name are found with one look-up of its folded form.
    std::unordered_map<std::string, Entry, ViewHash, std::equal_to<>> exact_;
    // Everything else, by side, matched by MatchesPattern one by one.
    std::vector<std::pair<std::string, size_t>> others_[2];
  };

  class Search;

  std::vector<Node> nodes_;
  NameIndex names_;
  std::unordered_map<const Adapter*, size_t> node_of_;
  size_t unsearched_ = 0;  // nodes with `searched` false
  bool cycle_found_ = false;
  // Lower-cased names -> their name_id.
  std::unordered_map<std::string, size_t> name_ids_;
  bool names_collide_ = false;  // two nodes share a name_id
  // By name id: how many nodes of that name the running search has on its
  // chain; all zero between searches.
  std::vector<int> on_chain_;
};

}  // namespace tandor

#endif  // TANDOR_MANAGER_DEPENDENCY_GRAPH_H_
