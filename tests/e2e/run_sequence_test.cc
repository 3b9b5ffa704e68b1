// The run sequence of a full run: the files it leaves, start-up failures and
// their exit codes, the order of the option passes, resource arguments and
// the precedence of exit codes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::run_sequence {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Tests compare this with a whole element of EventLines, so the prefix and the capital N matter.
// "no adapters queued for stage ..." is a separate warning that can appear in the same run.
const char kNoAdapters[] = "[Tandor] WARNING: No adapters to run";

// The single warning must reach both standard output and the log file, while standard error stays
// empty. Having nothing to run counts as success, so the code is 0.
TEST(RunSequenceTest, NoArgumentsWritesTheThreeFilesAndSucceeds) {
  Workspace ws;
  RunResult run = ws.Run({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(EventLines(run.out), ElementsAre(kNoAdapters));
  // The comparison is byte for byte: two-space indentation, a final line end, and null rather than
  // an empty list when no adapter was loaded.
  EXPECT_EQ(ws.Read("tandor_state.json"), "{\n  \"data\": {},\n  \"adapters\": null\n}\n");
  EXPECT_THAT(EventLines(ws.Read("tandor.log")), ElementsAre(kNoAdapters));
  EXPECT_TRUE(ws.Exists(".tandor/schema.json"));
}

// One command line with the failure it must cause. The name becomes the suffix of the test's name,
// so it has to be unique and made of characters gtest accepts there.
struct StartupFailure {
  std::string name;
  std::vector<std::string> args;
  int exit_code;
  std::string message;  // an event line on standard output
};

class StartupFailureTest : public ::testing::TestWithParam<StartupFailure> {};

// A start-up failure prints its ERROR event, ends with its code and leaves the
// files of an earlier run exactly as they were.
TEST_P(StartupFailureTest, EndsWithItsCodeAndTouchesNoFile) {
  const StartupFailure& c = GetParam();
  Workspace ws;
  // Every case gets the same set of files, including the cases whose arguments name none of them.
  // This model is well formed apart from its version, which is not the supported 0.0.1.
  ws.Write("v2.json", R"({"version": "0.0.2", "schema": {}})");
  // The first record is valid and the second has an unknown type, so the failure comes after an
  // adapter has already been accepted.
  ws.Write("bad-type.json", "[" + ToolAdapter("x", "build", {"true"}) + ", " +
                                R"({"name": "y", "type": "shell", "config": {}}])");
  // The upper-case spelling still collides with the built-in tandor.break, so the model is refused
  // although no name matches it letter for letter.
  ws.Write("reserved-model.json",
           R"([{"name": "m", "type": "json", "config": {"command": ["true"]},
                "model": {"TANDOR.BREAK": {"type": "string"}}}])");
  // These marker texts are what the checks after the run look for. A start-up path that opened
  // either file for writing before failing would lose them.
  ws.Write("tandor_state.json", "earlier state");
  ws.Write("tandor.log", "earlier log");
  // An empty saved schema does not stop the run: each case still reaches its own error. It must
  // also still be empty afterwards, which shows that a failed start-up saves no schema.
  ws.Write(".tandor/schema.json", "");

  RunResult run = ws.Run(c.args);
  EXPECT_EQ(run.exit_code, c.exit_code);
  // Contains rather than an exact list, because other lines may surround the error: bad-type.json
  // loads adapter x before y is refused, and the model version error is followed by an empty line.
  EXPECT_THAT(EventLines(run.out), Contains(c.message));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ws.Read("tandor_state.json"), "earlier state");
  EXPECT_EQ(ws.Read("tandor.log"), "earlier log");
  EXPECT_EQ(ws.Read(".tandor/schema.json"), "");
}

