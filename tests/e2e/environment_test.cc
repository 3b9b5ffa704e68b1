// TANDOR_ environment variables: resources, the adapter file, and their place
// among the other sources of values.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::environment {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the tool in a workspace with chosen TANDOR_ variables and checks exit codes, event lines
// and stored values. A test sets variables and writes files first, since a run sees only what is
// there when it starts. What a run leaves in the workspace is shared state: a later `--get` run
// names no model or state file and still finds the value. Variables also stay set for the later
// runs of the same test.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_.Write("m.json", ModelFile(R"({"project.name": {"type": "string"}})"));
  }
  // The value of project.name after a run with `args` (which add --model).
  std::string ProjectNameAfter(std::vector<std::string> args) {
    // `args` is a copy, so the caller's list is unchanged; with an empty list the command is just
    // `--model m.json`.
    args.insert(args.begin(), {"--model", "m.json"});
    RunResult run = ws_.Run(args);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_EQ(run.exit_code, 0) << run.out;
    return ws_.Run({"--get", "project.name"}).out;
  }

  Workspace ws_;
};

TEST_F(EnvironmentTest, AVariableSetsItsResource) {
  ws_.SetEnv("TANDOR_PROJECT_NAME", "demo");
  RunResult run = ws_.Run({"--model", "m.json", "--verbose"});
  EXPECT_EQ(run.exit_code, 0);
  // The prefix is dropped and "_" becomes ".", so TANDOR_PROJECT_NAME gives PROJECT.NAME. The
  // event keeps that spelling, while the value lands in project.name.
  EXPECT_THAT(EventLines(run.out),
              Contains("[Environment Variable] INFO: Provided value for resource "
                       "'PROJECT.NAME'"));
  EXPECT_EQ(ws_.Run({"--get", "project.name"}).out, "demo");
}

TEST_F(EnvironmentTest, OnlyTheUpperCasePrefixCounts) {
  ws_.SetEnv("tandor_project_name", "ignored");
  EXPECT_EQ(ws_.Run({"--model", "m.json"}).exit_code, 0);
  RunResult get = ws_.Run({"--get", "project.name"});
  EXPECT_EQ(get.exit_code, 9);
  EXPECT_EQ(get.err,
            "unable to retrieve resource project.name: no value available for "
            "project.name\n");
}

TEST_F(EnvironmentTest, ARefusedVariableIsReportedAndTheRunGoesOn) {
  ws_.SetEnv("TANDOR_NO_SUCH", "1");
  ws_.SetEnv("TANDOR_EXTENSIONS", ws_.Path("none"));  // sets no resource
  RunResult run = ws_.Run({"--model", "m.json"});
  EXPECT_EQ(run.exit_code, 0);
  // ElementsAre fixes the whole list and its order, so an extra complaint about TANDOR_EXTENSIONS
  // would fail the test too.
  EXPECT_THAT(EventLines(run.out),
              ElementsAre("[Tandor] ERROR: Error setting resource from environment "
                          "variable: no resource named NO.SUCH",
                          "[Tandor] WARNING: No adapters to run"));
}

TEST_F(EnvironmentTest, VariablesOfOneResourceApplyInTheirOrder) {
  // The environment is handed over sorted by name: the upper-case name first.
  ws_.SetEnv("TANDOR_PROJECT_NAME", "first");
  // Both names lead to the same resource. "P" sorts before "p", so "first" is applied, then
  // replaced by "second" with a warning.
  ws_.SetEnv("TANDOR_project_name", "second");
  RunResult run = ws_.Run({"--model", "m.json", "--verbose"});
  EXPECT_THAT(EventLines(run.out),
              Contains("[Environment Variable] WARNING: Resource 'project.name' has "
                       "been overwritten"));
  EXPECT_EQ(ws_.Run({"--get", "project.name"}).out, "second");
}

TEST_F(EnvironmentTest, ValuesAreNotLimitedInLength) {
  ws_.SetEnv("TANDOR_PROJECT_NAME", std::string(5000, 'v'));
  EXPECT_EQ(ProjectNameAfter({}), std::string(5000, 'v'));
}

