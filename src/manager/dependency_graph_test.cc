#include "manager/dependency_graph.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/names.h"
#include "testing/manager/manager_test_util.h"

namespace tandor {
namespace {

using test_support::MakeFakeAdapter;
using test_support::FakeAdapter;

// The search as stated, without pruning: it follows every path from the new
// adapter and reports the first cycle it meets.
struct Reference {
  std::vector<std::shared_ptr<FakeAdapter>> adapters;

  std::optional<std::pair<std::string, std::string>> Check(const Adapter& adapter,
                                                           std::vector<std::string> chain) {
    std::vector<std::string> produces = adapter.Produces();
    if (produces.empty() || adapter.Consumes().empty()) return std::nullopt;
    chain.push_back(adapter.GetName());
    std::vector<const Adapter*> dependents;
    for (const auto& other : adapters) {
      bool consumes = false;
      for (const std::string& name : produces) {
        if (MatchesPatternInList(other->Consumes(), name)) {
          consumes = true;
          break;
        }
      }
      if (!consumes) continue;
      if (ContainsInStringSlice(chain, other->GetName())) {
        return std::make_pair(adapter.GetName(),
                              Format("Found adapter dependency cycle: %s already in %v",
                                     other->GetName(), chain));
      }
      dependents.push_back(other.get());
    }
    for (const Adapter* dependent : dependents) {
      if (auto found = Check(*dependent, chain)) return found;
    }
    return std::nullopt;
  }
};

// Some names are one resource spelled two ways ("R_C" and "r.c"), also past
// the length the index folds on the stack.
std::vector<std::string> RandomNames(std::mt19937& random) {
  static const std::vector<std::string> kNames = {
      "r.a", "r.b", "R_C", "r.c", "r.d", "s.a", "r.*", "*.a",
      "r." + std::string(200, 'l'), "R_" + std::string(200, 'L')};
  std::vector<std::string> names;
  int count = std::uniform_int_distribution<int>(0, 2)(random);
  for (int i = 0; i < count; ++i) {
    names.push_back(kNames[std::uniform_int_distribution<size_t>(0, kNames.size() - 1)(random)]);
  }
  return names;
}

// Random small graphs, adapters joining one by one: the pruned, indexed
// search reports exactly the cycle (message and adapter) the plain one does.
// Some adapters join without a search of their own (as a default adapter
// started by the manager does), and some names equal an earlier one but for
// case: both keep the search from taking its shortcut.
TEST(DependencyGraphTest, ReportsTheSameFirstCycleAsTheUnprunedSearch) {
  std::mt19937 random(20240611);
  auto one_in = [&random](int n) { return std::uniform_int_distribution<int>(1, n)(random) == 1; };
  int cycles = 0;
  int closed_elsewhere = 0;
  for (int round = 0; round < 600; ++round) {
    DependencyGraph graph;
    Reference reference;
    for (int i = 0; i < 7; ++i) {
      std::string name = "n" + std::to_string(i);
      if (i > 0 && one_in(8)) name = "N" + std::to_string(std::uniform_int_distribution<int>(0, i - 1)(random));
      auto adapter = MakeFakeAdapter(name, RandomNames(random), RandomNames(random));
      graph.Add(adapter);
      reference.adapters.push_back(adapter);
      if (one_in(8)) continue;
      auto expected = reference.Check(*adapter, {});
      auto actual = graph.FindCycle(*adapter);
      ASSERT_EQ(expected.has_value(), actual.has_value()) << "round " << round << " node " << i;
      if (expected) {
        ++cycles;
        if (expected->first != adapter->GetName()) ++closed_elsewhere;
        EXPECT_EQ(actual->closed_at->GetName(), expected->first);
        EXPECT_EQ(actual->error.message(), expected->second);
      }
    }
  }
  // The rounds do exercise both kinds of report.
  EXPECT_GT(cycles, 50);
  EXPECT_GT(closed_elsewhere, 10);
}

}  // namespace
}  // namespace tandor
