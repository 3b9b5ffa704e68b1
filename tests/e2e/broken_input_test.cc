// Broken input in every file the tool reads, files of absurd size, values that
// cannot be saved, and tools that misbehave. Each case ends with its clear
// error and its exit code: never a crash, a hang or memory without bound, and
// never the loss of what the earlier run left behind. A run that fails to
// start leaves the state file, the log and the saved schema file of the
// earlier run byte for byte; a run whose adapter failed writes its state file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "testing/base/assert_ok.h"
#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::broken_input {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// What an earlier run left in the working folder: the saved schema file with
// three resources, its state file and its log.
const char kSavedSchema[] =
    R"({"version":"0.0.1","schema":{"a.int":{"type":"int"},"a.list":{"type":"[]int"},)"
    R"("a.str":{"type":"string"}}})";
const char kEarlierState[] =
    "{\n  \"data\": {\n    \"a\": {\n      \"str\": \"earlier\"\n    }\n  },\n  \"adapters\": "
    "null\n}\n";
const char kEarlierLog[] = "earlier log\n";

void LeaveEarlierRun(const Workspace& ws) {
  ws.Write(".tandor/schema.json", kSavedSchema);
  ws.Write("tandor_state.json", kEarlierState);
  ws.Write("tandor.log", kEarlierLog);
}

// Everything the earlier run left is still there, byte for byte.
void ExpectEarlierRunKept(const Workspace& ws) {
  EXPECT_EQ(ws.Read("tandor_state.json"), kEarlierState);
  EXPECT_EQ(ws.Read("tandor.log"), kEarlierLog);
  EXPECT_EQ(ws.Read(".tandor/schema.json"), kSavedSchema);
}

