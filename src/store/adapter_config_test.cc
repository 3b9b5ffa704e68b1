/*
 * Tests reading, writing and sharing of adapter records. Most cases parse a JSON text into a
 * record and compare its getters or its written form with exact strings, so member order and
 * number spelling are checked too. The last case runs several threads on one record to exercise
 * the lock around the status.
 */
#include "store/adapter_config.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/format.h"
#include "testing/base/assert_ok.h"

namespace tandor {
namespace {

// Returns null when the record is refused, so callers assert on the pointer before using it. The
// checks here are EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::shared_ptr<AdapterConfig> Read(std::string_view text) {
  Result<Value> json = ParseJson(text);
  EXPECT_OK(json);
  Result<std::shared_ptr<AdapterConfig>> config = AdapterConfig::FromJson(json.value());
  EXPECT_OK(config);
  return config.ok() ? config.value() : nullptr;
}

std::string Written(const AdapterConfig& config, int indent = 0) {
  JsonWriter writer(indent);
  config.WriteJson(writer);
  EXPECT_OK(writer.error());
  return writer.str();
}

TEST(AdapterConfigTest, StringForm) {
  AdapterConfig config("build", "json", "compile", "done");
  EXPECT_EQ(config.String(), R"(["build" "json" "done"])");
  config.SetStatus("failed");
  EXPECT_EQ(config.GetStatus(), "failed");
  EXPECT_EQ(config.String(), R"(["build" "json" "failed"])");
}

TEST(AdapterConfigTest, ReadsLenientlyAndKeepsConfigAsRead) {
  // The big number is 2^53 + 1, which a double cannot hold, and 1.50 would lose its zero if
  // reformatted: both show that number literals survive unchanged. The unknown "extra" is accepted
  // but not written back.
  auto config = Read(R"({"NAME": "x", "Name": "build", "type": "json", "Stage": null,
      "extra": [1], "model": {"app.port": {"type": "int", "isSensitive": true}},
      "config": {"command": ["make", "-j2"], "z": 1.50, "a": null, "big": 9007199254740993}})");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->GetName(), "build");  // the exact key wins over other case
  EXPECT_EQ(config->GetType(), "json");
  EXPECT_EQ(config->GetStage(), "");
  EXPECT_EQ(config->GetStatus(), "");
  EXPECT_EQ(config->GetModel().at("app.port"), (Schema{"", "int", true}));
  EXPECT_EQ(Written(*config),
            R"({"name":"build","type":"json","stage":"","status":"",)"
            R"("model":{"app.port":{"type":"int","isSensitive":true}},)"
            R"("config":{"command":["make","-j2"],"z":1.50,"a":null,"big":9007199254740993}})");
}

TEST(AdapterConfigTest, WritesOptionalMembersOnlyWhenPresent) {
  auto bare = Read(R"({"name": "n"})");
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(bare->GetConfig().has_value());
  EXPECT_EQ(Written(*bare), R"({"name":"n","type":"","stage":"","status":""})");

  // A null config is still present and is written back as null, whereas a null model reads as an
  // empty map and is left out.
  auto null_config = Read(R"({"config": null, "model": null})");
  ASSERT_NE(null_config, nullptr);
  EXPECT_TRUE(null_config->GetModel().empty());
  EXPECT_EQ(Written(*null_config), R"({"name":"","type":"","stage":"","status":"","config":null})");

  auto text_config = Read(R"({"config": "x<y"})");
  ASSERT_NE(text_config, nullptr);
  EXPECT_EQ(Written(*text_config, 2), R"({
  "name": "",
  "type": "",
  "stage": "",
  "status": "",
  "config": "x\u003cy"
})");
}

// A record read back claims no run in progress: an adapter restored as busy
// would keep the deadlock check from answering. "queued" asks for a run.
TEST(AdapterConfigTest, StaleInProgressStatusReadsAsFailed) {
  // "Running" stays as it is because the in-progress statuses are compared with exact case, unlike
  // member names.
  const std::pair<const char*, const char*> cases[] = {
      {"queued", "queued"}, {"running", "failed"}, {"waiting", "failed"},
      {"initializing", "failed"}, {"loaded", "loaded"}, {"done", "done"},
      {"skipped", "skipped"}, {"killed", "killed"}, {"Running", "Running"}, {"", ""}};
  for (const auto& [status, read] : cases) {
    auto config = Read(Format(R"({"name": "x", "type": "json", "status": %q})", status));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->GetStatus(), read) << status;
  }
}

TEST(AdapterConfigTest, RefusesMalformedRecords) {
  // Covers a record that is no object, text members of another type, a null schema entry and a
  // model that is an array. A model that is itself null is valid, as tested above.
  for (const char* text : {R"([])", R"({"name": 5})", R"({"status": true})",
                           R"({"model": {"a.b": null}})", R"({"model": []})"}) {
    Result<Value> json = ParseJson(text);
    ASSERT_OK(json);
    EXPECT_FALSE(AdapterConfig::FromJson(json.value()).ok()) << text;
  }
  // The message has to name the resource, so that the bad entry can be found in a large model.
  Result<Value> json = ParseJson(R"({"model": {"a.b": null}})");
  EXPECT_EQ(AdapterConfig::FromJson(json.value()).error().message(),
            "the schema entry for resource \"a.b\" is null");
}

TEST(AdapterConfigTest, StatusIsSafeToShareBetweenTasks) {
  auto config = std::make_shared<AdapterConfig>("build", "json");
  std::vector<std::thread> tasks;
  for (const char* status : {"running", "waiting", "done"}) {
    // Each thread holds its own shared_ptr to the one record and mixes status writes with String
    // and WriteJson, which both read the status under the lock.
    tasks.emplace_back([config, status] {
      for (int i = 0; i < 1000; ++i) {
        config->SetStatus(status);
        EXPECT_FALSE(config->String().empty());
        JsonWriter writer;
        config->WriteJson(writer);
      }
    });
  }
  // All threads must be joined before the final read, or a status could still change after it.
  for (std::thread& t : tasks) t.join();
  // Which thread writes last is not fixed, so any of the three statuses is right, but a mixed or
  // empty one is not.
  const std::string final_status = config->GetStatus();
  EXPECT_TRUE(final_status == "running" || final_status == "waiting" || final_status == "done");
}

}  // namespace
}  // namespace tandor
