#include "extensions/extensions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/fs.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test_support::TempDir;

// Records what the loader asks of the run; refuses a second adapter name.
class FakeExtensionManager : public ExtensionManager {
 public:
  AddAdapterResult AddAdapter(std::shared_ptr<Adapter> adapter) override {
    // Noted before the name check, so a refused adapter leaves a status too.
    statuses.push_back(adapter->GetStatus());
    // A taken name is answered with no error, which the loader reports as a warning and does not
    // treat as a failure.
    if (!names.insert(adapter->GetName()).second) return {false, Error()};
    added.push_back(adapter->GetName());
    return {true, Error()};
  }
  Error ExtendState(const SchemaMap& schema) override {
    for (const auto& [name, entry] : schema) schema_names.push_back(name);
    return Error();
  }
  void LogWarning(std::string_view message) override { warnings.emplace_back(message); }

  std::set<std::string> names;
  std::vector<std::string> added;
  std::vector<std::string> statuses;
  std::vector<std::string> schema_names;
  std::vector<std::string> warnings;
};

// The name is pasted in unescaped, so it must hold no quote or backslash.
std::string DefaultAdapter(const std::string& name) {
  return R"({"name": ")" + name +
         R"(", "type": "default", "config": {"set": {"key": "a.b", "value": 1}}})";
}

class LoadExtensionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_["PATH"] = "/usr/bin";
    env_["TANDOR_EXTENSIONS"] = dir_.path();
  }

  ExtensionPlatform platform() {
    // The callbacks capture the fixture, so the platform must not outlive it. Reading a variable
    // that is not in env_ adds it with an empty value.
    return ExtensionPlatform{
        [this](const std::string& name) { return env_[name]; },
        [this](const std::string& name, const std::string& value) {
          env_[name] = value;
          return Error();
        },
        [] { return Result<std::string>(std::string("/nowhere/tandor")); },
    };
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  FakeExtensionManager manager_;
};

TEST_F(LoadExtensionsTest, LoadsFilesInNameOrderAndWarnsAboutTakenNames) {
  // Written before a.json, so the order of writing cannot explain the order of loading; the ending
  // in capitals must be accepted as well.
  dir_.Write("b.JSON",
             R"({"adapters": [)" + DefaultAdapter("one") + "," + DefaultAdapter("three") + "]}");
  dir_.Write("a.json", R"({"schema": {"a.b": {"type": "int"}},
                           "adapters": [)" +
                           DefaultAdapter("one") + "," + DefaultAdapter("two") + "]}");
  // Reading this file as JSON would fail the load, so success shows that its ending rules it out.
  dir_.Write("c.json.bak", "not even JSON");

  EXPECT_OK(LoadExtensions(manager_, platform()));
  EXPECT_THAT(manager_.schema_names, ElementsAre("a.b"));
  EXPECT_THAT(manager_.added, ElementsAre("one", "two", "three"));
  // Four offers for three added adapters: one and two from a.json, then the refused one and three
  // from b.JSON.
  EXPECT_THAT(manager_.statuses, ElementsAre("loaded", "loaded", "loaded", "loaded"));
  EXPECT_THAT(manager_.warnings, ElementsAre("an adapter named one already exists. Adapter name "
                                             "must be unique"));
  EXPECT_EQ(env_["PATH"], dir_.path() + ":/usr/bin");
}

TEST_F(LoadExtensionsTest, AnErrorInTheSecondOfThreeFilesStopsBeforeTheThird) {
  dir_.Write("1.json", R"({"schema": {"first.x": {"type": "string"}}, "adapters": [)" +
                           DefaultAdapter("first") + "]}");
  // The repeated name comes before the bad record, so this file yields both a warning and the
  // error that ends the load.
  dir_.Write("2.json", R"({"adapters": [)" + DefaultAdapter("first") +
                           R"(, {"name": "bad", "type": "shell", "config": {}}]})");
  dir_.Write("3.json", R"({"schema": {"third.x": {"type": "string"}}, "adapters": [)" +
                           DefaultAdapter("third") + "]}");

  Error err = LoadExtensions(manager_, platform());
  EXPECT_EQ(err.message(), "cannot find implementation for adapter type 'shell'");
  EXPECT_THAT(manager_.schema_names, ElementsAre("first.x"));
  EXPECT_THAT(manager_.added, ElementsAre("first"));
  // The failing file's warnings are still recorded.
  EXPECT_THAT(manager_.warnings, ElementsAre("an adapter named first already exists. Adapter "
                                             "name must be unique"));
}

TEST_F(LoadExtensionsTest, AFileThatIsNotAnAdapterFileFails) {
  // Valid JSON, but its top level is an array and not an object with "adapters" or "schema".
  dir_.Write("a.json", R"([{"name": "x"}])");
  Error err = LoadExtensions(manager_, platform());
  EXPECT_TRUE(err);
  EXPECT_THAT(manager_.added, IsEmpty());
}

TEST_F(LoadExtensionsTest, AMissingFolderLoadsNothingButStillLeadsPath) {
  env_["TANDOR_EXTENSIONS"] = dir_.Path("missing");
  EXPECT_OK(LoadExtensions(manager_, platform()));
  EXPECT_EQ(env_["PATH"], dir_.Path("missing") + ":/usr/bin");
  EXPECT_THAT(manager_.added, IsEmpty());
}

TEST_F(LoadExtensionsTest, NoFolderLeavesPathAlone) {
  env_["TANDOR_EXTENSIONS"] = "";
  EXPECT_OK(LoadExtensions(manager_, platform()));  // nothing beside /nowhere
  EXPECT_EQ(env_["PATH"], "/usr/bin");
}

}  // namespace
}  // namespace tandor