// `depth` levels of `open`, then `inner`, then as many `close`.
std::string Nested(int depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Thousands of levels, far beyond what the reader accepts.
std::string DeepObject() { return Nested(5000, R"({"a": )", "1", "}"); }
std::string DeepArray() { return Nested(5000, "[", "", "]"); }
const char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD, what an invalid byte reads as

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// ---- State file: --state and --get ----

struct BrokenState {
  std::string name;
  std::string content;
  std::string error;  // the ERROR event of --state
  // The get mode reads values only: it fails with the same text when the file
  // itself cannot be read, and otherwise prints the value of a.str.
  bool unreadable = true;
};

void PrintTo(const BrokenState& c, std::ostream* os) { *os << c.name; }

class BrokenStateFileTest : public ::testing::TestWithParam<BrokenState> {};

// The broken file is the state file of the earlier run itself, read back with
// --state and with --get: it is never rewritten.
TEST_P(BrokenStateFileTest, EndsWithNineAndKeepsTheFile) {
  const BrokenState& c = GetParam();
  Workspace ws;
  LeaveEarlierRun(ws);
  ws.Write("tandor_state.json", c.content);

  RunResult run = ws.Run({"--state", "tandor_state.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_THAT(EventLines(run.out), Contains("[Tandor] ERROR: " + c.error));
  EXPECT_EQ(run.err, "");

  RunResult get = ws.Run({"--get", "a.str"});
  if (c.unreadable) {
    EXPECT_EQ(get.exit_code, 9);
    EXPECT_EQ(get.out, "");
    EXPECT_EQ(get.err, "Error loading state file: " + c.error + "\n");
  } else {
    EXPECT_EQ(get.exit_code, 0) << get.err;
    EXPECT_EQ(get.out, "kept");
  }
  EXPECT_EQ(ws.Read("tandor_state.json"), c.content);
  EXPECT_EQ(ws.Read("tandor.log"), kEarlierLog);
  EXPECT_EQ(ws.Read(".tandor/schema.json"), kSavedSchema);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenStateFileTest,
    ::testing::Values(
        BrokenState{"Truncated", R"({"data": {"a": {"str": "x")",
                    "invalid JSON at line 1, column 27: syntax error while parsing object - "
                    "unexpected end of input; expected '}'"},
        BrokenState{"Empty", "", "unexpected end of JSON input"},
        BrokenState{"TopLevelArray", "[]", "a state file must hold a JSON object"},
        BrokenState{"DataIsAnArray", R"({"data": []})",
                    "the resource data must be a JSON object, not []any"},
        BrokenState{"AdaptersIsANumber", R"({"data": {}, "adapters": 5})",
                    "the \"adapters\" of a state file must be a JSON array"},
        BrokenState{"AdapterRecordIsANumber", R"({"adapters": [5]})",
                    "an adapter record must be a JSON object"},
        BrokenState{"AdapterNameIsANumber",
                    R"({"adapters": [{"name": 5, "type": "json", "config": {"command": []}}]})",
                    "the member \"name\" of an adapter record must be text"},
        // The record is read; it fails when the adapter is made from it.
        BrokenState{"AdapterConfigIsAString",
                    R"({"data": {"a": {"str": "kept"}},
                        "adapters": [{"name": "x", "type": "json", "config": "true"}]})",
                    "configuration of adapter \"x\": \"config\" must be a JSON object", false},
        BrokenState{"HugeFloat", R"({"data": {"a": {"int": 1e400}}})",
                    "invalid JSON at line 1, column 24: number out of range"},
        BrokenState{"IntBeyond64Bits", R"({"data": {"a": {"int": 99999999999999999999}}})",
                    "the type of the value 'float64' in state file do not match with the type "
                    "'int' associated with the resource 'a.int'"},
        BrokenState{"DeepNesting", R"({"data": )" + DeepObject() + "}",
                    "invalid JSON at line 1, column 3604: nesting deeper than 600 levels"},
        BrokenState{"DeepNestingInAList", R"({"data": {"a": {"list": )" + DeepArray() + "}}}",
                    "invalid JSON at line 1, column 622: nesting deeper than 600 levels"},
        BrokenState{"InvalidUtf8OutsideStrings", "{\"data\": \xff}",
                    "invalid JSON at line 1, column 10: syntax error while parsing value - "
                    "invalid literal"}),
    [](const auto& info) { return info.param.name; });

// ---- Adapter file: --adapters and TANDOR_ADAPTERS ----

struct BrokenAdapters {
  std::string name;
  std::string content;
  // True when the file was not a valid array of records: the ERROR event is
  // "Unable to load adapters from a.json: " and the reason, an empty line
  // follows, and the run goes on to its normal end, which is 1. False when a
  // record cannot be made into an adapter: the run ends at once with 1.
  bool goes_on;
  std::string error;  // the ERROR event's reason
};

void PrintTo(const BrokenAdapters& c, std::ostream* os) { *os << c.name; }

class BrokenAdapterFileTest : public ::testing::TestWithParam<BrokenAdapters> {};

TEST_P(BrokenAdapterFileTest, GivesItsErrorThroughTheOptionAndTheVariable) {
  const BrokenAdapters& c = GetParam();
  for (bool from_variable : {false, true}) {
    SCOPED_TRACE(from_variable ? "TANDOR_ADAPTERS" : "--adapters");
    Workspace ws;
    LeaveEarlierRun(ws);
    ws.Write("a.json", c.content);
    std::vector<std::string> args = {"--stage", "build"};
    if (from_variable) {
      ws.SetEnv("TANDOR_ADAPTERS", "a.json");
    } else {
      args.insert(args.begin(), {"--adapters", "a.json"});
    }
    RunResult run = ws.Run(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = EventLines(run.out);
    if (!c.goes_on) {
      EXPECT_THAT(lines, Contains("[Tandor] ERROR: " + c.error));
      ExpectEarlierRunKept(ws);
      continue;
    }
    EXPECT_THAT(lines,
                ElementsAre("[Tandor] ERROR: Unable to load adapters from a.json: " + c.error, "",
                            "[Tandor] INFO: Starting adapters for stage build",
                            "[Tandor] WARNING: no adapters queued for stage build",
                            "[Tandor] WARNING: No adapters to run"));
    // A run that went on ends as every run does: its own state file.
    EXPECT_NE(ws.Read("tandor_state.json"), kEarlierState);
    EXPECT_EQ(ws.Run({"--get", "a.str"}).err,
              "unable to retrieve resource a.str: no value available for a.str\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenAdapterFileTest,
    ::testing::Values(
        BrokenAdapters{"Truncated", R"([{"name": "x", "type": "json")", true,
                       "invalid JSON at line 1, column 30: syntax error while parsing object - "
                       "unexpected end of input; expected '}'"},
        BrokenAdapters{"ObjectInsteadOfArray", R"({"adapters": 5})", true,
                       "an adapter file must hold a JSON array of adapter records"},
        BrokenAdapters{"RecordIsANumber", "[5]", true, "an adapter record must be a JSON object"},
        BrokenAdapters{"HugeFloat", R"([{"name": "x", "type": "json", "stage": 1e400}])", true,
                       "invalid JSON at line 1, column 41: number out of range"},
        BrokenAdapters{"ModelEntryIsANumber",
                       R"([{"name": "x", "type": "json", "config": {"command": ["true"]},
                           "model": {"a.b": 5}}])",
                       true, "the schema entry for resource \"a.b\" must be a JSON object"},
        BrokenAdapters{"DeepNesting", DeepArray(), true,
                       "invalid JSON at line 1, column 601: nesting deeper than 600 levels"},
        BrokenAdapters{"InvalidUtf8OutsideStrings", "[\xff]", true,
                       "invalid JSON at line 1, column 2: syntax error while parsing value - "
                       "invalid literal"},
        BrokenAdapters{"ConfigIsAString", R"([{"name": "x", "type": "json", "config": "true"}])",
                       false, "configuration of adapter \"x\": \"config\" must be a JSON object"},
        BrokenAdapters{"CommandIsAString",
                       R"([{"name": "x", "type": "json", "config": {"command": "true"}}])", false,
                       "configuration of adapter \"x\": \"command\" must be a list of strings"},
        BrokenAdapters{"DefaultSetIsANumber",
                       R"([{"name": "d", "type": "default", "config": {"set": 5}}])", false,
                       "configuration of adapter \"d\": \"set\" must be a JSON object"}),
    [](const auto& info) { return info.param.name; });

// ---- Files that carry schema entries: model, extension, saved schema ----

struct BrokenSchema {
  std::string name;
  std::string content;
  // The error each reader gives; an empty text leaves that reader out.
  std::string model_error;      // --model: ERROR event, exit code 1
  std::string extension_error;  // an extension file: ERROR event, exit code 9
  // The saved schema file: one line on standard error before anything else,
  // exit code 9. "SAVED" stands for the file's path.
  std::string saved_error;
};

void PrintTo(const BrokenSchema& c, std::ostream* os) { *os << c.name; }

class BrokenSchemaFileTest : public ::testing::TestWithParam<BrokenSchema> {};

TEST_P(BrokenSchemaFileTest, EndsTheStartUpAndKeepsTheEarlierRun) {
  const BrokenSchema& c = GetParam();
  if (!c.model_error.empty()) {
    SCOPED_TRACE("--model");
    Workspace ws;
    LeaveEarlierRun(ws);
    ws.Write("m.json", c.content);
    RunResult run = ws.Run({"--model", "m.json", "--stage", "build"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(EventLines(run.out), Contains("[Tandor] ERROR: " + c.model_error));
    EXPECT_EQ(run.err, "");
    ExpectEarlierRunKept(ws);
  }
  if (!c.extension_error.empty()) {
    SCOPED_TRACE("extension file");
    Workspace ws;
    LeaveEarlierRun(ws);
    ws.Write("ext/e.json", c.content);
    ws.SetEnv("TANDOR_EXTENSIONS", ws.Path("ext"));
    RunResult run = ws.Run({"--stage", "build"});
    EXPECT_EQ(run.exit_code, 9);
    EXPECT_THAT(EventLines(run.out),
                ElementsAre("[Tandor] ERROR: Error loading extensions " + c.extension_error));
    EXPECT_EQ(run.err, "");
    ExpectEarlierRunKept(ws);
  }
  if (!c.saved_error.empty()) {
    SCOPED_TRACE("saved schema file");
    Workspace ws;
    LeaveEarlierRun(ws);
    ws.Write(".tandor/schema.json", c.content);
    const std::string error = ReplaceAll(c.saved_error, "SAVED", ws.Path(".tandor/schema.json"));
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--stage", "build"}, {"--get", "a.str"}}) {
      RunResult run = ws.Run(args);
      EXPECT_EQ(run.exit_code, 9);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, error + "\n");
    }
    EXPECT_EQ(ws.Read(".tandor/schema.json"), c.content);
    EXPECT_EQ(ws.Read("tandor_state.json"), kEarlierState);
    EXPECT_EQ(ws.Read("tandor.log"), kEarlierLog);
  }
}

const char kUnreadableSaved[] = "unable to read the saved schema file SAVED: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSchemaFileTest,
    ::testing::Values(
        BrokenSchema{"Truncated", R"({"version": "0.0.1", "schema": {"a.b": {"type": "int")",
                     "invalid JSON at line 1, column 54: syntax error while parsing object - "
                     "unexpected end of input; expected '}'",
                     "invalid JSON at line 1, column 54: syntax error while parsing object - "
                     "unexpected end of input; expected '}'",
                     std::string(kUnreadableSaved) +
                         "invalid JSON at line 1, column 54: syntax error while parsing object - "
                         "unexpected end of input; expected '}'"},
        BrokenSchema{"TopLevelArray", "[]", "a schema file must hold a JSON object",
                     "cannot read an adapter file: the JSON value is not an object",
                     std::string(kUnreadableSaved) + "a schema file must hold a JSON object"},
        BrokenSchema{"SchemaIsANumber", R"({"version": "0.0.1", "schema": 5})",
                     "the schema must be a JSON object", "the schema must be a JSON object",
                     std::string(kUnreadableSaved) + "the schema must be a JSON object"},
        BrokenSchema{"EntryIsANumber", R"({"version": "0.0.1", "schema": {"a.b": 5}})",
                     "the schema entry for resource \"a.b\" must be a JSON object",
                     "the schema entry for resource \"a.b\" must be a JSON object",
                     std::string(kUnreadableSaved) +
                         "the schema entry for resource \"a.b\" must be a JSON object"},
        BrokenSchema{"TypeIsANumber", R"({"version": "0.0.1", "schema": {"a.b": {"type": 5}}})",
                     "the schema entry for resource \"a.b\": \"type\" must be text",
                     "the schema entry for resource \"a.b\": \"type\" must be text",
                     std::string(kUnreadableSaved) +
                         "the schema entry for resource \"a.b\": \"type\" must be text"},
        BrokenSchema{
            "VersionIsANumber", R"({"version": 1, "schema": {}})",
            "the \"version\" of a schema file must be text", "",
            std::string(kUnreadableSaved) + "the \"version\" of a schema file must be text"},
        BrokenSchema{"HugeNumber",
                     R"({"version": "0.0.1",
                         "schema": {"a.b": {"type": "int", "isSensitive": 99999999999999999999}}})",
                     "the schema entry for resource \"a.b\": \"isSensitive\" must be true or false",
                     "the schema entry for resource \"a.b\": \"isSensitive\" must be true or false",
                     std::string(kUnreadableSaved) +
                         "the schema entry for resource \"a.b\": \"isSensitive\" must be true or "
                         "false"},
        BrokenSchema{"HugeFloat",
                     R"({"version": "0.0.1", "schema": {"a.b": {"type": "int", "x": 1e400}}})",
                     "invalid JSON at line 1, column 61: number out of range",
                     "invalid JSON at line 1, column 61: number out of range",
                     std::string(kUnreadableSaved) +
                         "invalid JSON at line 1, column 61: number out of range"},
        BrokenSchema{"DeepNesting",
                     R"({"version": "0.0.1", "schema": {"a.b": )" + DeepObject() + "}}",
                     "invalid JSON at line 1, column 3628: nesting deeper than 600 levels",
                     "invalid JSON at line 1, column 3628: nesting deeper than 600 levels",
                     std::string(kUnreadableSaved) +
                         "invalid JSON at line 1, column 3628: nesting deeper than 600 levels"},
        BrokenSchema{"InvalidUtf8OutsideStrings", "{\"version\": \"0.0.1\", \"schema\": \xff}",
                     "invalid JSON at line 1, column 32: syntax error while parsing value - "
                     "invalid literal",
                     "invalid JSON at line 1, column 32: syntax error while parsing value - "
                     "invalid literal",
                     std::string(kUnreadableSaved) +
                         "invalid JSON at line 1, column 32: syntax error while parsing value - "
                         "invalid literal"},
        // A name holding an invalid byte breaks the namespace rules.
        BrokenSchema{"InvalidUtf8InAName",
                     "{\"version\": \"0.0.1\", \"schema\": {\"a.\xff\": {\"type\": \"int\"}}}",
                     std::string("invalid resource namespace 'a.") + kReplacement +
                         "', delimiters '.' or '_' are not allowed at start or end and only "
                         "single delimiter is allowed between a word/character",
                     std::string("invalid resource namespace 'a.") + kReplacement +
                         "', delimiters '.' or '_' are not allowed at start or end and only "
                         "single delimiter is allowed between a word/character",
                     std::string("invalid resource namespace 'a.") + kReplacement +
                         "', delimiters '.' or '_' are not allowed at start or end and only "
                         "single delimiter is allowed between a word/character"},
        // Only extension files carry adapters.
        BrokenSchema{"AdaptersIsANumber", R"({"adapters": 5})", "",
                     "cannot read \"adapters\" of an adapter file: an array of adapter records "
                     "is expected",
                     ""},
        BrokenSchema{"AdapterConfigIsAString",
                     R"({"adapters": [{"name": "x", "type": "json", "config": "true"}]})", "",
                     "configuration of adapter \"x\": \"config\" must be a JSON object", ""}),
    [](const auto& info) { return info.param.name; });

