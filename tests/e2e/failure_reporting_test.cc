// Honest results: a run that fails says so in its exit code and in an event
// that names the failure, and nothing a user gave is silently dropped or
// leaked. Restored adapter records, dependency cycles, broken adapter files,
// unsafe adapter names, the dynamic-resource limit, reader errors and state
// files written under another schema.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::failure_reporting {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// No run of this file should take more than a few seconds; a longer one hangs.
constexpr std::chrono::seconds kHangLimit(20);

RunResult RunLimited(Workspace& ws, const std::vector<std::string>& args) {
  return RunProgram(TandorBin(), args, ws.path(), ws.env(), kHangLimit);
}

// `record` (a JSON object text) with the member "status" added in front.
std::string WithStatus(const std::string& status, const std::string& record) {
  return "{\"status\": " + QuoteJsonString(status) + ", " + record.substr(1);
}

std::string StateFileWith(const std::string& adapters) {
  return R"({"data": {}, "adapters": [)" + adapters + "]}";
}

// ---- Restored adapter records ----

struct Restored {
  std::string status;  // as the state file holds it
  bool runs;
  std::string status_after;
};

void PrintTo(const Restored& c, std::ostream* os) { *os << c.status; }

class RestoredStatusTest : public ::testing::TestWithParam<Restored> {};

// A record restored as "queued" is the way to force one adapter to run: it
// runs whatever its stage, beside the adapters of the requested stage.
// A record restored in the middle of a run cannot be resumed and is "failed".
TEST_P(RestoredStatusTest, OnlyQueuedRunsWhateverItsStage) {
  const Restored& c = GetParam();
  Workspace ws;
  ws.Write("s.json", StateFileWith(WithStatus(
                         c.status, ToolAdapter("forced", "other", {"sh", "-c", "touch ran"}))));
  ws.Write("a.json", "[" + ToolAdapter("build", "build", {"true"}) + "]");
  RunResult run = RunLimited(ws, {"--state", "s.json", "--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ws.Exists("ran"), c.runs);
  EXPECT_EQ(Count(run.out, "[forced] INFO: Starting Adapter"), c.runs ? 1u : 0u);
  EXPECT_THAT(ws.Read("tandor_state.json"),
              HasSubstr("\"stage\": \"other\",\n      \"status\": \"" + c.status_after + "\""));
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoredStatusTest,
                         ::testing::Values(Restored{"queued", true, "done"},
                                           Restored{"running", false, "failed"},
                                           Restored{"waiting", false, "failed"},
                                           Restored{"initializing", false, "failed"}),
                         [](const auto& info) { return info.param.status; });

// A "queued" adapter that nobody runs (the start-up failed) and a default
// adapter registered for "tandor.break" never make the final read of
// "tandor.break" wait: the run ends with its own code.
TEST(HonestResultsTest, TheFinalBreakReadNeverWaits) {
  Workspace ws;
  ws.Write("s.json",
           StateFileWith(WithStatus("queued", ToolAdapter("forced", "other", {"true"},
                                                          {"tandor.break"}))));
  ws.Write("d.json", R"([{"name": "brk", "type": "default", "stage": "build",
                          "config": {"set": {"key": "tandor.break", "value": true}}}])");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--state", "s.json", "oops"},
           {"--state", "s.json", "--adapters", "d.json", "oops"},
           {"--adapters", "d.json", "oops"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult run = RunLimited(ws, args);
    EXPECT_EQ(run.exit_code, 9) << run.out;
    EXPECT_THAT(EventLines(run.out), Contains("[Tandor] ERROR: unknown option: oops"));
    EXPECT_THAT(run.out, Not(HasSubstr("Starting Adapter")));
  }
}

// ---- The state file keeps secrets out of adapter records ----

