/*
 * Maps each named status change to the statuses it may start from and the one it ends in, then has
 * the adapter's record test and replace its status in a single call.
 */
#include "manager/status_change.h"

#include <span>
#include <string_view>

namespace tandor {
namespace {

constexpr std::string_view kLoadedOrSkipped[] = {kStatusLoaded, kStatusSkipped};
constexpr std::string_view kQueuedOnly[] = {kStatusQueued};
constexpr std::string_view kWaitingOnly[] = {kStatusWaiting};

// The span refers to the arrays above, which live as long as the program, so a Step can be
// returned by value; a list local to StepOf would dangle.
struct Step {
  // Empty: the step applies whatever the status.
  std::span<const std::string_view> from;
  std::string_view to;
};

Step StepOf(StatusChange change) {
  switch (change) {
    case StatusChange::kLoad: return {{}, kStatusLoaded};
    case StatusChange::kQueue: return {kLoadedOrSkipped, kStatusQueued};
    case StatusChange::kQueueDefault: return {{}, kStatusQueued};
    case StatusChange::kUnqueue: return {kQueuedOnly, kStatusLoaded};
    case StatusChange::kKill: return {{}, kStatusKilled};
    case StatusChange::kFailCycle: return {{}, kStatusFailed};
    case StatusChange::kStart: return {{}, kStatusRunning};
    case StatusChange::kWait: return {{}, kStatusWaiting};
    case StatusChange::kResume: return {kWaitingOnly, kStatusRunning};
    case StatusChange::kSkip: return {{}, kStatusSkipped};
    case StatusChange::kFinish: return {{}, kStatusDone};
    case StatusChange::kFail: return {{}, kStatusFailed};
  }
  return {{}, kStatusFailed};  // not reached: every change is listed above
}

}  // namespace

bool ChangeStatus(Adapter& adapter, StatusChange change) {
  Step step = StepOf(change);
  // Reading the status first and setting it afterwards would let a kill from the loop slip in
  // between and be overwritten.
  return adapter.AsAdapterConfig()->ReplaceStatus(step.from, step.to);
}

}  // namespace tandor
