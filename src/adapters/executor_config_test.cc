/*
 * Checks how the "executor" member of a configuration is read, first through ReadExecutor alone
 * and then through the adapters that carry it. The first three tests are tables of JSON texts with
 * the expected outcome, each walked by one loop that prints the JSON when a check fails. The last
 * one builds whole records through the registry, to show that both adapter types keep the executor
 * they are given and refuse a bad one.
 */
#include "adapters/executor_config.h"

#include <string>

#include "adapters/default_adapter.h"
#include "adapters/executable_adapter.h"
#include "adapters/registry.h"
#include "base/json.h"
#include "testing/base/assert_ok.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace tandor {
namespace {

using ::testing::ElementsAreArray;

// Reads `executor`, the JSON of the member, as adapter "t" would have it.
Result<std::optional<ToolExecutor>> Read(const std::string& executor) {
  // The text is put in as it stands: null becomes JSON null, and a JSON string must bring its own
  // quotes.
  Result<Value> config = ParseJson(R"({"executor": )" + executor + "}");
  EXPECT_OK(config) << executor;
  std::optional<Value> held = config.value();
  std::optional<ToolExecutor> out;
  // An Error is true when it holds a failure; returning it makes the Result a failed one, so the
  // tests can compare its message.
  if (Error e = ReadExecutor(ConfigReader(held, "t"), &out)) return e;
  return out;
}

// The expected requests list just what the JSON gives; the rest stay at their defaults, such as no
// value for cpus and empty text for a partition that is null.
TEST(ExecutorConfigTest, ReadsTheExecutorsOfBothTypes) {
  using Type = ToolExecutor::Type;
  struct Case {
    std::string json;
    std::optional<Type> type;  // none: no executor
    SlurmRequests requests;
  } cases[] = {
      {"null", std::nullopt, {}},
      {R"({"type": "local"})", Type::kLocal, {}},
      {R"({"type": "Local", "cpus": 4})", Type::kLocal, {}},  // requests mean nothing here
      {R"({"type": "slurm"})", Type::kSlurm, {}},
      {R"({"type": "SLURM", "cpus": 4, "memory": "8G", "time": "00:30:00",
           "partition": "batch", "args": ["--account=ci"]})",
       Type::kSlurm,
       {4, "8G", "00:30:00", "batch", {"--account=ci"}}},
      {R"({"type": "slurm", "memory": "512", "time": "1-12", "partition": null})", Type::kSlurm,
       {std::nullopt, "512", "1-12", "", {}}},
  };
  for (const Case& c : cases) {
    Result<std::optional<ToolExecutor>> read = Read(c.json);
    ASSERT_OK(read) << c.json;
    // This has to stop the test on a mismatch, because the optional is dereferenced below whenever
    // the case expects a type.
    ASSERT_EQ(read.value().has_value(), c.type.has_value()) << c.json;
    if (!c.type) continue;
    const ToolExecutor& executor = *read.value();
    EXPECT_EQ(executor.type, *c.type) << c.json;
    // The requests are compared for local executors too: the "cpus": 4 given with "Local" must
    // leave no value behind.
    EXPECT_EQ(executor.slurm.cpus, c.requests.cpus) << c.json;
    EXPECT_EQ(executor.slurm.memory, c.requests.memory) << c.json;
    EXPECT_EQ(executor.slurm.time, c.requests.time) << c.json;
    EXPECT_EQ(executor.slurm.partition, c.requests.partition) << c.json;
    EXPECT_THAT(executor.slurm.args, ElementsAreArray(c.requests.args)) << c.json;
  }
}

// The malformed texts each miss the accepted form by one thing: "8 GB" ends in no known unit
// letter, "G" has no digits, "1:2:3:4" has a field too many and "1-" has nothing after the days.
// An empty partition is refused, although null is accepted in the test above.
TEST(ExecutorConfigTest, RefusesUnknownTypesAndMalformedMembersNamingTheAdapter) {
  // Every message starts by naming the adapter, so the table holds only the part that differs.
  const std::string prefix = "configuration of adapter \"t\": ";
  struct Case {
    std::string json;
    std::string error;
  } cases[] = {
      {R"("slurm")", R"("executor" must be a JSON object)"},
      {R"({})", R"("executor.type" must be "local" or "slurm")"},
      {R"({"type": "kubernetes"})",
       R"("executor.type" must be "local" or "slurm", not "kubernetes")"},
      {R"({"type": 1})", R"("executor.type" must be a string)"},
      {R"({"type": "slurm", "cpus": 0})", R"("executor.cpus" must be a whole number of at least 1)"},
      {R"({"type": "slurm", "cpus": 1.5})",
       R"("executor.cpus" must be a whole number of at least 1)"},
      {R"({"type": "slurm", "cpus": "4"})",
       R"("executor.cpus" must be a whole number of at least 1)"},
      {R"({"type": "slurm", "memory": "8 GB"})",
       R"("executor.memory" must be a size such as "512M" or "8G")"},
      {R"({"type": "slurm", "memory": "G"})",
       R"("executor.memory" must be a size such as "512M" or "8G")"},
      {R"({"type": "slurm", "time": "1:2:3:4"})",
       R"("executor.time" must be a time limit such as "30", "00:30:00" or "1-12:00:00")"},
      {R"({"type": "slurm", "time": "half an hour"})",
       R"("executor.time" must be a time limit such as "30", "00:30:00" or "1-12:00:00")"},
      {R"({"type": "slurm", "time": "1-"})",
       R"("executor.time" must be a time limit such as "30", "00:30:00" or "1-12:00:00")"},
      {R"({"type": "slurm", "partition": ""})",
       R"("executor.partition" must be a partition's name)"},
      {R"({"type": "slurm", "args": "--account=ci"})",
       R"("executor.args" must be a list of strings)"},
  };
  for (const Case& c : cases) {
    Result<std::optional<ToolExecutor>> read = Read(c.json);
    // A reading that succeeded has no error to compare, so the test stops here instead of going on
    // to error().
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error().message(), prefix + c.error) << c.json;
  }
}

