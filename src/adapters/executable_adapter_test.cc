/*
 * Runs small shell scripts as tools through executable and default adapters and checks what a run
 * leaves behind: stored values, logs, error text and an empty temporary folder. A test usually
 * declares a schema, writes a script with Script, makes an adapter of it with AddTool or
 * AddDefault and hands that to RunDirectly. The scripts reach the exchange file as "$last". The
 * fixture points TMPDIR at a private folder before the test body starts, so TempEntries shows any
 * exchange folder that was not removed.
 */
#include "adapters/executable_adapter.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "testing/adapters/run_test_support.h"
#include "base/fs.h"
#include "testing/base/assert_ok.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using test_support::PathExists;
using test_support::ReadTextFile;

// Tools run with their own temporary folder: every exchange folder must be
// gone from it after each run.
class ExecutableAdapterTest : public test_support::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    const char* old = ::getenv("TMPDIR");
    // The old value is copied into a string at once, because the pointer from getenv may no longer
    // be valid after setenv below.
    old_tmpdir_ = old ? std::optional<std::string>(old) : std::nullopt;
    tmp_ = dir_.Path("tmp");
    ::mkdir(tmp_.c_str(), 0700);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    RunFixture::TearDown();
    // A variable that was not set before is unset again rather than set to empty text, so later
    // tests in this process find the environment as it was.
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // A listing that fails yields an empty list, which an IsEmpty check would accept; the EXPECT_OK
  // is what makes the test fail then.
  std::vector<DirEntry> TempEntries() {
    Result<std::vector<DirEntry>> entries = ListDir(tmp_);
    EXPECT_OK(entries);
    return entries.ok() ? entries.value() : std::vector<DirEntry>{};
  }

  // No value means TMPDIR was not set, which is not the same as set to empty text.
  std::optional<std::string> old_tmpdir_;
  std::string tmp_;
};

TEST_F(ExecutableAdapterTest, ToolGetsItsArgumentsAndOnlyItsInputsAndOnlyProducedValuesAreTaken) {
  AddSchema({{"project.name", "string"}, {"opt.a", "string"}, {"opt.b", "int"},
             {"other.thing", "string"}, {"out.value", "string"}, {"out.count", "int"}});
  // opt.b is declared above but gets no value, so the pattern "opt.*" has only opt.a to bring in.
  SetValue("project.name", "demo");
  SetValue("opt.a", "x");
  SetValue("other.thing", "secret");
  // The script saves its arguments, the input file and the file's mode before it overwrites that
  // file with its results. The saved files have relative names and are read back from dir_, the
  // folder the tool runs in.
  std::string tool = Script("tool", R"(printf '%s\n' "$@" > args.txt
cp "$last" seen.json
stat -c %a "$last" > mode.txt
cat > "$last" <<'JSON'
{"out": {"value": "made", "count": "7"}, "other": {"thing": "hijack"},
 "project": {"name": "changed"}}
JSON
)");
  auto adapter = AddTool("gen", {tool, "one", "two words"},
                         R"("require": ["project.name"], "optional": ["opt.*"],
                            "produce": ["out.*"])");
  Error result = RunDirectly(adapter);
  ASSERT_OK(result);

  std::string args = ReadTextFile(dir_.Path("args.txt"));
  // The configured arguments come first, with "two words" still a single argument, and the
  // exchange file's path comes last.
  EXPECT_THAT(args, StartsWith("one\ntwo words\n" + tmp_ + "/tempDir"));
  EXPECT_THAT(args, ::testing::EndsWith("/data.json\n"));
  // Neither opt.b, which has no value, nor other.thing, which the adapter does not ask for, may
  // appear here.
  EXPECT_EQ(ReadTextFile(dir_.Path("seen.json")),
            "{\n  \"opt\": {\n    \"a\": \"x\"\n  },\n  \"project\": {\n    \"name\": \"demo\"\n"
            "  }\n}\n");
  EXPECT_EQ(ReadTextFile(dir_.Path("mode.txt")), "600\n");  // its owner's only
  EXPECT_EQ(StoredValue("out.value").value(), Value("made"));
  // The tool wrote the text "7"; the schema's type int makes it the number 7 in the store.
  EXPECT_EQ(StoredValue("out.count").value(), Value(int64_t{7}));
  // The tool wrote new values for the next two as well, but neither name matches "out.*", so the
  // old values stay, even for project.name, which was one of its inputs.
  EXPECT_EQ(StoredValue("other.thing").value(), Value("secret"));
  EXPECT_EQ(StoredValue("project.name").value(), Value("demo"));
  EXPECT_THAT(TempEntries(), IsEmpty());
}

