/*
 * Checks ChangeStatus against a table of starting status, step, expected return value and
 * resulting status. A fresh fake adapter is made for each row, so no status carries over from one
 * row to the next.
 */
#include "manager/status_change.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/manager/fake_adapter.h"

namespace tandor {
namespace {

using test_support::MakeFakeAdapter;

// The steps that depend on the status they find; every other step applies
// whatever it finds.
TEST(StatusChangeTest, GuardedStepsApplyOnlyFromTheirStatuses) {
  struct Case {
    std::string_view before;
    StatusChange change;
    bool applied;
    std::string_view after;
  };
  // A refused step must leave the status as it was, so rows with false repeat `before` in `after`.
  // A killed adapter resists kResume, yet kWait and kFail still move it.
  const Case cases[] = {
      {kStatusLoaded, StatusChange::kQueue, true, kStatusQueued},
      {kStatusSkipped, StatusChange::kQueue, true, kStatusQueued},
      {kStatusDone, StatusChange::kQueue, false, kStatusDone},
      {kStatusFailed, StatusChange::kQueue, false, kStatusFailed},
      {kStatusQueued, StatusChange::kQueue, false, kStatusQueued},
      {kStatusWaiting, StatusChange::kResume, true, kStatusRunning},
      {kStatusKilled, StatusChange::kResume, false, kStatusKilled},
      {kStatusQueued, StatusChange::kUnqueue, true, kStatusLoaded},
      {kStatusRunning, StatusChange::kUnqueue, false, kStatusRunning},
      {kStatusDone, StatusChange::kQueueDefault, true, kStatusQueued},
      {kStatusKilled, StatusChange::kWait, true, kStatusWaiting},
      {kStatusKilled, StatusChange::kFail, true, kStatusFailed},
      {"", StatusChange::kLoad, true, kStatusLoaded},
  };
  for (const Case& c : cases) {
    auto adapter = MakeFakeAdapter("a", {}, {});
    adapter->SetStatus(std::string(c.before));
    // A scoped enum has no stream output, hence the cast: a failing kResume row prints 8, its
    // position counted from kLoad as 0.
    EXPECT_EQ(ChangeStatus(*adapter, c.change), c.applied) << c.before << " " << int(c.change);
    EXPECT_EQ(adapter->GetStatus(), c.after) << c.before << " " << int(c.change);
  }
}

}  // namespace
}  // namespace tandor
