// The manager loop's requests about the store and what it keeps of each
// adapter: a caller's function on the store, the loop's notices, the state
// file. Everything here runs in the loop thread.

#include <utility>

#include "manager/manager_loop.h"
#include "store/state_file.h"

namespace tandor {

void ManagerLoop::HandleStore(StoreRequest& request) {
  request.function(store_);
  request.out.set_value();
}

void ManagerLoop::HandleNotice(NoticeRequest& request) {
  auto it = cycle_failures_.find(request.adapter);
  request.out.set_value(it == cycle_failures_.end() ? Error() : it->second);
}

void ManagerLoop::HandleStateFile(StateFileRequest& request) {
  // The state file owns its store by value: lend it the loop's for the
  // write. The store's records stay where they are (moving a Storage keeps
  // them).
  StateFile state{std::move(store_), {}};
  for (const std::shared_ptr<Adapter>& adapter : adapters_) {
    state.adapters.push_back(adapter->AsAdapterConfig());
  }
  Error err = state.ToFile(*request.temporary, request.path);
  store_ = std::move(state.data);
  request.out.set_value(std::move(err));
}

}  // namespace tandor