// Faults in the command line, in resource arguments and in --state end with 9; faults in
// --adapters and --model files end with 1. The %d in missing%d.json must come out unchanged, so a
// file name may not be treated as a format string. In WordWithoutEquals the stray word fails even
// though a valid --stage follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailureTest,
    ::testing::Values(
        StartupFailure{"OptionWithoutItsArgument",
                       {"--verbose", "--out"},
                       9,
                       "[Tandor] ERROR: The --out option takes 1 arguments. Please run "
                       "the --help option for usage information"},
        StartupFailure{"WordWithoutEquals",
                       {"word", "--stage", "build"},
                       9,
                       "[Tandor] ERROR: unknown option: word"},
        StartupFailure{"KeyOutsideThePattern",
                       {"a-b=1"},
                       9,
                       "[Tandor] ERROR: The keys 'a-b' have invalid format, Keys should "
                       "be alphanumeric and can contain . or _"},
        StartupFailure{"UnknownResource",
                       {"x.y=100%s"},
                       9,
                       "[Tandor] ERROR: Unable to set resource 'x.y' from provided value: "
                       "no resource named x.y"},
        StartupFailure{"ValueOfTheWrongType",
                       {"tandor.break=maybe"},
                       9,
                       "[Tandor] ERROR: Unable to set resource 'tandor.break' from "
                       "provided value: the type of the supplied value 'string' do not "
                       "match with the type 'bool' associated with the resource "
                       "'tandor.break'"},
        StartupFailure{"MissingStateFile",
                       {"--state", "missing%d.json"},
                       9,
                       "[Tandor] ERROR: open missing%d.json: no such file or directory"},
        StartupFailure{"MissingAdapterFile",
                       {"--adapters", "missing.json"},
                       1,
                       "[Tandor] ERROR: Please make sure a valid JSON file path is "
                       "supplied with --adapters option"},
        StartupFailure{"UnknownAdapterType",
                       {"--adapters", "bad-type.json"},
                       1,
                       "[Tandor] ERROR: cannot find implementation for adapter type "
                       "'shell'"},
        StartupFailure{"AdapterModelRefused",
                       {"--adapters", "reserved-model.json"},
                       1,
                       "[Tandor] ERROR: processing of model configured with adapter m "
                       "failed with error: the resource namespace 'TANDOR.BREAK' is "
                       "already being used internally, please use a different resource "
                       "namespace"},
        StartupFailure{"MissingModel",
                       {"--model", "missing.json"},
                       1,
                       "[Tandor] ERROR: open missing.json: no such file or directory"},
        StartupFailure{"ModelOfAnotherVersion",
                       {"--model", "v2.json"},
                       1,
                       "[Tandor] ERROR: the schema version is different than the "
                       "current version '0.0.1' supported"}),
    [](const auto& info) { return info.param.name; });

