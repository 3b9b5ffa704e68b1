// The manager loop's requests about adapters: add and run (accept or register
// as a default adapter), stage enabling and listener registration. Everything
// here runs in the loop thread.

#include <map>
#include <utility>
#include <vector>

#include "audit/audit_event.h"
#include "base/format.h"
#include "base/names.h"
#include "manager/manager_errors.h"
#include "manager/manager_loop.h"
#include "manager/status_change.h"

namespace tandor {

void ManagerLoop::HandleRun(RunRequest& request) {
  std::vector<Error> errors;
  for (const std::shared_ptr<Adapter>& adapter : request.adapters) {
    errors.push_back(Join(adapter, request.parent));
  }
  request.out.set_value(std::move(errors));
}

void ManagerLoop::HandleAdd(AddRequest& request) {
  std::vector<AddAdapterResult> results;
  for (const std::shared_ptr<Adapter>& adapter : request.adapters) {
    results.push_back(Offer(adapter));
    if (!results.back().accepted || results.back().error) break;
  }
  request.out.set_value(std::move(results));
}

// Within one step of the loop, so that two offers of one name never both pass.
AddAdapterResult ManagerLoop::Offer(const std::shared_ptr<Adapter>& adapter) {
  if (adapter_names_.count(adapter->GetName()) > 0) return AddAdapterResult{false, {}};
  if (Error err = store_.ValidateAndInitializeSchema(adapter->GetModel())) {
    return AddAdapterResult{false, ModelConfigProcessingError(adapter->GetName(), err)};
  }
  return AddAdapterResult{true, Join(adapter, nullptr)};
}

Error ManagerLoop::Join(const std::shared_ptr<Adapter>& adapter,
                        const std::shared_ptr<Adapter>& parent) {
  if (IsDefaultAdapter(*adapter)) {
    RegisterDefaultAdapter(adapter);
    return Error();
  }
  processRunReq(adapter, parent);
  return CheckForCycles(adapter);
}

// A default adapter becomes the fallback producer of each of its resources
// that has no value yet. It is kept under the folded name, so that it is found
// for a get of the resource however the name is spelled.
void ManagerLoop::RegisterDefaultAdapter(const std::shared_ptr<Adapter>& adapter) {
  for (const std::string& name : adapter->Produces()) {
    if (store_.Get(name).ok()) continue;
    std::string folded = FoldName(name);
    if (default_adapters_.count(folded) > 0) {
      Log(kLevelWarning,
          Format("A default adapter already exists for the resource %q, overwriting it", name));
    }
    default_adapters_[folded] = adapter;
  }
}

void ManagerLoop::processRunReq(const std::shared_ptr<Adapter>& adapter,
                                  const std::shared_ptr<Adapter>& parent) {
  // A "queued" adapter (restored so from a state file) runs whatever its
  // stage, so it produces in this run. Read before the hand-over: from then
  // on the executor changes the status.
  const bool produces = ContainsInStringSlice(stages_, adapter->GetStage()) ||
                        adapter->GetStatus() == kStatusQueued;
  AppendAdapter(adapter);
  DeliverToListeners(adapter);
  Accept(adapter, parent, produces);
}

void ManagerLoop::AppendAdapter(const std::shared_ptr<Adapter>& adapter) {
  adapters_.push_back(adapter);
  adapter_names_.insert(adapter->GetName());
}

// The steps of accepting that follow the hand-over to the listeners.
void ManagerLoop::Accept(const std::shared_ptr<Adapter>& adapter,
                           const std::shared_ptr<Adapter>& parent, bool produces) {
  graph_.Add(adapter);
  recorder_->Record(WithDetail(
      NewAdapterAddedEvent(parent ? std::string_view(parent->GetName()) : kTandorReporter,
                           adapter->GetName()),
      DeclaredDetail(*adapter)));
  if (produces) updateProducers(adapter);
}

// Listeners that have ended are closed streams: pushing to them fails at once,
// so the loop never waits for a listener and never fails on one.
bool ManagerLoop::DeliverToListeners(const std::shared_ptr<Adapter>& adapter) {
  bool delivered = false;
  for (const std::shared_ptr<AdapterStream>& listener : adapter_listeners_) {
    if (listener->Push(adapter)) delivered = true;
  }
  return delivered;
}

void ManagerLoop::HandleEnable(EnableRequest& request) {
  std::map<std::string, int> adapters_of_stage;
  for (const std::shared_ptr<Adapter>& adapter : adapters_) ++adapters_of_stage[adapter->GetStage()];
  for (const std::string& stage : request.stages) {
    if (adapters_of_stage.count(stage) == 0) {
      Log(kLevelWarning, Format("no adapters queued for stage %v", stage));
    }
  }
  bool adapter_ready = false;
  for (const std::shared_ptr<Adapter>& adapter : adapters_) {
    bool requested = Contains(request.stages, ToLowerText(adapter->GetStage()));
    if (requested && ChangeStatus(*adapter, StatusChange::kQueue)) {
      adapter_ready = true;
      continue;
    }
    // An adapter of a requested stage that the cycle check failed is
    // delivered as failed. A restored "queued" adapter does not make a stage
    // run by itself: it runs, whatever its stage, beside one that happens.
    if (requested && adapter->GetStatus() == kStatusFailed &&
        cycle_failures_.count(adapter.get()) > 0) {
      adapter_ready = true;
    }
  }
  if (!adapter_ready) Log(kLevelWarning, "No adapters to run");
  request.out.set_value(adapter_ready);
}

void ManagerLoop::HandleListen(ListenRequest& request) {
  auto listener = std::make_shared<AdapterStream>();
  for (const std::shared_ptr<Adapter>& adapter : adapters_) listener->Push(adapter);
  adapter_listeners_.push_back(listener);
  request.out.set_value(std::move(listener));
}

}  // namespace tandor
