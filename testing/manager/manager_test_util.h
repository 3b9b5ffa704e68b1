#ifndef TANDOR_TESTING_MANAGER_MANAGER_TEST_UTIL_H_
#define TANDOR_TESTING_MANAGER_MANAGER_TEST_UTIL_H_

// Test support for the manager: a fixture that builds a manager in a scratch
// folder with its own recorder, for tests that drive FakeAdapters through it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "audit/event_recorder.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "manager/adapter.h"
#include "manager/tandor_manager.h"
#include "testing/manager/fake_adapter.h"

namespace tandor {

// "<EventType>|<Reporter>|<Level>|<Message>", for comparing events.
inline std::string Describe(const AuditEvent& e) {
  return e.EventType + "|" + e.Reporter + "|" + e.Level + "|" + e.Message;
}

class ManagerTest : public ::testing::Test {
 protected:
  // No tick unless a test asks for one: the deadlock check then runs only on
  // parked gets and finish notices, which the tests control.
  static constexpr std::chrono::milliseconds kNoTick{std::chrono::hours(1)};

  void SetUp() override { StartManager(kNoTick); }

  void StartManager(std::chrono::milliseconds tick) {
    recorder_ = std::make_shared<SimpleEventRecorder>();
    Result<std::shared_ptr<TandorManager>> made =
        TandorManager::NewTandorManager(ManagerOptions{tick, dir_.path(), recorder_});
    ASSERT_OK(made);
    manager_ = made.value();
    manager_->SetStages({"build"});
    Error err = manager_->ExtendState(SchemaMap{
        {"a.b", Schema{"", "string", false}},
        {"a.secret", Schema{"", "string", true}},
        {"c.x", Schema{"", "string", false}},
        {"c.y", Schema{"", "string", false}},
        {"x.y", Schema{"", "string", false}},
        {"z.z", Schema{"", "string", false}},
        {"n.count", Schema{"", "int", false}},
        {"l.items", Schema{"", "[]string", false}},
    });
    ASSERT_OK(err);
  }

  // Adds `adapter` through AddAdapter and then gives it `status`.
  std::shared_ptr<test_support::FakeAdapter> Accept(
      std::shared_ptr<test_support::FakeAdapter> adapter,
      std::string_view status = kStatusRunning) {
    AddAdapterResult added = manager_->AddAdapter(adapter);
    EXPECT_TRUE(added.accepted);
    EXPECT_OK(added.error);
    adapter->SetStatus(std::string(status));
    return adapter;
  }

  // Every event recorded so far, described. Stops the recorder: call last.
  std::vector<std::string> Events() {
    std::shared_ptr<EventStream> stream = recorder_->Listen();
    recorder_->Reset();
    std::vector<std::string> events;
    while (std::optional<AuditEvent> e = stream->Next()) events.push_back(Describe(*e));
    return events;
  }

  // One round trip through the loop: everything sent before has been handled.
  void Sync() { manager_->Fields(); }

  test_support::TempDir dir_;
  std::shared_ptr<SimpleEventRecorder> recorder_;
  std::shared_ptr<TandorManager> manager_;
};

// True when the future's answer has arrived.
template <typename T>
bool Ready(const std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace tandor

#endif  // TANDOR_TESTING_MANAGER_MANAGER_TEST_UTIL_H_