// ---- Data exchange file written back by a tool ----

// A tool that copies the file "payload" of the working folder over its data
// exchange file and exits with 0; it produces the resources a.*.
std::string PayloadTool(const std::string& name) {
  return ToolAdapter(name, "build", {"sh", "-c", "cat payload > \"$0\""}, {"a.*"});
}

struct BrokenExchange {
  std::string name;
  std::string payload;
  std::string error;  // after "Adapter failed: "
};

void PrintTo(const BrokenExchange& c, std::ostream* os) { *os << c.name; }

class BrokenDataExchangeFileTest : public ::testing::TestWithParam<BrokenExchange> {};

TEST_P(BrokenDataExchangeFileTest, FailsTheAdapterAndWritesTheStateFile) {
  const BrokenExchange& c = GetParam();
  Workspace ws;
  LeaveEarlierRun(ws);
  ws.MakeDir("tmp");
  ws.SetEnv("TMPDIR", ws.Path("tmp"));
  ws.Write("payload", c.payload);
  ws.Write("a.json", "[" + PayloadTool("tool") + "]");

  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_THAT(EventLines(run.out), Contains("[tool] ERROR: Adapter failed: " + c.error));
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(ws.Read("tandor_state.json"), HasSubstr("\"status\": \"failed\""));
  EXPECT_THAT(ws.Read("tandor.log"), HasSubstr("Adapter failed: "));
  EXPECT_THAT(Names(ws, "tmp"), IsEmpty());  // the exchange folder is gone
}