// What the tool wrote to its error stream goes in front of the exit status: "it broke\ntwice\n"
// and status 3 give "it broke\ntwice\n: exit status 3", while a silent tool gives the status
// alone. The cases share one store, so a value set by one is still there after the others.
TEST_F(ExecutableAdapterTest, FailuresCarryTheToolsTextAndKeepWhatWasSet) {
  AddSchema({{"out.value", "string"}, {"out.count", "int"}});
  struct Case {
    std::string name;
    std::vector<std::string> command;  // empty: the script written from `body`
    std::string body;
    std::string error;  // exact, or a part when `partial`
    bool partial = false;
  } cases[] = {
      {"silent", {}, "exit 3\n", "exit status 3"},
      {"noisy", {}, "echo 'it broke' >&2\necho twice >&2\nexit 3\n",
       "it broke\ntwice\n: exit status 3"},
      {"partial", {}, "echo '{\"out\": {\"value\": \"early\"}}' > \"$last\"\nexit 4\n",
       "exit status 4"},
      {"killed", {}, "kill -KILL $$\n", "signal: killed"},
      {"missing", {"no-such-tool-for-tandor"}, "",
       "exec: \"no-such-tool-for-tandor\": executable file not found in $PATH"},
      {"empty", {"__none__"}, "", "/data.json\": permission denied", true},
      {"garbage", {}, "echo 'not json' > \"$last\"\n", "error loading resources from state file: ",
       true},
      {"garbage-and-exit", {}, "echo 'not json' > \"$last\"\nexit 2\n", ": exit status 2", true},
      {"wrong-type", {}, "echo '{\"out\": {\"count\": \"many\"}}' > \"$last\"\n",
       "error loading resources from state file: ", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = c.command;
    if (command.empty()) command = {Script(c.name, c.body)};
    // An empty command already stands for "use the script", so a command that is really empty
    // needs this marker. It must be cleared after the line above, or the script would take its
    // place.
    if (command[0] == "__none__") command.clear();
    Error result = RunDirectly(AddTool(c.name, command, R"("produce": ["out.*"])"));
    if (c.partial) {
      EXPECT_THAT(result.message(), HasSubstr(c.error)) << c.name;
    } else {
      EXPECT_EQ(result.message(), c.error) << c.name;
    }
    EXPECT_THAT(TempEntries(), IsEmpty()) << c.name;
  }
  // This comes from the "partial" case, whose tool wrote the value and then exited with 4: results
  // of a failed tool are still taken. No later case sets out.value, so it can be checked after the
  // loop.
  EXPECT_EQ(StoredValue("out.value").value(), Value("early"));
}

TEST_F(ExecutableAdapterTest, ExchangeFolderIsRemovedWhateverTheToolLeftInIt) {
  const char* bodies[] = {
      "rm \"$last\"\n",
      "echo extra > \"${last%/*}/extra.txt\"\n",
      "mkdir -p \"${last%/*}/sub/deeper\" && echo x > \"${last%/*}/sub/deeper/f\"\n",
      // The folder replaced by a link to a folder elsewhere: only the link goes.
      ("rm -r \"${last%/*}\" && mkdir elsewhere && echo keep > elsewhere/data.json &&\n"
       "ln -s \"$PWD/elsewhere\" \"${last%/*}\"\n"),
  };
  int i = 0;
  for (const char* body : bodies) {
    std::string name = "leaver" + std::to_string(i++);
    // Whether the run fails depends on what the tool did to its data file;
    // only the removal of its folder is checked here.
    (void)RunDirectly(AddTool(name, {Script(name, body)}, ""));
    EXPECT_THAT(TempEntries(), IsEmpty()) << body;
  }
  // Had the removal followed the link, this file in the linked folder would be gone.
  EXPECT_EQ(ReadTextFile(dir_.Path("elsewhere/data.json")), "keep\n");
}

TEST_F(ExecutableAdapterTest, LogsBothStreamsAndTurnsOutputLinesIntoEvents) {
  // The output holds an empty line and percent signs on purpose; the log and the events treat the
  // first differently and must both leave the second alone.
  std::string tool = Script("tool", "echo a\necho\necho '100% done %s'\necho oops >&2\nexit 1\n");
  Error result = RunDirectly(AddTool("lint", {tool, "x y"}));
  EXPECT_EQ(result.message(), "oops\n: exit status 1");

  Result<std::vector<DirEntry>> logs = ListDir(dir_.Path(".tandor/lint"));
  ASSERT_OK(logs);
  ASSERT_EQ(logs.value().size(), 2u);
  // The checks rely on the order of the listing: the error log is the first entry and the output
  // log the second.
  std::string err_log = ReadTextFile(dir_.Path(".tandor/lint/") + logs.value()[0].name);
  std::string out_log = ReadTextFile(dir_.Path(".tandor/lint/") + logs.value()[1].name);
  // Both logs open with the same line, the command with its arguments and the exchange file's
  // path. The part of the path made up for this run cannot be known beforehand, so the line is cut
  // from one log and used to check both.
  std::string header = err_log.substr(0, err_log.find('\n') + 1);
  EXPECT_THAT(header, StartsWith(tool + " x y " + tmp_ + "/tempDir"));
  EXPECT_THAT(header, ::testing::EndsWith("/data.json\n"));
  EXPECT_EQ(out_log, header + "a\n\n100% done %s\n");
  EXPECT_EQ(err_log, header + "oops\n");
  // The empty line is kept in the log but makes no event, and "%s" arrives unchanged, so the text
  // is not used as a format.
  EXPECT_THAT(Messages(AllEvents(), "lint", "OUTPUT"), ElementsAre("a", "100% done %s"));
}

TEST_F(ExecutableAdapterTest, LogFolderThatCannotBeMadeStopsTheToolFromStarting) {
  // A plain file under this name keeps the folder .tandor/t, where the logs would go, from being
  // made.
  test_support::WriteTextFile(dir_.Path(".tandor"), "not a folder");
  std::string tool = Script("tool", "touch started\n");
  // An Error is true when it holds a failure, so EXPECT_TRUE here asks for the run to fail.
  EXPECT_TRUE(RunDirectly(AddTool("t", {tool})));
  EXPECT_FALSE(PathExists(dir_.Path("started")));
  EXPECT_THAT(TempEntries(), IsEmpty());
}

// Values and adapters written in the same file are both taken from it; an
// "adapters" member of the wrong shape fails the tool after its values.
TEST_F(ExecutableAdapterTest, AdaptersListedByTheToolJoinTheRun) {
  AddSchema({{"out.value", "string"}});
  std::string tool = Script("tool", R"(cat > "$last" <<'JSON'
{"out": {"value": "made"},
 "adapters": [{"name": "child", "type": "json", "stage": "test",
               "config": {"command": ["true"]}}]}
JSON
)");
  Error result = RunDirectly(AddTool("parent", {tool}, R"("produce": ["out.*"])"));
  ASSERT_OK(result);
  EXPECT_TRUE(manager_->CheckForAdapter("child"));
  EXPECT_EQ(StoredValue("out.value").value(), Value("made"));

  std::string odd =
      Script("odd", R"(echo '{"out": {"value": "odd"}, "adapters": {"name": "c"}}' > "$last")");
  // A single object is given where a list is expected. The tool itself exits with 0, so the
  // message carries no exit status.
  EXPECT_EQ(
      RunDirectly(AddTool("odd", {odd}, R"("produce": ["out.*"])")).message(),
      "cannot read \"adapters\" of an adapter file: an array of adapter records is expected");
  EXPECT_EQ(StoredValue("out.value").value(), Value("odd"));
}

// Listed adapters are added one at a time in the order of the list. "fresh" is in before "parent"
// clashes with the adapter that is running, and it is not taken out again; "never" comes after the
// clash and is not reached.
TEST_F(ExecutableAdapterTest, AListedAdapterWhoseNameExistsFailsTheTool) {
  std::string tool = Script("tool", R"(cat > "$last" <<'JSON'
{"adapters": [{"name": "fresh", "type": "json", "config": {"command": ["true"]}},
              {"name": "parent", "type": "json", "config": {"command": ["true"]}},
              {"name": "never", "type": "json", "config": {"command": ["true"]}}]}
JSON
)");
  Error result = RunDirectly(AddTool("parent", {tool}));
  EXPECT_EQ(result.message(), "an adapter named parent already exists. Adapter name must be unique");
  EXPECT_TRUE(manager_->CheckForAdapter("fresh"));
  EXPECT_FALSE(manager_->CheckForAdapter("never"));
}

TEST_F(ExecutableAdapterTest, AListedAdapterOfUnknownTypeFailsTheTool) {
  std::string tool = Script("tool", R"(echo '{"adapters": [{"name": "c", "type": "nope"}]}' > "$last"
exit 5
)");
  // Two things fail here, the unknown type and exit status 5, and the message joins them with the
  // adapter's error first.
  EXPECT_EQ(RunDirectly(AddTool("parent", {tool})).message(),
            "cannot find implementation for adapter type 'nope': exit status 5");
}

// Overrides the folder chosen in SetUp with one whose parents do not exist. TearDown restores
// TMPDIR from the saved value, so nothing needs undoing here.
TEST_F(ExecutableAdapterTest, ExchangeFolderThatCannotBeMadeIsReported) {
  ::setenv("TMPDIR", (dir_.Path("no/such/folder")).c_str(), 1);
  Error result = RunDirectly(AddTool("t", {"true"}));
  EXPECT_THAT(result.message(), StartsWith("error while creating temporary directory : "));
}

// in.value is declared but never set, so Execute returns at the loading step, before RunTool; the
// file "started" would give away a tool that ran.
TEST_F(ExecutableAdapterTest, MissingRequiredInputFailsBeforeTheToolStarts) {
  AddSchema({{"in.value", "string"}});
  std::string tool = Script("tool", "touch started\n");
  Error result = RunDirectly(AddTool("t", {tool}, R"("require": ["in.value"])"));
  EXPECT_THAT(result.message(), StartsWith("error occurred when loading required resources: "));
  EXPECT_FALSE(PathExists(dir_.Path("started")));
}

class DefaultAdapterTest : public ExecutableAdapterTest {
 protected:
  // The name is quoted here, but `config` goes into the record as it stands, so it must be a
  // complete JSON value with its own quotes and braces.
  std::shared_ptr<Adapter> AddDefault(const std::string& name, const std::string& config) {
    return MakeAdapter(R"({"name": )" + Quoted(name) +
                       R"(, "type": "default", "stage": "build", "config": )" + config + "}");
  }
};

TEST_F(DefaultAdapterTest, SetModeSetsTheConstantAndNeverRunsTheCommand) {
  AddSchema({{"project.name", "string"}, {"project.jobs", "int"}, {"project.flag", "bool"}});
  std::string tool = Script("tool", "touch started\n");
  // This configuration has both "set" and "command". The constant wins, and the script's file
  // "started" must not exist at the end.
  EXPECT_OK(RunDirectly(AddDefault(
      "d1", R"({"set": {"key": "project.name", "value": "demo"}, "target": "project.name",
               "command": [)" + Quoted(tool) + "]}")));
  EXPECT_OK(RunDirectly(AddDefault("d2", R"({"set": {"key": "project.jobs", "value": 4}})")));
  // The constant false must be stored like any other and not be mistaken for a missing value,
  // unlike the null in "d4".
  EXPECT_OK(RunDirectly(AddDefault("d3", R"({"set": {"key": "project.flag", "value": false}})")));
  EXPECT_EQ(StoredValue("project.name").value(), Value("demo"));
  EXPECT_EQ(StoredValue("project.jobs").value(), Value(int64_t{4}));
  EXPECT_EQ(StoredValue("project.flag").value(), Value(false));
  EXPECT_FALSE(PathExists(dir_.Path("started")));

  EXPECT_EQ(RunDirectly(AddDefault("d4", R"({"set": {"key": "project.name", "value": null}})"))
                .message(),
            "default Adapter set.value field cannot be empty or null");
  // The constant goes through the schema too: "x" is no int, so setting it fails.
  EXPECT_TRUE(RunDirectly(AddDefault("d5", R"({"set": {"key": "project.jobs", "value": "x"}})")));
}

TEST_F(DefaultAdapterTest, CommandModeComputesTheTargetAndRemovesItsFolder) {
  AddSchema({{"project.name", "string"}, {"project.version", "string"}});
  SetValue("project.name", "demo");
  // The sed pattern contains a parenthesis followed by a quote, which would end a plain raw
  // string, hence the delimiter SH. The script takes "demo" from the line "name": "demo" of the
  // exchange file and writes the version "1.0-demo".
  std::string tool = Script("tool", R"SH(name=$(sed -n 's/.*"name": "\(.*\)".*/\1/p' "$last")
echo "{\"project\": {\"version\": \"1.0-$name\"}}" > "$last"
)SH");
  // The pattern "project.*" also matches the target, which has no value yet, so the tool is given
  // just the name.
  Error result = RunDirectly(AddDefault(
      "version", R"({"target": "project.version", "optional": ["project.*"], "command": [)" +
                     Quoted(tool) + "]}"));
  ASSERT_OK(result);
  EXPECT_EQ(StoredValue("project.version").value(), Value("1.0-demo"));
  EXPECT_THAT(TempEntries(), IsEmpty());
  // The log folder, named after the adapter, outlives the run, unlike the exchange folder.
  EXPECT_TRUE(PathExists(dir_.Path(".tandor/version")));
}

TEST_F(DefaultAdapterTest, CommandModeFailureLeavesTheTargetUnset) {
  AddSchema({{"project.version", "string"}});
  std::string tool = Script("tool", "echo no >&2\nexit 1\n");
  Error result = RunDirectly(AddDefault(
      "version", R"({"target": "project.version", "command": [)" + Quoted(tool) + "]}"));
  EXPECT_EQ(result.message(), "no\n: exit status 1");
  // A value that was not set reads as an error, so a false ok() shows that the failed tool left
  // nothing in the store.
  EXPECT_FALSE(StoredValue("project.version").ok());
  EXPECT_THAT(TempEntries(), IsEmpty());
}

}  // namespace
}  // namespace tandor
