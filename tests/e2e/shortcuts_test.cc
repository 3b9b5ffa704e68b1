// The shortcut modes: help, version and get.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fs.h"
#include "testing/base/assert_ok.h"
#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::shortcuts {
namespace {

using ::testing::StartsWith;

// Runs the built binary in temporary workspaces and checks exit code, standard output and standard
// error of the modes that print an answer and stop. Help is compared with the text file it must
// match, and version with a literal. The get tests need an earlier run in the same workspace,
// because --get reads the state file and saved schema which that run leaves behind. GetModeTest
// does this run in its set-up, while the folder test does its own and then repeats the query from
// a second workspace.
TEST(HelpTest, EveryFormPrintsTheSameTextAndNothingElse) {
  Result<std::string> expected = ReadFile(TANDOR_HELP_TEXT_FILE);
  ASSERT_OK(expected);
  Workspace ws;
  RunResult help = ws.Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, expected.value());
  EXPECT_EQ(help.err, "");
  // Help wins wherever it stands: before extra words, after another option, or after an option and
  // its value. The last form shows that an option merely beginning with --get does not start get
  // mode.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-h"},
                                             {"help"},
                                             {"--help", "a", "b", "c"},
                                             {"--verbose", "--help"},
                                             {"--stage", "build", "--help"},
                                             {"--get-not", "-h"}}) {
    SCOPED_TRACE(args.front());
    RunResult run = ws.Run(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, help.out);
    EXPECT_EQ(run.err, "");
  }
  // Checked once after all seven runs in the same workspace, so a file left by any of them fails
  // here.
  EXPECT_FALSE(ws.Exists("tandor.log"));
  EXPECT_FALSE(ws.Exists("tandor_state.json"));
  EXPECT_FALSE(ws.Exists(".tandor"));
}

TEST(VersionTest, PrintsTheVersion) {
  Workspace ws;
  for (const char* word : {"-v", "--version", "version"}) {
    // The extra word must not change the answer.
    RunResult run = ws.Run({word, "extra"});
    EXPECT_EQ(run.exit_code, 0);
    // A literal, so a new version number has to be entered here too.
    EXPECT_EQ(run.out, "0.1.800\n");
    EXPECT_EQ(run.err, "");
  }
}

// A state file holding one value of each kind, written by a real run.
class GetModeTest : public ::testing::Test {
 protected:
  // A failed assertion in here makes GoogleTest skip the test body, so no test queries a state
  // file that was not written.
  void SetUp() override {
    ws_.Write("m.json", ModelFile(R"({
        "project.name": {"type": "string"},
        "project.percent": {"type": "string"},
        "build.number": {"type": "int"},
        "build.ok": {"type": "bool"},
        "build.ratio": {"type": "float"},
        "build.tags": {"type": "[]string"},
        "build.unset": {"type": "string"}})"));
    // The name differs from the "demo" saved below, so printing "other" proves that the file given
    // as an argument was read.
    ws_.Write("other.json", R"({"data": {"project": {"name": "other"}}})");
    ws_.Write("mismatch.json", R"({"data": {"build": {"number": "x"}}})");
    // build.unset is declared but gets no value, for the "no value available" case.
    // tandor.break=true ends the run with 8, yet the state is still written.
    RunResult run = ws_.Run({"--model", "m.json", "project.name=demo", "project.percent=100%s done",
                             "build.number=42", "build.ok=1", "build.ratio=0.5",
                             "build.tags=[\"a\"]", "tandor.break=true"});
    ASSERT_EQ(run.exit_code, 8) << run.out;
  }

  // GoogleTest builds a new fixture for each test, so files that one test adds are not seen by the
  // next.
  Workspace ws_;
};

TEST_F(GetModeTest, PrintsTheValueWithoutALineEnd) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Names match in the environment variable form too: PROJECT_NAME finds project.name. The percent
  // value would come out changed if it were used as a format string, and build.ok, set as 1,
  // prints as true.
  for (const Case& c : std::vector<Case>{
           {{"--get", "project.name"}, "demo"},
           {{"--get", "PROJECT_NAME"}, "demo"},
           {{"--get", "project.percent"}, "100%s done"},
           {{"--get", "build.number"}, "42"},
           {{"--get", "build.ok"}, "true"},
           {{"--get", "tandor.break"}, "true"},  // never exit code 8 here
           {{"--get", "project.name", "other.json"}, "other"},
           {{"--get", "project.name", ws_.Path("tandor_state.json")}, "demo"},
       }) {
    SCOPED_TRACE(c.args[1]);
    RunResult run = ws_.Run(c.args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(GetModeTest, FailuresGoToStandardErrorWithNine) {
  const std::string bad_arguments =
      "invalid arguments provided for --get.\nPlease see --help for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // One name and an optional file are accepted, so none or three arguments are refused and echoed
  // in brackets. A word after --get is a name even if it looks like an option. mismatch.json fails
  // on build.number although project.name was asked for, since the whole file is checked on
  // loading.
  for (const Case& c : std::vector<Case>{
           {{"--get"}, bad_arguments + "[]\n"},
           {{"--get", "a", "b", "c"}, bad_arguments + "[a b c]\n"},
           {{"--get", "--verbose"},
            "unable to retrieve resource --verbose: no resource named --verbose\n"},
           {{"--get", "no.such"},
            "unable to retrieve resource no.such: no resource named no.such\n"},
           {{"--get", "build.unset"},
            "unable to retrieve resource build.unset: no value available for build.unset\n"},
           {{"--get", "build.ratio"}, "unable to convert resource value for output\n"},
           {{"--get", "build.tags"}, "unable to convert resource value for output\n"},
           {{"--get", "project.name", "missing.json"},
            "Error loading state file: open missing.json: no such file or directory\n"},
           {{"--get", "project.name", "mismatch.json"},
            "Error loading state file: the type of the value 'string' in state file do not "
            "match with the type 'int' associated with the resource 'build.number'\n"},
       }) {
    // The bare --get case has no second element to index.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "none");
    RunResult run = ws_.Run(c.args);
    EXPECT_EQ(run.exit_code, 9);
    EXPECT_EQ(run.out, "");  // not even an event line
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(GetModeTest, ABrokenStateFilePrintsNoEventLine) {
  ws_.Write("broken.json", "{\"data\": ");
  RunResult run = ws_.Run({"--get", "project.name", "broken.json"});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_EQ(run.out, "");
  // Only the prefix is compared, leaving the wording of the parse error free.
  EXPECT_THAT(run.err, StartsWith("Error loading state file: "));
}

TEST(GetFolderTest, ReadsAgainstTheSavedSchemaOfTheWorkingFolder) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"a.s": {"type": "string"}})"));
  ASSERT_EQ(ws.Run({"--model", "m.json", "a.s=hi"}).exit_code, 0);
  EXPECT_EQ(ws.Run({"--get", "a.s"}).out, "hi");
  // In another folder the same state file cannot be read: an extension
  // folder brings no schema to --get.
  Workspace other;
  // Only the state file is copied. The schema saved by the --model run stays in the first
  // workspace, so a.s is unknown here although the file holds its value.
  other.Write("tandor_state.json", ws.Read("tandor_state.json"));
  other.Write("ext/m.json", R"({"schema": {"a.s": {"type": "string"}}})");
  other.SetEnv("TANDOR_EXTENSIONS", other.Path("ext"));
  RunResult run = other.Run({"--get", "a.s"});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_EQ(run.err, "unable to retrieve resource a.s: no resource named a.s\n");
}

}  // namespace
}  // namespace tandor::e2e::shortcuts
