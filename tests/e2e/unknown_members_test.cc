// Adapter records are read leniently: a member that no key matches is
// ignored. So that a misspelt key ("requires" for "require") is seen, each
// record that holds such members names them in one warning when it is
// loaded, wherever it comes from. A key in other letter case is a key.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::unknown_members {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

struct Case {
  std::string name;
  std::string record;
  std::string warning;  // empty: none
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class UnknownMembersTest : public ::testing::TestWithParam<Case> {};

TEST_P(UnknownMembersTest, AreNamedInOneWarning) {
  const Case& c = GetParam();
  Workspace ws;
  ws.Write("a.json", "[" + c.record + "]");
  RunResult run = ws.Run({"--adapters", "a.json"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  if (c.warning.empty()) {
    EXPECT_THAT(run.out, Not(HasSubstr("unknown")));
  } else {
    EXPECT_THAT(EventLines(run.out), Contains("[Tandor] WARNING: " + c.warning)) << run.out;
    EXPECT_EQ(Count(run.out, "WARNING: adapter "), 1u) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownMembersTest,
    ::testing::Values(
        Case{"ConfigMember",
             R"({"name": "build", "type": "json", "config": {"command": ["true"],
                 "requires": ["a.b"]}})",
             "adapter build: unknown config member requires"},
        Case{"RecordAndConfigMembers",
             R"({"name": "build", "type": "json", "stages": "build", "Status": "loaded",
                 "config": {"command": ["true"], "requires": [], "produces": []}})",
             "adapter build: unknown member stages; unknown config members requires, produces"},
        Case{"KeysInOtherLetterCase",
             R"({"NAME": "build", "Type": "json", "Stage": "build",
                 "CONFIG": {"Command": ["true"], "REQUIRE": [], "Timeout": 5}})",
             ""},
        Case{"CacheMembers",
             R"({"name": "build", "type": "json", "config": {"command": ["true"],
                 "cache": {"inputs": [], "output": ["dist/x"], "Env": ["CC"]}}})",
             "adapter build: unknown config member cache.output"},
        Case{"DefaultAdapter",
             R"({"name": "dflt", "type": "default", "config": {"set": {"key": "a.b",
                 "value": 1}, "targt": "a.b"}})",
             "adapter dflt: unknown config member targt"},
        Case{"ANameThatIsNotPlainText",
             "{\"name\": \"build\", \"type\": \"json\", \"config\": {\"command\": [\"true\"], "
             "\"re\\nquire\": []}}",
             "adapter build: unknown config member \"re\\nquire\""}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The same record from every place records come from: an adapter file, an
// extension file, a state file, a tool's data exchange file.
TEST(UnknownMembersTest, EveryPlaceARecordComesFromWarns) {
  const std::string record = R"({"name": "typo", "type": "json", "stage": "never", )"
                             R"("config": {"command": ["true"], "requires": []}})";
  const std::string warning = "[Tandor] WARNING: adapter typo: unknown config member requires";
  Workspace ws;
  ws.Write("a.json", "[" + record + "]");
  ws.Write("ext/e.json", "{\"adapters\": [" + record + "]}");
  ws.Write("s.json", "{\"data\": {}, \"adapters\": [" + record + "]}");
  ws.Write("t.json", "[" + ToolAdapter("adds", "build", WritesData("{\"adapters\": [" + record +
                                                                   "]}")) + "]");
  const std::vector<std::vector<std::string>> runs = {
      {"--adapters", "a.json"}, {}, {"--state", "s.json"}, {"--adapters", "t.json", "--stage",
                                                            "build"}};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    ws.SetEnv("TANDOR_EXTENSIONS", i == 1 ? ws.Path("ext") : ws.Path("none"));
    RunResult run = ws.Run(runs[i]);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_THAT(EventLines(run.out), Contains(warning)) << run.out;
    EXPECT_EQ(Count(run.out, "WARNING: adapter "), 1u) << run.out;
  }
}

}  // namespace
}  // namespace tandor::e2e::unknown_members
