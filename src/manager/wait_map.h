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

// The gets that wait, per resource status, in arrival order. Statuses are
// visited in the order their first waiting get arrived.
class WaitMap {
 public:
  void Add(ResourceStatus* status, GetRequest request);
  // Removes and returns the status's waiting gets (empty when none).
  std::vector<GetRequest> Pop(ResourceStatus* status);
  // Removes and returns every waiting get.
  std::vector<GetRequest> PopAll();

  bool empty() const { return entries_.empty(); }
  // The statuses that have waiting gets.
  std::vector<ResourceStatus*> Statuses() const;
  // The adapters that have a get waiting here.
  std::unordered_set<const Adapter*> ParkedAdapters() const;

 private:
  struct Entry {
    ResourceStatus* status;
    std::vector<GetRequest> gets;
  };
  std::vector<Entry> entries_;
};

}  // namespace tandor

#endif  // TANDOR_MANAGER_WAIT_MAP_H_
