// Dependency analysis in the loop thread: producer registration, the cycle
// check when an adapter joins, and the deadlock check that decides waiting
// gets when no adapter can make progress.

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "audit/audit_event.h"
#include "base/format.h"
#include "base/names.h"
#include "manager/manager_loop.h"
#include "manager/status_change.h"

namespace tandor {
namespace {

bool IsActive(const std::string& status) {
  return status == kStatusQueued || status == kStatusRunning ||
         status == kStatusInitializing;
}

void AppendOnce(std::vector<std::shared_ptr<Adapter>>* list,
                const std::shared_ptr<Adapter>& adapter) {
  if (std::find(list->begin(), list->end(), adapter) == list->end()) list->push_back(adapter);
}

}  // namespace

void ManagerLoop::updateProducers(const std::shared_ptr<Adapter>& adapter) {
  for (const std::string& name : adapter->Produces()) {
    std::string folded = FoldName(name);
    if (folded.find('*') == std::string::npos) {
      lookup(folded)->producers.push_back(adapter);
    } else {
      producers_[folded].push_back(adapter);
    }
  }
}

Error ManagerLoop::CheckForCycles(const std::shared_ptr<Adapter>& adapter) {
  std::optional<DependencyGraph::Cycle> cycle = graph_.FindCycle(*adapter);
  if (!cycle) return Error();
  ChangeStatus(*cycle->closed_at, StatusChange::kFailCycle);
  cycle_failures_[cycle->closed_at.get()] = cycle->error;
  return cycle->error;
}

std::vector<std::shared_ptr<Adapter>> ManagerLoop::WaitingProducers(
    const ResourceStatus& status, const std::unordered_set<const Adapter*>& waiting) const {
  std::vector<std::shared_ptr<Adapter>> found;
  for (const std::shared_ptr<Adapter>& producer : status.producers) {
    if (waiting.count(producer.get()) > 0) AppendOnce(&found, producer);
  }
  for (const auto& [pattern, adapters] : producers_) {
    if (!MatchesPattern(pattern, status.key)) continue;
    for (const std::shared_ptr<Adapter>& producer : adapters) {
      if (waiting.count(producer.get()) > 0) AppendOnce(&found, producer);
    }
  }
  return found;
}

// Decides at most one waiting resource per call; when none can be decided
// and the wait can never end by itself, answers the stall.
//
// Adapters change their own statuses while the check runs (an adapter whose
// get was just answered goes from "waiting" to "running"), so every decision
// uses one reading of every status, taken in one pass. Reading a producer
// twice could see it "waiting" in the first look and "running" in the next,
// and answer its consumers with "no value" or a stall while it runs.
//
// The pass starts at the adapter found active by the previous check and
// goes round: that adapter most likely still is active, or else one soon
// after it, and the check ends at the first active adapter. So a check costs
// little while, say, hundreds of consumers park one by one behind a single
// long-running producer, and reads every status only when it may decide.
void ManagerLoop::CheckDeadlock() {
  if (wait_map_.empty()) return;
  std::vector<const Adapter*> waiting_list;
  const size_t count = adapters_.size();
  for (size_t i = 0; i < count; ++i) {
    const size_t index = (active_hint_ + i) % count;
    const Adapter* adapter = adapters_[index].get();
    const std::string status = adapter->GetStatus();
    if (IsActive(status)) {
      active_hint_ = index;
      return;
    }
    if (status == kStatusWaiting) waiting_list.push_back(adapter);
  }
  const std::unordered_set<const Adapter*> waiting(waiting_list.begin(), waiting_list.end());
  for (ResourceStatus* status : wait_map_.Statuses()) {
    if (WaitingProducers(*status, waiting).empty()) {
      Decide(status);
      return;
    }
  }
  AnswerStall(waiting);
}

void ManagerLoop::Decide(ResourceStatus* status) {
  if (status->producers.empty()) {
    auto it = default_adapters_.find(FoldName(status->key));
    if (it != default_adapters_.end() && StartDefaultAdapter(it->second)) {
      default_adapters_.erase(it);
      return;  // the gets wait for the default adapter's set
    }
    status->err = NotInitializedError(status->key);
  }
  GetResponse response = responseForStatus(status);
  AnswerAll(wait_map_.Pop(status), response);
}

// Starting a default adapter only makes sense while a listener (the stage
// executor) will run it. The adapter is queued and handed over first; when no
// open listener takes it, its status is put back and it is not accepted, so
// the read is answered as if there were no default adapter (rather than
// leaving an adapter "queued" that nobody runs, which would keep every later
// check from deciding anything).
bool ManagerLoop::StartDefaultAdapter(const std::shared_ptr<Adapter>& adapter) {
  ChangeStatus(*adapter, StatusChange::kQueueDefault);
  if (!DeliverToListeners(adapter)) {
    ChangeStatus(*adapter, StatusChange::kUnqueue);
    return false;
  }
  AppendAdapter(adapter);
  Accept(adapter, nullptr, /*produces=*/true);
  return true;
}

// Every adapter is blocked or stopped and every waiting resource waits for a
// producer that waits too. When each adapter the check read as "waiting"
// really is parked here (not on its way: between marking itself "waiting" and
// its get reaching the loop, or between its answer and marking itself
// "running"), nothing can end the wait: answer every waiting get with an error
// that names the resources and the adapters, and record it.
void ManagerLoop::AnswerStall(const std::unordered_set<const Adapter*>& waiting) {
  const std::unordered_set<const Adapter*> parked = wait_map_.ParkedAdapters();
  for (const Adapter* adapter : waiting) {
    if (parked.count(adapter) == 0) return;
  }
  std::vector<std::string> resources;
  std::vector<std::string> adapters;
  for (ResourceStatus* status : wait_map_.Statuses()) {
    resources.push_back(status->key);
    for (const std::shared_ptr<Adapter>& producer : WaitingProducers(*status, waiting)) {
      if (std::find(adapters.begin(), adapters.end(), producer->GetName()) == adapters.end()) {
        adapters.push_back(producer->GetName());
      }
    }
  }
  Error stall(Format(
      "no adapter can make progress: resources %v wait for adapters %v, which wait themselves",
      resources, adapters));
  Log(kLevelError, stall.message());
  AnswerAll(wait_map_.PopAll(), stall);
}

}  // namespace tandor
