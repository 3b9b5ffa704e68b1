// Where a resource's value comes from: a KEY=VALUE argument that a producer
// overwrites, a producer whose pattern names what it sets, and default
// adapters that fill what a running adapter waits for.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::resource_values {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A tool that writes `json` into its data exchange file.
std::string Writer(const std::string& name, const std::string& json,
                   const std::vector<std::string>& produce) {
  return ToolAdapter(name, "build", WritesData(json), produce);
}

TEST(ResourceArgumentTest, IsAnInitialValueThatAProducerOverwrites) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"a.s": {"type": "string"}})"));
  ws.Write("a.json", "[" + Writer("p", R"({"a": {"s": "from the tool"}})", {"a.s"}) + "]");
  RunResult run = ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build",
                          "a.s=from the command line"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ws.Run({"--get", "a.s"}).out, "from the tool");
  EXPECT_THAT(EventLines(ws.Read("tandor.log")),
              Contains("[p] WARNING: Resource 'a.s' has been overwritten"));
}

TEST(PatternTest, AStarStandsForExactlyOneSegmentInAnyCase) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"p.s": {"type": "string"}, "p.x.y": {"type": "string"}})"));
  ws.Write("a.json",
           "[" + Writer("p", R"({"p": {"s": "one", "x": {"y": "two"}}})", {"P.*"}) + "]");
  ASSERT_EQ(ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"}).exit_code,
            0);
  EXPECT_EQ(ws.Run({"--get", "p.s"}).out, "one");
  EXPECT_EQ(ws.Run({"--get", "p.x.y"}).err,
            "unable to retrieve resource p.x.y: no value available for p.x.y\n");
}

TEST(PatternTest, RequireTakesNamesOnly) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"p.s": {"type": "string"}})"));
  ws.Write("a.json", "[" + ToolAdapter("r", "build", {"true"}, {}, {"p.*"}) + "]");
  RunResult run = ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build", "p.s=x"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_THAT(EventLines(run.out),
              Contains("[r] ERROR: Adapter failed: error occurred when loading required "
                       "resources: Resource namespaces that contain wildcard pattern are not "
                       "allowed in the \"require\" field"));
}

// Both modes fill a resource that a running adapter waits for, whatever stage
// their records name; a list resource never gets a default adapter, so a
// required list that nothing sets fails its reader.
TEST(DefaultAdapterRunTest, BothModesServeWaitingReadsAndListsGetNone) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"d.s": {"type": "string"}, "d.c": {"type": "string"},
                                   "d.l": {"type": "[]string"}, "d.out": {"type": "string"}})"));
  ws.Write("a.json", R"([
    {"name": "set", "type": "default", "stage": "never-requested",
     "config": {"set": {"key": "d.s", "value": "constant"}}},
    {"name": "computed", "type": "default",
     "config": {"command": ["sh", "-c", "printf '{\"d\": {\"c\": \"computed\"}}' > \"$0\""],
                "target": "d.c"}},
    {"name": "list", "type": "default", "config": {"set": {"key": "d.l", "value": ["x"]}}},
    )" + ToolAdapter("strings", "build", {"true"}, {}, {"d.s", "d.c"}) + "," +
               ToolAdapter("list-reader", "build", {"true"}, {}, {"d.l"}) + "]");
  RunResult run = ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(ws.Run({"--get", "d.s"}).out, "constant");
  EXPECT_EQ(ws.Run({"--get", "d.c"}).out, "computed");
  EXPECT_THAT(EventLines(run.out),
              Contains("[list-reader] ERROR: Adapter failed: error occurred when loading "
                       "required resources: no value available for d.l"));
  EXPECT_THAT(run.out, Not(HasSubstr("[list] INFO: Starting Adapter")));
}


}  // namespace
}  // namespace tandor::e2e::resource_values
