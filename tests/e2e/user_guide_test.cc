// What the README and the example guide promise a new user about --get,
// KEY=VALUE arguments, patterns, default adapters, --state, the saved schema
// and the environment of tools, each checked on the built binary.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace tandor::e2e::user_guide {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A tool that writes `json` into its data exchange file.
std::string Writer(const std::string& name, const std::string& json,
                   const std::vector<std::string>& produce) {
  return ToolAdapter(name, "build", WritesData(json), produce);
}

TEST(GetFolderTest, ReadsAgainstTheSavedSchemaOfTheWorkingFolder) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"a.s": {"type": "string"}})"));
  ASSERT_EQ(ws.Run({"--model", "m.json", "a.s=hi"}).exit_code, 0);
  EXPECT_EQ(ws.Run({"--get", "a.s"}).out, "hi");
  // In another folder the same state file cannot be read: an extension
  // folder brings no schema to --get.
  Workspace other;
  other.Write("tandor_state.json", ws.Read("tandor_state.json"));
  other.Write("ext/m.json", R"({"schema": {"a.s": {"type": "string"}}})");
  other.SetEnv("TANDOR_EXTENSIONS", other.Path("ext"));
  RunResult run = other.Run({"--get", "a.s"});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_EQ(run.err, "unable to retrieve resource a.s: no resource named a.s\n");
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

// Adapters that a state file records as done or failed are not run again;
// values of names the schema does not know are left out.
TEST(StateOptionTest, FinishedAdaptersStayFinishedAndUnknownNamesAreIgnored) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"s.a": {"type": "string"}})"));
  ws.Write("a.json", "[" + ToolAdapter("ok", "build", {"sh", "-c", "echo ok >> runs"}) + "," +
                         ToolAdapter("bad", "build", {"sh", "-c", "echo bad >> runs; exit 1"}) +
                         "]");
  ASSERT_EQ(ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build", "s.a=kept"})
                .exit_code,
            2);
  std::string state = ws.Read("tandor_state.json");
  state.replace(state.find("\"data\": {"), 9, "\"data\": {\"no\": {\"such\": \"x\"},");
  ws.Write("earlier.json", state);
  const std::string runs = ws.Read("runs");

  RunResult run = ws.Run({"--state", "earlier.json", "--stage", "build", "--out", "again.json"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ws.Read("runs"), runs);
  EXPECT_EQ(ws.Run({"--get", "s.a", "again.json"}).out, "kept");
  EXPECT_THAT(ws.Read("again.json"), Not(HasSubstr("such")));
}

TEST(SavedSchemaChangeTest, AChangedEntryIsRefusedUntilTheFileIsRemoved) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"s.a": {"type": "string", "description": "old"}})"));
  ws.Write("type.json", ModelFile(R"({"s.a": {"type": "int", "description": "old"}})"));
  ws.Write("text.json", ModelFile(R"({"s.a": {"type": "string", "description": "new"}})"));
  ws.Write("secret.json", ModelFile(R"({"s.a": {"type": "string", "description": "old",
                                                "isSensitive": true}})"));
  ASSERT_EQ(ws.Run({"--model", "m.json"}).exit_code, 0);
  for (const char* model : {"type.json", "text.json", "secret.json"}) {
    SCOPED_TRACE(model);
    RunResult run = ws.Run({"--model", model});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(EventLines(run.out),
                Contains("[Tandor] ERROR: the resource namespace 's.a' has different "
                         "type/description/isSensitive attribute value from the original, "
                         "cannot set it"));
  }
  ASSERT_EQ(::unlink(ws.Path(".tandor/schema.json").c_str()), 0);
  EXPECT_EQ(ws.Run({"--model", "type.json", "s.a=5"}).exit_code, 0);
  EXPECT_EQ(ws.Run({"--get", "s.a"}).out, "5");
}

// A TANDOR_ variable that sets a sensitive resource is not passed on to the
// tools: a tool that lists its environment (a failing build script, `env`
// for debugging) would put the secret in the log. A tool that consumes the
// resource still finds its value in its data exchange file; the variables of
// other resources reach every tool.
TEST(ToolEnvironmentTest, EveryToolSeesTheTandorVariablesButTheSecretOnes) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"s.token": {"type": "string", "isSensitive": true},
                                   "s.host": {"type": "string"}})"));
  ws.Write("a.json",
           "[" + ToolAdapter("env", "build", {"sh", "-c", "env | grep ^TANDOR_"}) + ", " +
               ToolAdapter("user", "build", {"sh", "-c", "cp \"$0\" received.json"}, {},
                           {"s.token"}) +
               "]");
  ws.SetEnv("TANDOR_S_TOKEN", "k3y-0f-the-h0st");
  ws.SetEnv("TANDOR_S_HOST", "declared by no adapter");
  RunResult run = ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_THAT(EventLines(run.out), Contains("[env] TANDOR_S_HOST=declared by no adapter"));
  EXPECT_THAT(run.out + ws.Read("tandor.log"), Not(HasSubstr("k3y-0f-the-h0st")));
  EXPECT_THAT(ws.Read("received.json"), HasSubstr("k3y-0f-the-h0st"));
}

TEST(BreakTest, AScratchOutLeavesTheEarlierStateFileAlone) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"s.a": {"type": "string"}})"));
  ASSERT_EQ(ws.Run({"--model", "m.json", "s.a=kept"}).exit_code, 0);
  const std::string state = ws.Read("tandor_state.json");
  EXPECT_EQ(ws.Run({"tandor.break=true", "--out", "scratch.json"}).exit_code, 8);
  EXPECT_EQ(ws.Read("tandor_state.json"), state);
}

}  // namespace
}  // namespace tandor::e2e::user_guide