TEST(HonestResultsTest, ADefaultAdapterForASensitiveResourceLeavesItsValueOut) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"tok.secret": {"type": "string", "isSensitive": true},
                                   "tok.plain": {"type": "string"}})"));
  ws.Write("a.json", R"([
      {"name": "secretdef", "type": "default", "stage": "build",
       "config": {"set": {"key": "Tok_Secret", "value": "hunter2"}}},
      {"name": "plaindef", "type": "default", "stage": "build",
       "config": {"set": {"key": "tok.plain", "value": "visible"}}},
      )" + ToolAdapter("user", "build", {"true"}, {}, {"tok.secret", "tok.plain"}) +
                         "]");
  RunResult run = RunLimited(ws, {"--model", "m.json", "--adapters", "a.json", "--stage", "build"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string state = ws.Read("tandor_state.json");
  EXPECT_THAT(state, Not(HasSubstr("hunter2")));
  EXPECT_THAT(state, HasSubstr(R"("set": {
          "key": "Tok_Secret"
        })"));
  EXPECT_THAT(state, HasSubstr(R"("value": "visible")"));
  EXPECT_THAT(ws.Read("tandor.log"), Not(HasSubstr("hunter2")));
  // The next job reads that state file as it is.
  EXPECT_EQ(RunLimited(ws, {"--model", "m.json", "--state", "tandor_state.json"}).exit_code, 0);
}

// A tool that shows the secret it was given: the console, the run's log and
// the tool's own log files carry "***" where the value was, also in the
// failure text taken from its error stream.
TEST(HonestResultsTest, ASecretInAToolsOutputIsMasked) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"tok.secret": {"type": "string", "isSensitive": true}})"));
  ws.Write("a.json", "[" +
                         ToolAdapter("echoer", "build",
                                     {"sh", "-c",
                                      "s=$(sed -n 's/.*\"secret\": \"\\(.*\\)\"/\\1/p' \"$0\")\n"
                                      "printf 'token: %.4s' \"$s\"; sleep 0.1\n"
                                      "printf '%s\\n' \"${s#????}\"\n"
                                      "echo \"failed with $s\" >&2; exit 3"},
                                     {}, {"tok.secret"}) +
                         "]");
  RunResult run = RunLimited(
      ws, {"--model", "m.json", "--adapters", "a.json", "--stage", "build", "tok.secret=hunter2"});
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_THAT(EventLines(run.out), Contains("[echoer] token: ***"));
  EXPECT_THAT(EventLines(run.out),
              Contains("[echoer] ERROR: Adapter failed: failed with ***"));
  std::string tool_logs;
  for (const auto& file : std::filesystem::directory_iterator(ws.Path(".tandor/echoer"))) {
    tool_logs += ws.Read(".tandor/echoer/" + file.path().filename().string());
  }
  EXPECT_THAT(tool_logs, HasSubstr("token: ***\n"));
  EXPECT_THAT(tool_logs, HasSubstr("failed with ***\n"));
  for (const std::string& text : {run.out, ws.Read("tandor.log"), tool_logs}) {
    EXPECT_THAT(text, Not(HasSubstr("hunter2")));
  }
}

// ---- Failures that used to end with 0 ----

class SelfCycleTest : public ::testing::TestWithParam<std::string> {};

// An adapter that consumes what it produces is the only adapter of the stage:
// the cycle fails it, and the run.
TEST_P(SelfCycleTest, FailsTheOnlyAdapterOfTheStage) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"p.x": {"type": "string"}})"));
  ws.Write("a.json", R"([{"name": "selfish", "type": "json", "stage": "build",
                          "config": {"command": ["true"], "produce": ["p.x"], )" +
                         GetParam() + "}}]");
  RunResult run = RunLimited(ws, {"--model", "m.json", "--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_THAT(EventLines(run.out),
              Contains("[selfish] ERROR: Adapter failed: Found adapter dependency cycle: selfish "
                       "already in [selfish]"));
  EXPECT_THAT(run.out, Not(HasSubstr("No adapters to run")));
  EXPECT_THAT(ws.Read("tandor_state.json"), HasSubstr("\"status\": \"failed\""));
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfCycleTest,
                         ::testing::Values(R"("require": ["p.x"])", R"("optional": ["p.*"])"),
                         [](const auto& info) {
                           return info.param.find("require") != std::string::npos ? "Require"
                                                                                  : "Optional";
                         });

struct Undecodable {
  std::string name;
  std::vector<std::string> args;  // besides the broken adapter file
  int exit_code;
};

void PrintTo(const Undecodable& c, std::ostream* os) { *os << c.name; }

class UndecodableAdapterFileTest : public ::testing::TestWithParam<Undecodable> {};