const char kReadBack[] = "error loading resources from state file: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenDataExchangeFileTest,
    ::testing::Values(
        BrokenExchange{"Truncated", R"({"a": {"int": 1)",
                       std::string(kReadBack) +
                           "invalid JSON at line 1, column 16: syntax error while parsing object - "
                           "unexpected end of input; expected '}'"},
        BrokenExchange{
            "TopLevelArray", "[]",
            std::string(kReadBack) + "the resource data must be a JSON object, not []any"},
        BrokenExchange{"StringGetsANumber", R"({"a": {"str": 5}})",
                       std::string(kReadBack) +
                           "the type of the value 'float64' in state file do not match with the "
                           "type 'string' associated with the resource 'a.str'"},
        BrokenExchange{"IntBeyond64Bits", R"({"a": {"int": 99999999999999999999}})",
                       std::string(kReadBack) +
                           "the type of the value 'float64' in state file do not match with the "
                           "type 'int' associated with the resource 'a.int'"},
        BrokenExchange{
            "HugeFloat", R"({"a": {"int": 1e400}})",
            std::string(kReadBack) + "invalid JSON at line 1, column 15: number out of range"},
        BrokenExchange{
            "DeepNesting", R"({"a": )" + DeepObject() + "}",
            std::string(kReadBack) +
                "invalid JSON at line 1, column 3601: nesting deeper than 600 levels"},
        BrokenExchange{"InvalidUtf8OutsideStrings", "{\"a\": \xff}",
                       std::string(kReadBack) +
                           "invalid JSON at line 1, column 7: syntax error while parsing value - "
                           "invalid literal"},
        BrokenExchange{"AdaptersIsANumber", R"({"adapters": 5})",
                       "cannot read \"adapters\" of an adapter file: an array of adapter records "
                       "is expected"},
        BrokenExchange{"AddedAdapterConfigIsAString",
                       R"({"adapters": [{"name": "x", "type": "json", "config": "true"}]})",
                       "configuration of adapter \"x\": \"config\" must be a JSON object"}),
    [](const auto& info) { return info.param.name; });

