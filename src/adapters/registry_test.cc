/*
 * Drives AdapterFromConfig with records made from JSON text or built in place, and checks which
 * type is chosen, which names and configurations are refused and what the finished adapter
 * reports. The later tests load adapter files from a temporary folder through AdapterHolder and
 * GetExtensionReader. The type registry is one object for the whole process, so a type that one
 * test registers stays known to the tests that run after it in the same process.
 */
#include "adapters/registry.h"

#include <string>

#include "adapters/adapter_holder.h"
#include "adapters/default_adapter.h"
#include "adapters/executable_adapter.h"
#include "base/json.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using test_support::TempDir;

// The text must describe a valid record. ASSERT macros return void and cannot stand in a function
// with a result, so a failed check here prints the text and still goes on to value().
std::shared_ptr<AdapterConfig> Record(const std::string& json) {
  Result<Value> value = ParseJson(json);
  EXPECT_OK(value) << json;
  Result<std::shared_ptr<AdapterConfig>> record = AdapterConfig::FromJson(value.value());
  EXPECT_OK(record) << json;
  return record.value();
}

Result<std::shared_ptr<Adapter>> FromJson(const std::string& json) {
  return AdapterFromConfig(Record(json));
}

TEST(RegistryTest, TypeNamesIgnoreCaseAndKeepTheRecord) {
  struct Case {
    std::string type;
    // Selects a configuration that suits the type, and tells whether the result must be a
    // ConfiguredExecutableAdapter.
    bool executable;
  } cases[] = {{"json", true}, {"Json", true}, {"CONFIGUREDEXECUTABLE", true},
               {"ConfiguredExecutable", true}, {"default", false}, {"Default", false}};
  for (const Case& c : cases) {
    std::string config = c.executable ? R"({"command": ["true"]})" : R"({"target": "a.b"})";
    std::shared_ptr<AdapterConfig> record =
        Record(R"({"name": "x", "type": ")" + c.type + R"(", "config": )" + config + "}");
    // Set before the adapter is made, so that a status reset during creation would show in the
    // last check of the loop.
    record->SetStatus("done");
    Result<std::shared_ptr<Adapter>> adapter = AdapterFromConfig(record);
    ASSERT_OK(adapter) << c.type;
    // The cast gives null for any other class, so the comparison works both ways: "Json" must give
    // this class and "Default" must not.
    EXPECT_EQ(dynamic_cast<ConfiguredExecutableAdapter*>(adapter.value().get()) != nullptr,
              c.executable)
        << c.type;
    // Compares the pointers, not the contents: an adapter holding an equal copy of the record
    // would fail here.
    EXPECT_EQ(adapter.value()->AsAdapterConfig(), record);
    EXPECT_EQ(adapter.value()->GetStatus(), "done");  // never changed
  }
}

TEST(RegistryTest, UnknownTypeIsNamedAsWritten) {
  // The lookup uses the key "shell", but the message must keep the record's own spelling.
  EXPECT_EQ(FromJson(R"({"name": "x", "type": "Shell", "config": {}})").error().message(),
            "cannot find implementation for adapter type 'Shell'");
}

TEST(RegistryTest, LaterRegistrationReplacesAndIgnoresCase) {
  // Both spellings become the key "custom", so the second registration overwrites the first. Each
  // initializer returns an error of its own, and the message tells which one ran without an
  // adapter having to be made.
  RegisterAdapter("Custom", [](std::shared_ptr<AdapterConfig>) -> Result<std::shared_ptr<Adapter>> {
    return Error("first");
  });
  RegisterAdapter("CUSTOM", [](std::shared_ptr<AdapterConfig>) -> Result<std::shared_ptr<Adapter>> {
    return Error("second");
  });
  EXPECT_EQ(FromJson(R"({"name": "x", "type": "custom"})").error().message(), "second");
}

// The name is the folder of the adapter's tool logs below ".tandor".
TEST(RegistryTest, RefusesNamesThatWouldLeaveTheLogFolder) {
  // The explicit length 3 keeps the NUL byte and the "b"; built from the bare literal, the string
  // would end after "a" and be an acceptable name.
  for (const std::string& name :
       std::vector<std::string>{".", "..", "a/b", "../x", "/abs", std::string("a\0b", 3)}) {
    auto record = std::make_shared<AdapterConfig>(name, "json");
    // Type and configuration are valid, which leaves the name as the only ground for refusal.
    record->SetConfig(ParseJson(R"({"command": ["true"]})").value());
    Result<std::shared_ptr<Adapter>> adapter = AdapterFromConfig(record);
    ASSERT_FALSE(adapter.ok()) << name;
    EXPECT_THAT(adapter.error().message(), HasSubstr("invalid adapter name")) << name;
  }
  // Near misses that must pass: dots and "schema.json" are refused only as the whole name, so
  // "x..y" and "my schema.json" are fine.
  for (std::string name : {"a.b", "...", "build-1", "x..y", "schema.jsonl", "my schema.json"}) {
    auto record = std::make_shared<AdapterConfig>(name, "json");
    record->SetConfig(ParseJson(R"({"command": ["true"]})").value());
    EXPECT_OK(AdapterFromConfig(record)) << name;
  }
}

