#ifndef TANDOR_MANAGER_WAIT_MAP_H_
#define TANDOR_MANAGER_WAIT_MAP_H_

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "manager/adapter.h"
#include "manager/requests.h"

namespace tandor {

// The loop's bookkeeping for one resource, kept under its folded name.
struct ResourceStatus {
  explicit ResourceStatus(std::string key) : key(std::move(key)) {}

  // Set through the loop, or read from the store when a get was answered.
  // While false, gets wait.
  bool is_set = false;
  // The name, not folded, given to the operation that created the status;
  // used to read the store.
  std::string key;
  // Recorded by the deadlock check and returned to every later get; cleared
  // by a successful set.
  Error err;
  // Adapters that declared exactly this name among their produced ones.
  std::vector<std::shared_ptr<Adapter>> producers;
};

// The reads that wait (gets, and loads at one of their gets), per resource
// status, in arrival order. Statuses are visited in the order their first
// waiting read arrived.
class WaitMap {
 public:
  void Add(ResourceStatus* status, ParkedRead read);
  // Removes and returns the status's waiting reads (empty when none).
  std::vector<ParkedRead> Pop(ResourceStatus* status);
  // Removes and returns every waiting read.
  std::vector<ParkedRead> PopAll();

  bool empty() const { return entries_.empty(); }
  // The statuses that have waiting reads.
  std::vector<ResourceStatus*> Statuses() const;
  // The adapters that have a read waiting here.
  std::unordered_set<const Adapter*> ParkedAdapters() const;

 private:
  struct Entry {
    ResourceStatus* status;
    std::vector<ParkedRead> reads;
  };
  std::vector<Entry> entries_;
};

}  // namespace tandor

#endif  // TANDOR_MANAGER_WAIT_MAP_H_