// Invalid bytes inside strings are no error: they read as U+FFFD, and what
// the run writes is valid UTF-8 again.
TEST(HostileInputTest, InvalidUtf8InsideStringsReadsAsReplacementCharacters) {
  Workspace ws;
  LeaveEarlierRun(ws);
  ws.Write("old.json",
           "{\"data\": {\"a\": {\"str\": \"from\xff"
           "state\"}}}");
  RunResult run = ws.Run({"--state", "old.json"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ws.Run({"--get", "a.str"}).out, std::string("from") + kReplacement + "state");

  ws.Write("payload", "{\"a\": {\"str\": \"from\xc0\xaftool\"}}");
  ws.Write("a.json", "[" + PayloadTool("tool") + "]");
  run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ws.Run({"--get", "a.str"}).out,
            std::string("from") + kReplacement + kReplacement + "tool");
}


constexpr std::chrono::seconds kLimit{30};

// ---- Input files far larger than any state, adapter or schema file ----

// A sparse file of `bytes` NUL bytes: it takes no disk space, but read whole
// into memory it takes all of `bytes`.
void MakeSparseFile(const Workspace& ws, const std::string& name, off_t bytes) {
  ws.Write(name, "");
  ASSERT_EQ(::truncate(ws.Path(name).c_str(), bytes), 0) << ErrnoText(errno);
}

