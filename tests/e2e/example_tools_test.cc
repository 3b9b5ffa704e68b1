// The example tools of examples/, run by the built binary as a user runs them:
// the greet tool in sh+jq, python3 and node, the pipeline of the demo, and the
// demo script itself. The values are chosen to break tools that build or take
// JSON apart by hand: quotes, backslashes, "%", non-ASCII text and lists.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::example_tools {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// True when `program` is in a folder of the PATH the runs get.
bool OnRunPath(const std::string& program) {
  const std::string path = BaseEnvironment()["PATH"];
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (::access((path.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Copies the folder examples/<name> into the workspace.
void CopyExample(const Workspace& ws, const std::string& name) {
  const std::string from = std::string(TANDOR_EXAMPLES_DIR) + "/" + name + "/.";
  RunResult copy = RunProgram("/bin/cp", {"-R", from, ws.path()}, ws.path(), BaseEnvironment());
  ASSERT_EQ(copy.exit_code, 0) << copy.err;
}

// The texts found by following `path` from the top of a state file: each
// element of a list, or the member `leaf` of each record of a list.
std::vector<std::string> StateTexts(const std::string& state_text,
                                    const std::vector<std::string>& path,
                                    const std::string& leaf = "") {
  Result<Value> state = ParseJson(state_text);
  if (!state.ok()) {
    ADD_FAILURE() << state.error().message();
    return {};
  }
  const Value* at = &state.value();
  for (const std::string& name : path) {
    if (at != nullptr) at = FindMember(*at, name);
  }
  std::vector<std::string> texts;
  const ValueList* list = at != nullptr ? at->get_if<ValueList>() : nullptr;
  if (list == nullptr) return texts;
  for (const Value& item : *list) {
    const Value* member = leaf.empty() ? &item : FindMember(item, leaf);
    const std::string* text = member != nullptr ? member->get_if<std::string>() : nullptr;
    texts.push_back(text != nullptr ? *text : "(no text)");
  }
  return texts;
}

const std::string kName = "Ada \"the\" \\ 100%s Lovelace & Zo\xc3\xab \xe2\x9c\x93";
const std::string kToken = "t0k\"en\\%d";

struct GreetTool {
  std::string name;         // the adapter and the stage that runs it: greet-<name>, <name>
  std::string interpreter;  // what the tool needs on PATH
};

void PrintTo(const GreetTool& tool, std::ostream* os) { *os << tool.name; }

class GreetToolTest : public ::testing::TestWithParam<GreetTool> {
 protected:
  void SetUp() override {
    if (!OnRunPath(GetParam().interpreter)) {
      GTEST_SKIP() << GetParam().interpreter << " is not installed (make deps installs it)";
    }
    CopyExample(ws_, "tools");
  }

  RunResult Greet(const std::string& name, const std::vector<std::string>& friends) {
    return ws_.Run({"--model", "schema.json", "--adapters", "adapters.json", "--stage",
                    GetParam().name, "greet.name=" + name, "greet.friends=" + JsonList(friends)});
  }
  RunResult Get(const std::string& resource) { return ws_.Run({"--get", resource}); }
  std::string Adapter() const { return "greet-" + GetParam().name; }

  Workspace ws_;
};

TEST_P(GreetToolTest, EveryValueArrivesAndReturnsWhole) {
  ws_.SetEnv("TANDOR_GREET_TOKEN", kToken);
  const std::vector<std::string> friends = {"Bob \"B\"", "C:\\dir\\", "50%", "%s%d",
                                            "<Zo\xc3\xab & \xe5\x90\x8d>"};
  RunResult run = Greet(kName, friends);
  ASSERT_EQ(run.exit_code, 0) << run.out;

  const std::string message = "Hello, " + kName + "!";
  EXPECT_EQ(Get("greet.message").out, message);
  EXPECT_EQ(Get("greet.count").out, "5");
  EXPECT_EQ(Get("greet.signed").out, "true");
  std::vector<std::string> letters;
  for (const std::string& friend_name : friends) letters.push_back("Dear " + friend_name + ",");
  EXPECT_THAT(StateTexts(ws_.Read("tandor_state.json"), {"data", "greet", "letters"}),
              ElementsAreArray(letters));
  // The tool's standard output is an event line of its adapter.
  EXPECT_THAT(EventLines(run.out), Contains("[" + Adapter() + "] " + message + " (5 letters)"));
  // The sensitive token reached the tool but no file or line of the run.
  for (const std::string& text : {run.out, ws_.Read("tandor.log"), ws_.Read("tandor_state.json")}) {
    EXPECT_THAT(text, Not(HasSubstr(kToken)));
  }
}

TEST_P(GreetToolTest, WithoutTokenOrFriendsTheListIsEmptyAndNothingIsSigned) {
  ASSERT_EQ(Greet("Ada", {}).exit_code, 0);
  EXPECT_EQ(Get("greet.count").out, "0");
  EXPECT_EQ(Get("greet.signed").out, "false");
  EXPECT_EQ(Get("greet.message").out, "Hello, Ada!");
}

TEST_P(GreetToolTest, ANonZeroExitFailsTheAdapterWithTheToolsErrorText) {
  RunResult run = Greet("", {"Bob"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_THAT(EventLines(run.out),
              Contains("[" + Adapter() + "] ERROR: Adapter failed: greet: the name is empty"));
  EXPECT_THAT(EventLines(run.out), Contains(": exit status 1"));
  EXPECT_EQ(Get("greet.message").exit_code, 9);
}

INSTANTIATE_TEST_SUITE_P(Cases, GreetToolTest,
                         ::testing::Values(GreetTool{"sh", "jq"}, GreetTool{"python", "python3"},
                                           GreetTool{"node", "node"}),
                         [](const auto& info) { return info.param.name; });

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnRunPath("jq")) GTEST_SKIP() << "jq is not installed (make deps installs it)";
  }
  Workspace ws_;
};

// The tools of the pipeline take every value from the data exchange file and
// write every result with jq, so a project name that breaks hand-made JSON
// names the archive exactly. A name given on the command line also keeps the
// default adapter of project.name from running.
TEST_F(PipelineTest, AHostileProjectNameNamesTheArchiveExactly) {
  CopyExample(ws_, "pipeline");
  ws_.SetEnv("TANDOR_EXTENSIONS", ws_.Path("extensions"));
  ws_.SetEnv("TANDOR_BUILD_NUMBER", "42");
  ws_.SetEnv("TANDOR_PUBLISH_TOKEN", kToken);
  RunResult run = ws_.Run({"--adapters", "adapters.json", "--stage", "build", "--stage", "test",
                           "--stage", "publish", "project.name=" + kName});
  ASSERT_EQ(run.exit_code, 0) << run.out;

  const std::string archive = kName + "-1.4.0+42.tar.gz";
  EXPECT_EQ(ws_.Run({"--get", "build.artifact"}).out, "dist/" + archive);
  EXPECT_TRUE(ws_.Exists("dist/" + archive));
  EXPECT_EQ(ws_.Run({"--get", "test.count"}).out, "2");
  EXPECT_THAT(ws_.Run({"--get", "publish.url"}).out, EndsWith("/published/" + archive));
  EXPECT_TRUE(ws_.Exists("published/" + archive));
  EXPECT_THAT(StateTexts(ws_.Read("tandor_state.json"), {"adapters"}, "name"),
              Not(Contains("project-name")));
  for (const std::string& text : {run.out, ws_.Read("tandor.log"), ws_.Read("tandor_state.json")}) {
    EXPECT_THAT(text, Not(HasSubstr(kToken)));
  }
}

// The script behind `make demo`: it fails when the pipeline fails, when its
// second run starts a tool, or when the token shows in the log, the state
// file or the cache. Every tool of the second run is up to date.
TEST_F(PipelineTest, TheDemoSucceeds) {
  RunResult run = ws_.RunBinary(
      "/bin/sh", {std::string(TANDOR_EXAMPLES_DIR) + "/run-demo", TandorBin()});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("the pipeline succeeded: dist/hello-1.4.0+42.tar.gz"));
  for (const std::string adapter : {"version", "build", "test", "publish"}) {
    EXPECT_THAT(run.out, HasSubstr("[" + adapter + "] INFO: Up to date: ")) << adapter;
  }
}

}  // namespace
}  // namespace tandor::e2e::example_tools
