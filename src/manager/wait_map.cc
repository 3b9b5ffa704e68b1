/*
 * Keeps waiting gets grouped by status in a vector, searched linearly by status pointer. Add
 * creates an entry together with its first get, and Pop and PopAll remove entries whole. No entry
 * therefore stays behind without gets, and Statuses can list them unfiltered.
 */
#include "manager/wait_map.h"

#include <algorithm>
#include <utility>

namespace tandor {

void WaitMap::Add(ResourceStatus* status, GetRequest request) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [status](const Entry& e) { return e.status == status; });
  if (it == entries_.end()) {
    entries_.push_back(Entry{status, {}});
    // Taken again because push_back may have moved the entries and made the old iterator invalid.
    it = entries_.end() - 1;
  }
  it->gets.push_back(std::move(request));
}

std::vector<GetRequest> WaitMap::Pop(ResourceStatus* status) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [status](const Entry& e) { return e.status == status; });
  if (it == entries_.end()) return {};
  std::vector<GetRequest> gets = std::move(it->gets);
  entries_.erase(it);
  return gets;
}

// Grouped by status, not by overall arrival: gets 1 and 3 on A and 2 on B come out as 1, 3, 2.
std::vector<GetRequest> WaitMap::PopAll() {
  std::vector<GetRequest> all;
  for (Entry& entry : entries_) {
    for (GetRequest& get : entry.gets) all.push_back(std::move(get));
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
    for (const GetRequest& get : entry.gets) {
      // A get without an adapter is skipped, so the set never holds null.
      if (get.adapter) parked.insert(get.adapter.get());
    }
  }
  return parked;
}

}  // namespace tandor