struct HugeCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> args;
  int exit_code;
  const char* expected;  // part of the console text
};

void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

class HugeInputFileTest : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeInputFileTest, IsRefusedBeforeItIsRead) {
  const HugeCase& c = GetParam();
  Workspace ws;
  MakeSparseFile(ws, "huge.json", off_t{1} << 30);
  for (const auto& [name, content] : c.files) ws.Write(name, content);
  RunResult run = RunProgram(TandorBin(), c.args, ws.path(), ws.env(), kLimit);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  EXPECT_THAT(run.out + run.err, HasSubstr(c.expected));
}

const std::string kTooLarge = "huge.json: larger than 256 MiB";

INSTANTIATE_TEST_SUITE_P(
    Cases, HugeInputFileTest,
    ::testing::Values(
        HugeCase{"State", {}, {"--state", "huge.json"}, 9, kTooLarge.c_str()},
        HugeCase{"Get", {}, {"--get", "a.b", "huge.json"}, 9, kTooLarge.c_str()},
        HugeCase{"Model", {}, {"--model", "huge.json"}, 1, kTooLarge.c_str()},
        // A tool that swaps its data exchange file for a link to the huge
        // file fails its adapter; the run still writes its state file.
        HugeCase{"DataExchangeFileLink",
                 {{"a.json", "[" +
                                 ToolAdapter("swap", "build",
                                             {"sh", "-c", "ln -sf \"$PWD/huge.json\" \"$0\""}) +
                                 "]"}},
                 {"--adapters", "a.json", "--stage", "build"},
                 2,
                 "data.json: larger than 256 MiB"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Values that JSON cannot carry ----

// A float that is not a finite number has no form in the state file. Taken
// in, it would make the state file of the whole run unwritable at the end;
// refused where it comes in, it costs only itself.
TEST(NonFiniteFloatTest, IsRefusedWhereItComesIn) {
  const std::string model = ModelFile(R"({"a.f": {"description": "d", "type": "float"}})");
  for (const std::string text : {"nan", "NaN", "inf", "-Infinity", "+INF"}) {
    Workspace argument;
    argument.Write("m.json", model);
    RunResult run = argument.Run({"--model", "m.json", "a.f=" + text});
    EXPECT_EQ(run.exit_code, 9) << text << "\n" << run.out;
    EXPECT_THAT(run.out, HasSubstr("Unable to set resource 'a.f' from provided value")) << text;
    EXPECT_FALSE(argument.Exists("tandor_state.json")) << text;

    Workspace variable;
    variable.Write("m.json", model);
    variable.SetEnv("TANDOR_A_F", text);
    run = variable.Run({"--model", "m.json"});
    EXPECT_EQ(run.exit_code, 0) << text << "\n" << run.out;
    EXPECT_THAT(run.out, HasSubstr("Error setting resource from environment variable")) << text;
    EXPECT_EQ(variable.Read("tandor_state.json"), "{\n  \"data\": {},\n  \"adapters\": null\n}\n")
        << text;
  }
}

// ---- Tools that misbehave ----

// The content of the one file in `dir` whose name ends with `suffix`.
std::string OnlyFileEndingWith(const Workspace& ws, const std::string& dir,
                               const std::string& suffix) {
  std::vector<std::string> found;
  for (const std::string& name : Names(ws, dir)) {
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(name);
    }
  }
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? "" : ws.Read(dir + "/" + found.front());
}

// 50 MB on standard output, in lines of 99 bytes: the tool's output log holds
// every byte, every line becomes an event, and both the console and the log
// file end with the last event of the run (a listener that is still writing
// is waited for, not cut off).
TEST(HostileToolTest, FiftyMegabytesOfOutputReachEveryLogWhole) {
  Workspace ws;
  const std::vector<std::string> command = {"sh", "-c",
                                            "head -c 50000000 /dev/zero | tr '\\0' x | fold -w 99"};
  ws.Write("a.json", "[" + ToolAdapter("big", "build", command) + "]");
  const std::chrono::seconds generous(600);  // a hang guard, not a time goal
  RunResult run = RunProgram(TandorBin(), {"--adapters", "a.json", "--stage", "build"}, ws.path(),
                             ws.env(), generous);
  ASSERT_EQ(run.exit_code, 0);

  const std::string line(99, 'x');
  const size_t full_lines = 50000000 / 99;          // 505050
  const std::string last_line(50000000 % 99, 'x');  // 50 bytes, no line end
  std::string output = OnlyFileEndingWith(ws, ".tandor/big", "-stdout");
  const std::string header = command[0] + " " + command[1] + " " + command[2] + " ";
  ASSERT_EQ(output.compare(0, header.size(), header), 0);
  output.erase(0, output.find('\n') + 1);
  EXPECT_EQ(output.size(), 50000000 + full_lines);
  EXPECT_EQ(Count(output, "\n"), full_lines);
  EXPECT_EQ(output.find_first_not_of("x\n"), std::string::npos);
  EXPECT_EQ(output.substr(output.size() - 51), "\n" + last_line);

  // Every line is an event, in order, and the run's own last event follows.
  for (const std::string& text : {run.out, ws.Read("tandor.log")}) {
    EXPECT_EQ(Count(text, "\n"), 3 + full_lines + 1 + 1);
    EXPECT_EQ(Count(text, " [big] " + line + "\n"), full_lines);
    const size_t last_output = text.rfind(" [big] " + last_line + "\n");
    ASSERT_NE(last_output, std::string::npos);
    EXPECT_THAT(EventLines(text.substr(text.rfind('\n', last_output) + 1)),
                ElementsAre("[big] " + last_line, "[big] INFO: Adapter finished"));
  }
  // Memory stays in proportion to the output (the output buffer, the events,
  // the console text): the ceiling is far above what any build needs (about
  // 0.2 GB optimised, 1 GB under the thread sanitizer), and a copy of the
  // output per line would break it.
  struct rusage usage;
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 2 * 1024 * 1024) << "KB";
}

// The tool closes both streams and goes on working: the run waits for its
// exit and reads back what it wrote after the streams had closed.
TEST(HostileToolTest, AToolThatClosedItsStreamsIsWaitedFor) {
  Workspace ws;
  LeaveEarlierRun(ws);
  ws.Write("a.json",
           "[" +
               ToolAdapter("quiet", "build",
                           {"sh", "-c",
                            "exec >&- 2>&-; sleep 1; printf '{\"a\":{\"str\":\"late\"}}' > \"$0\""},
                           {"a.str"}) +
               "]");
  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(EventLines(run.out), Contains("[quiet] INFO: Adapter finished"));
  EXPECT_EQ(ws.Run({"--get", "a.str"}).out, "late");
}

// A tool ended by a signal fails its adapter with the signal's name (after
// its error stream, when it wrote one); the run ends with 2 and writes its
// state file.
TEST(HostileToolTest, AToolKilledByASignalFailsItsAdapter) {
  Workspace ws;
  LeaveEarlierRun(ws);
  ws.MakeDir("tmp");
  ws.SetEnv("TMPDIR", ws.Path("tmp"));
  ws.Write("a.json", "[" +
                         ToolAdapter("killed", "build",
                                     {"sh", "-c", "echo partial; echo dying >&2; kill -KILL $$"}) +
                         ", " + ToolAdapter("segv", "build", {"sh", "-c", "kill -SEGV $$"}) + ", " +
                         ToolAdapter("term", "build", {"sh", "-c", "kill -TERM $$"}) + "]");
  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 2);
  std::vector<std::string> lines = EventLines(run.out);
  EXPECT_THAT(lines, Contains("[killed] partial"));
  EXPECT_THAT(lines, Contains("[killed] ERROR: Adapter failed: dying"));
  EXPECT_THAT(lines, Contains(": signal: killed"));
  EXPECT_THAT(lines,
              Contains(HasSubstr("[segv] ERROR: Adapter failed: signal: segmentation fault")));
  EXPECT_THAT(lines, Contains("[term] ERROR: Adapter failed: signal: terminated"));
  const std::string state = ws.Read("tandor_state.json");
  EXPECT_EQ(Count(state, "\"status\": \"failed\""), 3u);
  EXPECT_THAT(state, Not(HasSubstr("earlier")));
  EXPECT_THAT(Names(ws, "tmp"), IsEmpty());
}

}  // namespace
}  // namespace tandor::e2e::broken_input