TEST_F(EnvironmentTest, TheEnvironmentWinsOverTheStateFileAndLosesToArguments) {
  ws_.Write("s.json", R"({"data": {"project": {"name": "from state"}}})");
  EXPECT_EQ(ProjectNameAfter({"--state", "s.json"}), "from state");
  // Stays set for both runs below, so the last one has all three sources competing.
  ws_.SetEnv("TANDOR_PROJECT_NAME", "from env");
  EXPECT_EQ(ProjectNameAfter({"--state", "s.json"}), "from env");
  // The argument stands before `--state`, so it does not win merely by coming last on the command
  // line.
  EXPECT_EQ(ProjectNameAfter({"project.name=from args", "--state", "s.json"}), "from args");
}

TEST_F(EnvironmentTest, TheAdapterFileVariableLoadsAfterTheCommandLineFiles) {
  ws_.Write(
      "a.json",
      "[" + ToolAdapter("x", "build", WritesData(R"({"project":{"name":"a"}})"), {"project.name"}) +
          "]");
  ws_.Write(
      "b.json",
      "[" + ToolAdapter("x", "build", WritesData(R"({"project":{"name":"b"}})"), {"project.name"}) +
          "]");
  // The mixed case shows that the part after the prefix is matched in any letter case.
  ws_.SetEnv("TANDOR_Adapters", "a.json");
  RunResult run = ws_.Run({"--model", "m.json", "--stage", "build", "--adapters", "b.json"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(EventLines(run.out),
              Contains("[Tandor] WARNING: an adapter named x already exists. Adapter "
                       "name must be unique"));
  // Both adapters are named x and the first one loaded keeps the name, so "b" proves that the
  // `--adapters` file was read before a.json.
  EXPECT_EQ(ws_.Run({"--get", "project.name"}).out, "b");
}

TEST_F(EnvironmentTest, AMissingAdapterFileVariableEndsWithOne) {
  ws_.SetEnv("TANDOR_ADAPTERS", "missing.json");
  RunResult run = ws_.Run({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(EventLines(run.out),
              Contains("[Tandor] ERROR: Please make sure a valid JSON file path is "
                       "supplied with --adapters option"));
  // The run stops before it saves any state, unlike a run that goes on after a file it cannot
  // parse.
  EXPECT_FALSE(ws_.Exists("tandor_state.json"));
}

TEST_F(EnvironmentTest, AnAdapterFileThatIsNotJsonIsReportedAndTheRunGoesOn) {
  ws_.Write("broken.json", "[{\"name\": ");
  RunResult run = ws_.Run({"--adapters", "broken.json"});
  EXPECT_EQ(run.exit_code, 1);
  std::vector<std::string> lines = EventLines(run.out);
  // Must be an ASSERT: the checks below index the list and would read past its end if it were
  // shorter.
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_THAT(lines[0], HasSubstr("[Tandor] ERROR: Unable to load adapters from broken.json: "));
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "[Tandor] WARNING: No adapters to run");
  EXPECT_THAT(ws_.Read("tandor.log"), Not(HasSubstr("New adapter loaded")));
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
  // With `sh -c`, the first word after the script becomes `$0`; here that is the path of the data
  // exchange file, which "user" copies for the check below. "env" declares no resources at all.
  ws.Write("a.json",
           "[" + ToolAdapter("env", "build", {"sh", "-c", "env | grep ^TANDOR_"}) + ", " +
               ToolAdapter("user", "build", {"sh", "-c", "cp \"$0\" received.json"}, {},
                           {"s.token"}) +
               "]");
  ws.SetEnv("TANDOR_S_TOKEN", "k3y-0f-the-h0st");
  // Gives `grep` a line to match; without a match it exits with 1 and the adapter would fail.
  ws.SetEnv("TANDOR_S_HOST", "declared by no adapter");
  RunResult run = ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  // Proves that the listing reached the output, so the absence of the secret in the next check
  // means something.
  EXPECT_THAT(EventLines(run.out), Contains("[env] TANDOR_S_HOST=declared by no adapter"));
  EXPECT_THAT(run.out + ws.Read("tandor.log"), Not(HasSubstr("k3y-0f-the-h0st")));
  EXPECT_THAT(ws.Read("received.json"), HasSubstr("k3y-0f-the-h0st"));
}

}  // namespace
}  // namespace tandor::e2e::environment