// Members that mean nothing for the type, misspelt or not, are named with
// their path among the configuration's unknown members.
TEST(ExecutorConfigTest, NamesTheMembersItDoesNotRead) {
  struct Case {
    std::string json;
    std::vector<std::string> unknown;
  } cases[] = {
      {R"({"type": "slurm", "cpus": 2, "mem": "1G"})", {"executor.mem"}},
      {R"({"type": "local", "cpus": 2})", {"executor.cpus"}},
      {R"({"type": "slurm", "cpus": 2, "memory": "1G", "time": "5", "partition": "p",
           "args": []})",
       {}},
  };
  for (const Case& c : cases) {
    Result<Value> config = ParseJson(R"({"executor": )" + c.json + R"(, "other": 1})");
    ASSERT_OK(config) << c.json;
    std::optional<Value> held = config.value();
    // The reader is kept in a variable, unlike in Read, because its unknown members are asked for
    // after ReadExecutor has returned.
    ConfigReader reader(held, "t");
    std::optional<ToolExecutor> out;
    ASSERT_FALSE(ReadExecutor(reader, &out)) << c.json;
    std::vector<std::string> unknown = {"other"};  // not asked for by anyone here
    unknown.insert(unknown.end(), c.unknown.begin(), c.unknown.end());
    // The order counts: the outer reader's own "other" comes first, then the names ReadExecutor
    // added. "executor" is not listed, since ReadExecutor asked for it; in the last case
    // everything inside it was read too, which leaves "other" alone.
    EXPECT_THAT(reader.UnknownMembers(), ElementsAreArray(unknown)) << c.json;
  }
}

// Both adapter types that run a tool read it, and an error keeps the
// record from becoming an adapter.
TEST(ExecutorConfigTest, ExecutableAndDefaultAdaptersCarryIt) {
  // Goes the way of a real record, from JSON through AdapterConfig to the registry, which chooses
  // the adapter by its type.
  auto make = [](const std::string& type, const std::string& config) {
    Result<std::shared_ptr<AdapterConfig>> record = AdapterConfig::FromJson(
        ParseJson(R"({"name": "t", "type": ")" + type + R"(", "config": )" + config + "}")
            .value());
    EXPECT_OK(record);
    return AdapterFromConfig(record.value());
  };
  const std::string slurm = R"("executor": {"type": "slurm", "cpus": 2})";
  Result<std::shared_ptr<Adapter>> exe = make("json", R"({"command": ["x"], )" + slurm + "}");
  ASSERT_OK(exe);
  // A cast of a reference throws when the adapter is of another class, so a wrong type cannot pass
  // unnoticed. `values` refers into the adapter, which `exe` keeps alive.
  const auto& values = dynamic_cast<ConfiguredExecutableAdapter&>(*exe.value()).values();
  ASSERT_TRUE(values.Executor.has_value());
  EXPECT_EQ(values.Executor->slurm.cpus, 2);

  Result<std::shared_ptr<Adapter>> fallback =
      make("default", R"({"target": "a.b", "command": ["x"], )" + slurm + "}");
  ASSERT_OK(fallback);
  const auto& config = dynamic_cast<DefaultAdapter&>(*fallback.value()).config_values();
  ASSERT_TRUE(config.Executor.has_value());
  EXPECT_EQ(config.Executor->type, ToolExecutor::Type::kSlurm);

  // One configuration serves both types: the json adapter does not read "target" and merely counts
  // it as unknown, so the refusal comes from the type "ssh".
  for (std::string type : {"json", "default"}) {
    Result<std::shared_ptr<Adapter>> refused =
        make(type, R"({"target": "a.b", "command": ["x"], "executor": {"type": "ssh"}})");
    ASSERT_FALSE(refused.ok()) << type;
    EXPECT_THAT(refused.error().message(), ::testing::HasSubstr("adapter \"t\"")) << type;
  }
}

}  // namespace
}  // namespace tandor
