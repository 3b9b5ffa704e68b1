/*
 * Parks reads in a vector with one entry per status, found by comparing pointers. Add creates an
 * entry together with its first read, and Pop erases it whole, so no entry stays without reads. A
 * status that waits again after a Pop goes to the end.
 */
#include "manager/wait_map.h"

#include <algorithm>
#include <utility>

namespace tandor {

void WaitMap::Add(ResourceStatus* status, ParkedRead read) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [status](const Entry& e) { return e.status == status; });
  if (it == entries_.end()) {
    entries_.push_back(Entry{status, {}});
    // push_back may have moved the vector's storage, so the iterator is taken anew.
    it = entries_.end() - 1;
  }
  it->reads.push_back(std::move(read));
}

std::vector<ParkedRead> WaitMap::Pop(ResourceStatus* status) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [status](const Entry& e) { return e.status == status; });
  if (it == entries_.end()) return {};
  std::vector<ParkedRead> reads = std::move(it->reads);
  entries_.erase(it);
  return reads;
}

// Reads come out grouped by status: arrivals A1, B1, A2 return as A1, A2, B1.
std::vector<ParkedRead> WaitMap::PopAll() {
  std::vector<ParkedRead> all;
  for (Entry& entry : entries_) {
    for (ParkedRead& read : entry.reads) all.push_back(std::move(read));
  }
  entries_.clear();
  return all;
}

std::vector<ResourceStatus*> WaitMap::Statuses() const {
  std::vector<ResourceStatus*> statuses;
  statuses.reserve(entries_.size());
  for (const Entry& entry : entries_) statuses.push_back(entry.status);
  return statuses;
}

std::unordered_set<const Adapter*> WaitMap::ParkedAdapters() const {
  std::unordered_set<const Adapter*> parked;
  for (const Entry& entry : entries_) {
    for (const ParkedRead& read : entry.reads) {
      const Adapter* adapter =
          std::visit([](const auto& r) { return r.adapter.get(); }, read);
      // Reads with a null adapter are skipped; an adapter with several reads appears once.
      if (adapter != nullptr) parked.insert(adapter);
    }
  }
  return parked;
}

}  // namespace tandor