// The run goes on with what could be read, and then ends with 1 unless a
// higher code applies.
TEST_P(UndecodableAdapterFileTest, EndsWithOneUnlessAHigherCodeApplies) {
  const Undecodable& c = GetParam();
  for (bool from_variable : {false, true}) {
    SCOPED_TRACE(from_variable ? "TANDOR_ADAPTERS" : "--adapters");
    Workspace ws;
    ws.Write("bad.json", R"([{"name": "ok", "type": "json", "stage": "build",
                              "config": {"command": ["touch", "ran"]}}, {"name": )");
    ws.Write("failing.json", "[" + ToolAdapter("failing", "build", {"false"}) + "]");
    std::vector<std::string> args = c.args;
    if (from_variable) {
      ws.SetEnv("TANDOR_ADAPTERS", "bad.json");
    } else {
      args.insert(args.begin(), {"--adapters", "bad.json"});
    }
    RunResult run = RunLimited(ws, args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_THAT(run.out, HasSubstr("[Tandor] ERROR: Unable to load adapters from bad.json: "));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndecodableAdapterFileTest,
    ::testing::Values(
        Undecodable{"Alone", {"--stage", "build"}, 1},
        Undecodable{"AnAdapterFailed", {"--adapters", "failing.json", "--stage", "build"}, 2},
        Undecodable{"UnwritableStateFile", {"--out", "no/such/dir/s.json"}, 3},
        Undecodable{"BreakIsTrue", {"tandor.break=true"}, 8},
        Undecodable{"StartupFailure", {"oops"}, 9}),
    [](const auto& info) { return info.param.name; });

// ---- Adapter names that cannot name a tool-log folder ----

struct BadName {
  std::string name;
  std::string adapter_name;
  std::string quoted;  // how the error shows it
};

void PrintTo(const BadName& c, std::ostream* os) { *os << c.name; }

class UnsafeAdapterNameTest : public ::testing::TestWithParam<BadName> {};

TEST_P(UnsafeAdapterNameTest, IsRefusedWhereverRecordsAreLoaded) {
  const BadName& c = GetParam();
  const std::string record = ToolAdapter(c.adapter_name, "build", {"touch", "ran"});
  const std::string error =
      "invalid adapter name " + c.quoted +
      ": an adapter name names the folder of its tool logs and must not be empty, nor hold "
      "\"/\" or a control character, nor be \".\", \"..\" or \"schema.json\" in any letter case";
  struct Source {
    std::string file;
    std::string content;
    std::vector<std::string> args;
    int exit_code;
    std::string event;  // the start of the ERROR event
  };
  for (const Source& source :
       {Source{"a.json", "[" + record + "]", {"--adapters", "a.json"}, 1, "[Tandor] ERROR: "},
        Source{"s.json", StateFileWith(WithStatus("loaded", record)), {"--state", "s.json"}, 9,
               "[Tandor] ERROR: "},
        Source{"ext/e.json", "{\"adapters\": [" + record + "]}", {}, 9,
               "[Tandor] ERROR: Error loading extensions "}}) {
    SCOPED_TRACE(source.file);
    Workspace ws;
    ws.Write(source.file, source.content);
    if (source.args.empty()) ws.SetEnv("TANDOR_EXTENSIONS", ws.Path("ext"));
    std::vector<std::string> args = source.args;
    args.insert(args.end(), {"--stage", "build"});
    RunResult run = RunLimited(ws, args);
    EXPECT_EQ(run.exit_code, source.exit_code) << run.out;
    EXPECT_THAT(run.out, HasSubstr(source.event + error));
    EXPECT_FALSE(ws.Exists("ran"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeAdapterNameTest,
    ::testing::Values(BadName{"Empty", "", "\"\""},
                      BadName{"LineBreak", "a\nb", "\"a\\nb\""},
                      BadName{"Escape", "a\x1b[31m", "\"a\\x1b[31m\""},
                      BadName{"Delete", "a\x7f", "\"a\\x7f\""},
                      BadName{"SavedSchemaFile", "schema.json", "\"schema.json\""},
                      BadName{"SavedSchemaFileInCapitals", "Schema.JSON", "\"Schema.JSON\""}),
    [](const auto& info) { return info.param.name; });

// ---- The dynamic-resource limit ----

// A model of `count` string resources named `prefix`0, `prefix`1, ...
std::string ManyResources(const std::string& prefix, int count) {
  std::string entries = "{";
  for (int i = 0; i < count; ++i) {
    if (i > 0) entries += ", ";
    entries += "\"" + prefix + std::to_string(i) + "\": {\"type\": \"string\"}";
  }
  return ModelFile(entries + "}");
}

// Entries the saved schema already holds, with the same attributes, do not
// count again: the same command works on every run, and the store still
// never grows past the limit.
TEST(HonestResultsTest, TheSameLargeModelWorksOnEveryRun) {
  Workspace ws;
  ws.Write("big.json", ManyResources("big.r", 1100));
  ws.Write("more.json", ManyResources("more.r", 1000));
  for (int run = 0; run < 2; ++run) {
    RunResult result = RunLimited(ws, {"--model", "big.json"});
    EXPECT_EQ(result.exit_code, 0) << "run " << run << ": " << result.out;
  }
  RunResult more = RunLimited(ws, {"--model", "more.json"});
  EXPECT_EQ(more.exit_code, 1);
  EXPECT_THAT(more.out,
              HasSubstr("limit error: the maximum number of dynamic resources allowed is 2048"));
}

// ---- Reader errors never quote the file ----

struct Unreadable {
  std::string name;
  std::string content;
  std::string error;  // names the place and what was expected
};

void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

class ReaderErrorTest : public ::testing::TestWithParam<Unreadable> {};

// Each state file holds the secret "hunter2" (or 7777777 as a number) where
// the reader stops; the error names the line and column instead. (A start-up
// failure writes no log file.)
TEST_P(ReaderErrorTest, NamesThePlaceAndNeverTheContent) {
  const Unreadable& c = GetParam();
  Workspace ws;
  ws.Write("s.json", c.content);
  RunResult run = RunLimited(ws, {"--state", "s.json"});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_THAT(EventLines(run.out), Contains("[Tandor] ERROR: " + c.error));
  for (const std::string& text : {run.out, run.err}) {
    EXPECT_THAT(text, Not(HasSubstr("hunter")));
    EXPECT_THAT(text, Not(HasSubstr("7777")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderErrorTest,
    ::testing::Values(
        Unreadable{"TruncatedString", "{\"data\": {\n  \"tok\": {\"secret\": \"hunter2",
                   "invalid JSON at line 2, column 29: syntax error while parsing value - "
                   "invalid string: missing closing quote"},
        Unreadable{"LineBreakInString", "{\"data\": {\"tok\": {\"secret\": \"hunter2\n\"}}}",
                   "invalid JSON at line 1, column 37: syntax error while parsing value - "
                   "invalid string: control character U+000A (LF) must be escaped to \\u000A "
                   "or \\n"},
        Unreadable{"BrokenLiteral", "{\"data\": {\"tok\": {\"secret\": hunter2}}}",
                   "invalid JSON at line 1, column 29: syntax error while parsing value - "
                   "invalid literal"},
        Unreadable{"NumberOutOfRange", "{\"data\": {\"tok\": {\"pin\": 7777777e7777777}}}",
                   "invalid JSON at line 1, column 26: number out of range"},
        Unreadable{"InvalidUtf8", "{\"data\": {\"tok\": {\"secret\": \xffhunter2}}}",
                   "invalid JSON at line 1, column 29: syntax error while parsing value - "
                   "invalid literal"}),
    [](const auto& info) { return info.param.name; });

// The tool's truncated data exchange file fails the adapter without showing
// what the tool wrote.
TEST(HonestResultsTest, ATruncatedDataExchangeFileIsNotQuoted) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"tok.secret": {"type": "string", "isSensitive": true}})"));
  ws.Write("a.json",
           "[" +
               ToolAdapter("tool", "build",
                           {"sh", "-c", "printf '{\"tok\": {\"secret\": \"hunter2' > \"$0\""},
                           {"tok.secret"}) +
               "]");
  RunResult run = RunLimited(ws, {"--model", "m.json", "--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_THAT(EventLines(run.out),
              Contains("[tool] ERROR: Adapter failed: error loading resources from state file: "
                       "invalid JSON at line 1, column 28: syntax error while parsing value - "
                       "invalid string: missing closing quote"));
  EXPECT_THAT(run.out, Not(HasSubstr("hunter")));
  EXPECT_THAT(ws.Read("tandor.log"), Not(HasSubstr("hunter")));
}

// ---- A state file written under another schema ----

// The second job of a pipeline, run in a fresh folder without the first
// job's saved schema: the values it cannot place are named.
TEST(HonestResultsTest, StateFileValuesTheSchemaDoesNotKnowAreNamed) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"job.known": {"type": "string"}})"));
  ws.Write("s.json", R"({"data": {"job": {"known": "k", "artifact": "a.tgz",
                                          "deep": {"count": 3, "none": null}}},
                         "adapters": null})");
  RunResult run = RunLimited(ws, {"--model", "m.json", "--state", "s.json"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::vector<std::string> warnings;
  for (const std::string& line : EventLines(run.out)) {
    if (line.rfind("[Tandor] WARNING: ", 0) == 0 && line.find("s.json") != std::string::npos) {
      warnings.push_back(line);
    }
  }
  ASSERT_EQ(warnings.size(), 1u) << run.out;
  EXPECT_THAT(warnings[0], HasSubstr("job.artifact"));
  EXPECT_THAT(warnings[0], HasSubstr("job.deep.count"));
  EXPECT_THAT(warnings[0], Not(HasSubstr("job.known")));
  EXPECT_THAT(warnings[0], Not(HasSubstr("job.deep.none")));
  EXPECT_EQ(ws.Run({"--get", "job.known"}).out, "k");
}

}  // namespace
}  // namespace tandor::e2e::failure_reporting
