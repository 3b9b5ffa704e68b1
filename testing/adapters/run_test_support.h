#ifndef TANDOR_TESTING_ADAPTERS_RUN_TEST_SUPPORT_H_
#define TANDOR_TESTING_ADAPTERS_RUN_TEST_SUPPORT_H_

// A small run for tests of adapters and stage execution: a manager with its
// own recorder and runtime and a temporary working folder (never the
// process's current directory), adapters made from JSON records as an
// adapter file would bring them. Header-only, used by test
// binaries only.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "adapters/registry.h"
#include "testing/base/tool_files.h"
#include "audit/event_recorder.h"
#include "base/json.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "gtest/gtest.h"
#include "manager/adapter.h"
#include "manager/state.h"
#include "manager/tandor_manager.h"
#include "process/runtime.h"
#include "store/adapter_config.h"
#include "store/schema.h"

namespace tandor::test_support {

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_shared<SimpleEventRecorder>();
    ManagerOptions options;
    options.tick_period = std::chrono::milliseconds(100);
    options.working_dir = dir_.path();
    options.recorder = recorder_;
    options.runtime = &runtime_;
    Result<std::shared_ptr<TandorManager>> manager = TandorManager::NewTandorManager(options);
    ASSERT_OK(manager);
    manager_ = manager.value();
    manager_->SetStages({"build"});
  }

  void TearDown() override { manager_.reset(); }

  // Adds schema entries, e.g. {{"project.name", "string"}}.
  void AddSchema(const std::vector<std::pair<std::string, std::string>>& entries) {
    SchemaMap schema;
    for (const auto& [name, type] : entries) schema[name] = Schema{"", type, false};
    ASSERT_OK(manager_->ExtendState(schema));
  }

  void SetValue(const std::string& key, Value value) {
    ASSERT_OK(manager_->Set("test", key, std::move(value)));
  }

  // An executable script `name` in the test's folder running `body` there
  // (files it names without a folder land beside it), with `$last` set to
  // its last argument (the data exchange file's path, for a tool).
  std::string Script(const std::string& name, const std::string& body) {
    return WriteScript(dir_.Path(name),
                       "cd '" + dir_.path() + "' || exit 99\nfor last; do :; done\n" + body);
  }

  Result<Value> StoredValue(const std::string& key) {
    return manager_->WithStore([&](Storage& store) { return store.Get(key); });
  }

  // An adapter made from a JSON record, as a loader makes it: "loaded".
  std::shared_ptr<Adapter> MakeAdapter(const std::string& record_json) {
    Result<Value> json = ParseJson(record_json);
    EXPECT_OK(json);
    Result<std::shared_ptr<AdapterConfig>> record = AdapterConfig::FromJson(json.value());
    EXPECT_OK(record);
    Result<std::shared_ptr<Adapter>> adapter = AdapterFromConfig(record.value());
    EXPECT_OK(adapter);
    if (!adapter.ok()) return nullptr;
    adapter.value()->SetStatus(std::string(kStatusLoaded));
    return adapter.value();
  }

  // Offers `adapter` to the run; it must be accepted.
  std::shared_ptr<Adapter> Add(std::shared_ptr<Adapter> adapter) {
    AddAdapterResult added = manager_->AddAdapter(adapter);
    EXPECT_TRUE(added.accepted);
    EXPECT_OK(added.error);
    return adapter;
  }

  // A tool adapter of stage "build" running `command`, with `extra` config
  // members (e.g. R"("require": ["a.b"])").
  std::shared_ptr<Adapter> AddTool(const std::string& name, const std::vector<std::string>& command,
                                   const std::string& extra = "") {
    std::string cmd;
    for (const std::string& part : command) cmd += (cmd.empty() ? "" : ",") + Quoted(part);
    std::string config = "\"command\": [" + cmd + "]" + (extra.empty() ? "" : ", " + extra);
    return Add(MakeAdapter(R"({"name": )" + Quoted(name) +
                           R"(, "type": "json", "stage": "build", "config": {)" + config + "}}"));
  }

  // Runs the adapter's Execute in this thread, as the stage executor would.
  Error RunDirectly(const std::shared_ptr<Adapter>& adapter) {
    std::unique_ptr<State> state =
        manager_->NewAdapterProxy(adapter);
    adapter->SetStatus(std::string(kStatusRunning));
    return adapter->Execute(*state);
  }

  // Stops the recorder and returns every event recorded.
  std::vector<AuditEvent> AllEvents() {
    std::shared_ptr<EventStream> stream = recorder_->Listen();
    recorder_->Reset();
    std::vector<AuditEvent> events;
    while (std::optional<AuditEvent> event = stream->Next()) events.push_back(*event);
    return events;
  }

  // The messages of the events of `reporter` at `level`, in order.
  std::vector<std::string> Messages(const std::vector<AuditEvent>& events,
                                    const std::string& reporter, const std::string& level) {
    std::vector<std::string> out;
    for (const AuditEvent& e : events) {
      if (e.Reporter == reporter && e.Level == level) out.push_back(e.Message);
    }
    return out;
  }

  static std::string Quoted(const std::string& text) { return QuoteJsonString(text); }

  Runtime runtime_;  // outlives the manager
  TempDir dir_;
  std::shared_ptr<SimpleEventRecorder> recorder_;
  std::shared_ptr<TandorManager> manager_;
};

}  // namespace tandor::test_support

#endif  // TANDOR_TESTING_ADAPTERS_RUN_TEST_SUPPORT_H_