// This error text carries its own line end, which splits off an extra empty element. The exact
// list pins that down, where the ModelOfAnotherVersion case above would pass with or without it.
TEST(RunSequenceTest, AModelVersionErrorEndsWithAnEmptyLine) {
  Workspace ws;
  ws.Write("v2.json", R"({"version": "0.0.2", "schema": {}})");
  RunResult run = ws.Run({"--model", "v2.json"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(EventLines(run.out),
              ElementsAre("[Tandor] ERROR: the schema version is different than the "
                          "current version '0.0.1' supported",
                          ""));
}

// The saved schema is checked before even --help is served. The message goes to standard error
// without the event prefix, and the code is 9, whereas the same version given through --model ends
// with 1 and an ERROR event.
TEST(RunSequenceTest, ABrokenSavedSchemaStopsBeforeAnything) {
  Workspace ws;
  ws.Write(".tandor/schema.json", R"({"version": "0.0.2", "schema": {}})");
  RunResult run = ws.Run({"--help"});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "the schema version in schema file is different than the current version "
            "'0.0.1' supported\n");
}

// The INFO line about the log comes out before the file is opened, so it appears even though
// opening fails. The failure itself goes to standard error as plain text.
TEST(RunSequenceTest, ALogFileThatCannotBeCreatedEndsWithOneAndRunsNothing) {
  Workspace ws;
  ws.Write("a.json", "[" + ToolAdapter("touch", "build", {"sh", "-c", "touch ran"}) + "]");
  RunResult run =
      ws.Run({"--adapters", "a.json", "--stage", "build", "--log", "no/such/dir/x.log"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "open no/such/dir/x.log: no such file or directory\n");
  EXPECT_THAT(EventLines(run.out), Contains("[Tandor] INFO: Writing logs to no/such/dir/x.log"));
  // The adapter's tool would create this file, so its absence shows that no adapter was started.
  // The state file is missing too, unlike after a failed adapter, which still leaves one.
  EXPECT_FALSE(ws.Exists("ran"));
  EXPECT_FALSE(ws.Exists("tandor_state.json"));
}

// --out takes the next word whatever it looks like. Here "--help" becomes the name of the state
// file, so no usage text is printed and the default state file is not written.
TEST(RunSequenceTest, OptionArgumentsAreTakenAsTheyAre) {
  Workspace ws;
  RunResult run = ws.Run({"--out", "--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.out, Not(HasSubstr("Velmoran Tandor")));
  EXPECT_TRUE(ws.Exists("--help"));
  EXPECT_FALSE(ws.Exists("tandor_state.json"));
}

// --help wins from the middle of the line: the --out before it has no effect, and a=b after it is
// not applied. No model here declares a resource a, so applying it would end the run with 9
// instead of 0.
TEST(RunSequenceTest, AShortcutEndsTheWalkBeforeAnyOptionRuns) {
  Workspace ws;
  RunResult run = ws.Run({"--stage", "build", "--out", "x.json", "--help", "a=b"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.out, HasSubstr("Velmoran Tandor"));
  EXPECT_FALSE(ws.Exists("x.json"));
  EXPECT_FALSE(ws.Exists("tandor.log"));
}

TEST(RunSequenceTest, OptionsRunByPassThenInCommandLineOrder) {
  Workspace ws;
  // Each resource name tells which file declared it, so the --schema output shows which files had
  // been read by then. The adapter serves only to bring in its model: its stage x is not requested
  // in these runs.
  ws.Write("m.json", ModelFile(R"({"from.model": {"type": "string"}})"));
  ws.Write("a.json", R"([{"name": "declares", "type": "json", "stage": "x",
                          "config": {"command": ["true"]},
                          "model": {"from.adapter": {"type": "int"}}}])");
  // --model (pass 0) runs before --schema (pass 2) whatever their order;
  // --adapters runs before --schema when it comes first on the line.
  RunResult run = ws.Run({"--schema", "--model", "m.json"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.out, HasSubstr("from.model"));

  run = ws.Run({"--adapters", "a.json", "--schema"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.out, HasSubstr("from.adapter"));

  // --schema ends the run before a later --adapters is read.
  run = ws.Run({"--schema", "--adapters", "missing.json"});
  // The missing adapter file would end a run with 1 if it were read, so code 0 shows that it was
  // not reached.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.out, Not(HasSubstr("Please make sure")));
}

// A repeated stage is not merged: "Build" and "build" give two entries with "test" between them.
// The Starting lines for the whole list come first, then the warnings in the same order, then the
// general one.
TEST(RunSequenceTest, StagesAreLowerCasedAndKeptInOrder) {
  Workspace ws;
  RunResult run = ws.Run({"--stage", "Build", "--stage", "TEST", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(EventLines(run.out),
              ElementsAre("[Tandor] INFO: Starting adapters for stage build",
                          "[Tandor] INFO: Starting adapters for stage test",
                          "[Tandor] INFO: Starting adapters for stage build",
                          "[Tandor] WARNING: no adapters queued for stage build",
                          "[Tandor] WARNING: no adapters queued for stage test",
                          "[Tandor] WARNING: no adapters queued for stage build", kNoAdapters));
}

// A later --out replaces an earlier one instead of adding a second target, so the first file is
// not even created.
TEST(RunSequenceTest, TheLastOutWins) {
  Workspace ws;
  RunResult run = ws.Run({"--out", "first.json", "--out", "second.json"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(ws.Exists("first.json"));
  EXPECT_TRUE(ws.Exists("second.json"));
}

TEST(RunSequenceTest, StateAndAdapterFilesLoadInCommandLineOrder) {
  Workspace ws;
  // This record and the one in a.json share the name x but differ in stage, so the tests below
  // depend on the name alone. No --stage is given, and neither adapter is asked to run.
  ws.Write("s.json", R"({"data": {}, "adapters": [{"name": "x", "type": "json",
                         "stage": "old", "status": "done", "config": {"command": ["true"]}}]})");
  ws.Write("a.json", "[" + ToolAdapter("x", "new", {"true"}) + "]");
  const std::string taken =
      "[Tandor] WARNING: an adapter named x already exists. Adapter name must be unique";

  // The state file's record comes first; the adapter file's record of the
  // same name is then refused with a warning.
  RunResult run = ws.Run({"--state", "s.json", "--adapters", "a.json"});
  // Refusing a duplicate name is a warning, not a failure: the run goes on and ends with 0.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(EventLines(run.out), Contains(taken));

  // The adapter file comes first; a state file's records are accepted
  // whatever their names.
  run = ws.Run({"--adapters", "a.json", "--state", "s.json"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(EventLines(run.out), Not(Contains(taken)));
  // Both records end up in the written state, so names in a state file need not be unique. The
  // pattern includes the space after the colon, as the state file is written with one.
  EXPECT_EQ(Count(ws.Read("tandor_state.json"), "\"name\": \"x\""), 2u);
}

// Each record's lines come in the order of the file, the record's own
// warning before its adapter, and loading stops at a record that ends it.
TEST(RunSequenceTest, AnAdapterFileSaysEachRecordsLinesInItsOrder) {
  const std::string taken =
      "[Tandor] WARNING: an adapter named a already exists. Adapter name must be unique";
  struct Case {
    std::string name;
    std::vector<std::string> records;
    std::vector<std::string> lines;
  };
  // In the first case p sets r.x and waits for r.y, and q does the reverse, so the cycle shows up
  // only when q joins. That ERROR does not stop the loading: b, with an unknown member, still
  // loads, the second a is skipped, and c loads. The refused model of m does end it, so e leaves
  // no line. In the second case the unknown type of y ends it in the same way.
  const std::vector<Case> cases = {
      {"RefusalsAndACycle",
       {ToolAdapter("a", "s", {"true"}), ToolAdapter("p", "s", {"true"}, {"r.x"}, {"r.y"}),
        ToolAdapter("q", "s", {"true"}, {"r.y"}, {"r.x"}),
        R"({"name": "b", "type": "json", "config": {"command": ["true"], "requires": []}})",
        ToolAdapter("a", "s", {"true"}), ToolAdapter("c", "s", {"true"}),
        R"({"name": "m", "type": "json", "config": {"command": ["true"]},
            "model": {"TANDOR.BREAK": {"type": "string"}}})",
        ToolAdapter("e", "s", {"true"})},
       {"[Tandor] INFO: New adapter loaded: a", "[Tandor] INFO: New adapter loaded: p",
        "[Tandor] INFO: New adapter loaded: q",
        "[Tandor] ERROR: Found adapter dependency cycle: q already in [q p]",
        "[Tandor] WARNING: adapter b: unknown config member requires",
        "[Tandor] INFO: New adapter loaded: b", taken, "[Tandor] INFO: New adapter loaded: c",
        "[Tandor] ERROR: processing of model configured with adapter m failed with error: the "
        "resource namespace 'TANDOR.BREAK' is already being used internally, please use a "
        "different resource namespace"}},
      {"AnUnknownType",
       {ToolAdapter("a", "s", {"true"}), ToolAdapter("a", "s", {"true"}),
        R"({"name": "y", "type": "shell", "config": {}})", ToolAdapter("e", "s", {"true"})},
       {"[Tandor] INFO: New adapter loaded: a", taken,
        "[Tandor] ERROR: cannot find implementation for adapter type 'shell'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    std::string file = "[";
    // The text is just "[" (size 1) until the first record is added, so a comma goes before every
    // record but the first.
    for (const std::string& record : c.records) file += (file.size() > 1 ? ", " : "") + record;
    ws.Write("a.json", file + "]");
    RunResult run = ws.Run({"--adapters", "a.json"});
    EXPECT_EQ(run.exit_code, 1);
    // The whole list is compared, so an extra line, such as one for a record after the stopping
    // point, fails the test just as a missing line does.
    EXPECT_EQ(EventLines(run.out), c.lines);
  }
}

// Counts pieces, not bytes: repeating a two-byte character 512 times gives 1024 bytes. Zero times
// gives an empty string.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(RunSequenceTest, ResourceArgumentLimitsCountBytes) {
  Workspace ws;
  // "k." is 2 bytes and the rest 126, which makes exactly 128, the longest key accepted.
  const std::string key128 = "k." + Repeat("x", 126);
  ws.Write("m.json", ModelFile("{\"" + key128 + "\": {\"type\": \"string\"}, " +
                               "\"v.s\": {\"type\": \"string\"}}"));
  const std::string key_limit =
      "[Tandor] ERROR: The maximum allowed length of a key is 128 characters, one or "
      "more keys exceed the limit allowed";
  const std::string value_limit =
      "[Tandor] ERROR: The maximum allowed length of a value is 1024 characters, one "
      "or more values exceed the limit allowed";

  struct Case {
    std::string argument;
    int exit_code;
    std::string error;
  };
  // Each limit is tried at its edge and beyond it. The 129-byte key is not declared in the model,
  // yet the length error is what must be reported. The 600 two-byte characters are refused
  // although 600 is below 1024, because the limit counts bytes even though the message says
  // characters. An empty value is accepted.
  for (const Case& c : std::vector<Case>{
           {key128 + "=v", 0, ""},
           {key128 + "x=v", 9, key_limit},
           {"v.s=" + Repeat("v", 1024), 0, ""},
           {"v.s=" + Repeat("\xc3\xa9", 512), 0, ""},  // 1024 bytes
           {"v.s=" + Repeat("v", 1025), 9, value_limit},
           {"v.s=" + Repeat("\xc3\xa9", 600), 9, value_limit},  // 1200 bytes
           {"v.s=", 0, ""},
       }) {
    // The arguments can exceed a thousand bytes, so the trace shows the first 12 and the total
    // size. For the two-byte values that is "v.s=" plus four whole characters.
    SCOPED_TRACE(c.argument.substr(0, 12) + "... of " + std::to_string(c.argument.size()));
    // The workspace is shared by the cases, so each run starts with the files that earlier ones
    // left behind.
    RunResult run = ws.Run({"--model", "m.json", c.argument});
    EXPECT_EQ(run.exit_code, c.exit_code);
    if (!c.error.empty()) {
      EXPECT_THAT(EventLines(run.out), Contains(c.error));
    }
  }
  // A value at the limit arrives whole.
  ASSERT_EQ(ws.Run({"--model", "m.json", "v.s=" + Repeat("\xc3\xa9", 512)}).exit_code, 0);
  // This run gets no --model and no value; it answers from what the run before it saved, which is
  // why that run is asserted. The output is the bare value, without a line end.
  EXPECT_EQ(ws.Run({"--get", "v.s"}).out, Repeat("\xc3\xa9", 512));
}

TEST(RunSequenceTest, AFailedAdapterStillLeavesTheStateFile) {
  Workspace ws;
  ws.Write("a.json",
           "[" + ToolAdapter("broken", "build", {"sh", "-c", "echo 'it broke' >&2; exit 3"}) + "]");
  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  // The run has its own code for a failed adapter; the tool's 3 appears only in the event text.
  EXPECT_EQ(run.exit_code, 2);
  // The tool's error stream ends with a line end, which the event keeps.
  EXPECT_THAT(EventLines(run.out), Contains("[broken] ERROR: Adapter failed: it broke"));
  // The line end kept from the tool's error text cuts the event in two, so the exit status stands
  // at the start of a separate element.
  EXPECT_THAT(EventLines(run.out), Contains(": exit status 3"));
  EXPECT_THAT(ws.Read("tandor_state.json"), HasSubstr("\"status\": \"failed\""));
  EXPECT_TRUE(ws.Exists(".tandor/schema.json"));
}

// One command line and environment with the code that must win when several outcomes compete.
struct Precedence {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int exit_code;
};

class ExitCodePrecedenceTest : public ::testing::TestWithParam<Precedence> {};

TEST_P(ExitCodePrecedenceTest, DecidesTheCode) {
  const Precedence& c = GetParam();
  Workspace ws;
  // The file is present in every case but matters only where --adapters names it; its tool, false,
  // then fails and calls for code 2.
  ws.Write("a.json", "[" + ToolAdapter("broken", "build", {"false"}) + "]");
  for (const auto& [name, value] : c.env) ws.SetEnv(name, value);
  EXPECT_EQ(ws.Run(c.args).exit_code, c.exit_code);
}

// The order shown is 8 for a break over 2 for a failed adapter over 3 for an unwritable state
// file, and 8 also beats the 9 of a start-up failure. BreakOverEverything has the first three at
// once: the adapter fails, the state path has no folder, and tandor.break=1, which is read as
// true, decides. A value of false leaves the code at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodePrecedenceTest,
    ::testing::Values(Precedence{"UnwritableStateFile", {"--out", "no/such/dir/s.json"}, {}, 3},
                      Precedence{"AdapterFailureOverUnwritableStateFile",
                                 {"--adapters", "a.json", "--stage", "build", "--out",
                                  "no/such/dir/s.json"},
                                 {},
                                 2},
                      Precedence{"BreakOverAdapterFailure",
                                 {"--adapters", "a.json", "--stage", "build", "tandor.break=true"},
                                 {},
                                 8},
                      Precedence{"BreakOverEverything",
                                 {"--adapters", "a.json", "--stage", "build", "--out",
                                  "no/such/dir/s.json", "tandor.break=1"},
                                 {},
                                 8},
                      // The variable is applied in pass 1; the failing --state of pass 2
                      // would end the run with 9.
                      Precedence{"BreakOverStartupFailure",
                                 {"--state", "missing.json"},
                                 {{"TANDOR_TANDOR_BREAK", "true"}},
                                 8},
                      Precedence{"BreakFalse", {"tandor.break=false"}, {}, 0}),
    [](const auto& info) { return info.param.name; });

TEST(RunSequenceTest, AnUnwritableSavedSchemaEndsWithThreeAfterTheStateFile) {
  Workspace ws;
  // With a plain file at this path, .tandor/schema.json cannot be created. The state file is still
  // written, and the code is 3, the same as for a state file that cannot be written.
  ws.Write(".tandor", "a file where the folder should be");
  RunResult run = ws.Run({});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_TRUE(ws.Exists("tandor_state.json"));
  EXPECT_EQ(ws.Read(".tandor"), "a file where the folder should be");
}

TEST(RunSequenceTest, TheBreakWarningIsTheLastLine) {
  Workspace ws;
  RunResult run = ws.Run({"tandor.break=true"});
  EXPECT_EQ(run.exit_code, 8);
  EXPECT_THAT(EventLines(run.out),
              ElementsAre(kNoAdapters,
                          "[Tandor] WARNING: Breaking the build as 'tandor.break' has been "
                          "set to true"));
  // The state file was written before the warning: it holds the value.
  EXPECT_THAT(ws.Read("tandor_state.json"), HasSubstr("\"break\": true"));
}

// A default adapter for "tandor.break" runs only when an adapter of the run
// waits for the resource; the final read of the entry never starts it, and
// never waits for it.
TEST(RunSequenceTest, TheFinalBreakReadLeavesADefaultAdapterAlone) {
  Workspace ws;
  // brk would set tandor.break to true if it ran, and reader in stage check is the one adapter
  // that waits for it. The exit code therefore tells whether brk was started.
  ws.Write("a.json", R"([{"name": "brk", "type": "default", "stage": "build",
                          "config": {"set": {"key": "tandor.break", "value": true}}},
                         )" +
                         ToolAdapter("reader", "check", {"true"}, {}, {"tandor.break"}) + "]");
  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // The quotes matter: the adapter's own config may hold "tandor.break", which this pattern does
  // not match, while a value that was set would be stored under the key "break".
  EXPECT_THAT(ws.Read("tandor_state.json"), Not(HasSubstr("\"break\"")));

  // Now reader waits for the resource, and that starts brk although its stage, build, was not
  // requested. The value becomes true and the run ends with 8.
  run = ws.Run({"--adapters", "a.json", "--stage", "check"});
  EXPECT_EQ(run.exit_code, 8) << run.out;
  EXPECT_THAT(EventLines(run.out), Contains("[brk] INFO: Adapter finished"));
}

TEST(BreakTest, AScratchOutLeavesTheEarlierStateFileAlone) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"s.a": {"type": "string"}})"));
  // Asserted, because without a successful first run there is no state file to compare with.
  ASSERT_EQ(ws.Run({"--model", "m.json", "s.a=kept"}).exit_code, 0);
  const std::string state = ws.Read("tandor_state.json");
  // The broken run writes its state to scratch.json, so neither the break value nor the loss of
  // s.a can reach the default file. The comparison below is of the full text.
  EXPECT_EQ(ws.Run({"tandor.break=true", "--out", "scratch.json"}).exit_code, 8);
  EXPECT_EQ(ws.Read("tandor_state.json"), state);
}

}  // namespace
}  // namespace tandor::e2e::run_sequence