TEST(ExecutableConfigTest, ReadsTheConfigurationAndRefusesBadShapes) {
  std::shared_ptr<AdapterConfig> record = Record(R"({"name": "t", "type": "json",
      "config": {"Command": ["tool", "-v"], "optional": ["o.*"], "require": ["r.a", "r.b"],
                 "produce": ["p.x"], "conditions": ["c"], "success": {"a": 1},
                 "failure": {}, "extra": 5}})");
  Result<std::shared_ptr<Adapter>> adapter = AdapterFromConfig(record);
  ASSERT_OK(adapter);
  auto* exe = dynamic_cast<ConfiguredExecutableAdapter*>(adapter.value().get());
  EXPECT_THAT(exe->values().Command, ElementsAre("tool", "-v"));
  // The order counts: the optional keys come first, then the required ones.
  EXPECT_THAT(exe->Consumes(), ElementsAre("o.*", "r.a", "r.b"));
  EXPECT_THAT(exe->Produces(), ElementsAre("p.x"));
  // "conditions", "success" and "failure" are members of the type, though
  // nothing uses them.
  EXPECT_THAT(record->GetUnknownConfigMembers(), ElementsAre("extra"));

  // Covers a missing configuration, one that is a list, and members of the wrong shape. Members
  // that nothing uses are checked as well: "success" as a list is refused. The message must name
  // the adapter, here "t".
  for (std::string bad : {R"({"name": "t", "type": "json"})",
                          R"({"name": "t", "type": "json", "config": [1]})",
                          R"({"name": "t", "type": "json", "config": {"command": "tool"}})",
                          R"({"name": "t", "type": "json", "config": {"require": [1]}})",
                          R"({"name": "t", "type": "json", "config": {"conditions": ["c", 1]}})",
                          R"({"name": "t", "type": "json", "config": {"success": []}})",
                          R"({"name": "t", "type": "json", "config": {"failure": "no"}})"}) {
    Result<std::shared_ptr<Adapter>> refused = FromJson(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_THAT(refused.error().message(), HasSubstr("configuration of adapter \"t\"")) << bad;
  }
}

TEST(DefaultConfigTest, ValidatesKeyAndTarget) {
  struct Case {
    std::string config;
    std::string error;  // empty: accepted
    // The one key the adapter must list. A "set.key" goes before "target": with "a.b" and "c.d"
    // given together, only "a.b" is produced.
    std::string produces;
  } cases[] = {
      {R"({"set": {"key": "project.name", "value": "demo"}})", "", "project.name"},
      {R"({"set": {"key": "a.b", "value": 1}, "target": "c.d"})", "", "a.b"},
      {R"({"target": "c.d", "command": ["x"]})", "", "c.d"},
      {R"({"set": {"key": "a.b", "value": null}})", "", "a.b"},
      {R"({})", "'set.key' or 'target' field must be provided for default adapters", ""},
      {R"({"set": {"value": 1}})", "'set.key' or 'target' field must be provided for default adapters", ""},
      {R"({"set": {"key": "a.*"}})",
       "wildcard characters (*) are not allowed in 'set.key' and 'target' fields of default adapters", ""},
      {R"({"target": "*"})",
       "wildcard characters (*) are not allowed in 'set.key' and 'target' fields of default adapters", ""},
  };
  for (const Case& c : cases) {
    Result<std::shared_ptr<Adapter>> adapter =
        FromJson(R"({"name": "d", "type": "default", "config": )" + c.config + "}");
    if (c.error.empty()) {
      ASSERT_OK(adapter) << c.config;
      EXPECT_THAT(adapter.value()->Produces(), ElementsAre(c.produces));
    } else {
      EXPECT_EQ(adapter.error().message(), c.error) << c.config;
    }
  }
  // Leaving out "config" altogether is refused too, not just an empty object.
  EXPECT_FALSE(FromJson(R"({"name": "d", "type": "default"})").ok());
}

// GoogleTest makes a new fixture object for each test, so no test sees a file written by another.
class AdapterFileTest : public ::testing::Test {
 protected:
  // The name is the same on every call, so load one text before writing the next.
  std::string Write(const std::string& text) {
    return dir_.Write("adapters.json", text);
  }
  TempDir dir_;
};

TEST_F(AdapterFileTest, ReadsAdaptersAndSchema) {
  // Adapter "b" has no type and still loads: reading the file does not look types up. The unknown
  // member "other" and the text after the closing brace do no harm either.
  std::string path = Write(R"({"Adapters": [{"name": "a", "type": "json"}, {"name": "b"}],
      "schema": {"x.y": {"type": "int"}}, "other": 1} trailing text that is never read)");
  AdapterHolder holder;
  ASSERT_OK(holder.Load(path));
  ASSERT_EQ(holder.Adapters.size(), 2u);
  EXPECT_EQ(holder.Adapters[1]->GetName(), "b");

  Result<std::unique_ptr<ExtensionReader>> reader = GetExtensionReader(path);
  ASSERT_OK(reader);
  EXPECT_EQ(reader.value()->GetAdapters().size(), 2u);
  EXPECT_EQ(reader.value()->GetSchema().at("x.y").type, "int");
}

TEST_F(AdapterFileTest, SchemaOnlyGivesNoAdapters) {
  AdapterHolder holder;
  // A file without an "adapters" member is valid and leaves the list empty.
  ASSERT_OK(holder.Load(Write(R"({"schema": {}})")));
  EXPECT_THAT(holder.Adapters, IsEmpty());
}

TEST_F(AdapterFileTest, RefusesWhatIsNotAnAdapterFile) {
  AdapterHolder holder;
  // Load returns an Error, which converts to true when it holds a failure, so EXPECT_TRUE means
  // that the file was refused.
  EXPECT_TRUE(holder.Load(Write(R"([{"name": "a"}])")));
  EXPECT_TRUE(holder.Load(Write(R"({"adapters": {"name": "a"}})")));
  EXPECT_TRUE(holder.Load(Write("{ not json")));
  EXPECT_FALSE(GetExtensionReader(Write(R"({"schema": 3})")).ok());
  EXPECT_THAT(holder.Load(dir_.Path("missing.json")).message(), HasSubstr("missing.json"));
}

}  // namespace
}  // namespace tandor
