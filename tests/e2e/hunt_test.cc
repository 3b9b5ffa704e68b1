// Hostile conditions a CI job meets: files of absurd size, output that
// cannot be written, values that cannot be saved. Each run still ends with an
// honest exit code and a clear error, and never eats memory without bound.

#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/testing/assert_ok.h"
#include "e2e_support.h"

namespace tandor::e2e::hunt {
namespace {

using ::testing::HasSubstr;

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

// ---- Modes whose whole product is their standard output ----

struct PrintCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class UnprintableOutputTest : public ::testing::TestWithParam<PrintCase> {};

// A script that keeps what these modes print (`tandor --get x > file`) must
// not take an empty file on a full disk for a success.
TEST_P(UnprintableOutputTest, FailsAndSaysWhy) {
  const PrintCase& c = GetParam();
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"a.b": {"description": "d", "type": "string"}})"));
  ASSERT_EQ(ws.Run({"--model", "m.json", "a.b=kept"}).exit_code, 0);
  RunResult run = RunProgram(TandorBin(), c.args, ws.path(), ws.env(), kLimit, "/dev/full");
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  EXPECT_THAT(run.err, HasSubstr("write standard output: no space left on device"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnprintableOutputTest,
                         ::testing::Values(PrintCase{"Get", {"--get", "a.b"}, 9},
                                           PrintCase{"Schema", {"--schema"}, 1},
                                           PrintCase{"Version", {"--version"}, 1},
                                           PrintCase{"Help", {"--help"}, 1}),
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

// ---- Tools that lock their private folder ----

// A tool may take away the permissions of its private folder, or of a
// folder it made there; the folder (whose data file may hold a sensitive
// value) is still removed when the tool has ended. Permissions bind only
// a user other than root, so as root the run is made as "nobody".
TEST(LockedExchangeFolderTest, IsRemovedAllTheSame) {
  struct Case {
    const char* name;
    const char* script;
    int exit_code;
  };
  for (const Case& c : {
           Case{"LockedFolder", "chmod 000 \"$(dirname \"$0\")\"", 2},
           Case{"LockedSubfolder",
                "d=$(dirname \"$0\")/sub; mkdir -p \"$d/deeper\"; touch \"$d/deeper/f\"; "
                "chmod 000 \"$d/deeper\" \"$d\"",
                0},
       }) {
    Workspace ws;
    ASSERT_EQ(::chmod(ws.path().c_str(), 0777), 0);
    ws.SetEnv("TMPDIR", ws.MakeDir("tmp"));
    ASSERT_EQ(::chmod(ws.Path("tmp").c_str(), 01777), 0);
    ws.Write("a.json", "[" + ToolAdapter("locker", "build", {"sh", "-c", c.script}) + "]");
    std::vector<std::string> args = {"--adapters", "a.json", "--stage", "build"};
    std::string program = TandorBin();
    if (::geteuid() == 0) {
      args.insert(args.begin(),
                  {"--reuid=65534", "--regid=65534", "--clear-groups", CopyOfTandor(ws)});
      program = "/usr/bin/setpriv";
    }
    RunResult run = RunProgram(program, args, ws.path(), ws.env(), kLimit);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.out << run.err;
    Result<std::vector<DirEntry>> left = ListDir(ws.Path("tmp"));
    ASSERT_OK(left);
    EXPECT_TRUE(left.value().empty()) << c.name << ": " << left.value().front().name;
  }
}

// ---- A log at the place of a file that is replaced at the end ----

// The state file and the saved schema file replace their file when the run
// ends: a log written there would be lost, and the file it took the place
// of too. Such a run is refused before anything is written.
TEST(LogPlaceTest, TheStateFileOrTheSavedSchemaIsRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* kept;  // a file of an earlier run that must stay as it was
  };
  for (const Case& c : {
           Case{{"--out", "x.json", "--log", "x.json"}, "x.json"},
           Case{{"--out", "./x.json", "--log", "sub/../x.json"}, "x.json"},
           Case{{"--log", "tandor_state.json"}, "tandor_state.json"},
           Case{{"--log", ".tandor/schema.json"}, ".tandor/schema.json"},
       }) {
    Workspace ws;
    ws.MakeDir("sub");
    std::vector<std::string> earlier;  // the run that leaves `kept`
    if (std::string(c.kept) != ".tandor/schema.json") earlier = {"--out", c.kept};
    ASSERT_EQ(ws.Run(earlier).exit_code, 0);
    const std::string before = ws.Read(c.kept);
    RunResult run = ws.Run(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.args.back() << "\n" << run.out << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr("the log cannot be written to " + c.args.back()));
    EXPECT_EQ(ws.Read(c.kept), before) << c.args.back();
  }
  // A stream is not replaced: the state file and the log may share it.
  Workspace ws;
  RunResult run = ws.Run({"--out", "/dev/stdout", "--log", "/dev/stdout"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"data\": {}"));
}

// The log, the state file and the saved schema are three files also when a
// name reaches another one before that exists: through a dangling link, or
// a folder that holds neither yet. Refused before anything is written.
TEST(LogPlaceTest, ANameThatReachesAnotherFileBeforeItExistsIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> links;  // name -> what it points to
    bool earlier_run;                          // the saved schema exists
    std::string message;
  };
  for (const Case& c : {
           Case{{"--out", ".tandor/schema.json"}, {}, false,
                "the state file cannot be written to .tandor/schema.json: the saved schema file "
                "replaces that file"},
           Case{{"--out", ".tandor/schema.json"}, {}, true,
                "the state file cannot be written to .tandor/schema.json: the saved schema file "
                "replaces that file"},
           Case{{"--out", "st.json"}, {{"st.json", "tandor.log"}}, false,
                "the log cannot be written to tandor.log: the state file replaces that file"},
           Case{{"--log", "lg"}, {{"lg", ".tandor/schema.json"}}, false,
                "the log cannot be written to lg: the saved schema file replaces that file"},
           Case{{"--log", "lg", "--out", "st.json"},
                {{"lg", "sub/../x.json"}, {"st.json", "./x.json"}}, false,
                "the log cannot be written to lg: the state file replaces that file"},
       }) {
    SCOPED_TRACE(c.args.back());
    Workspace ws;
    ws.MakeDir(".tandor");
    ws.MakeDir("sub");
    if (c.earlier_run) {
      ASSERT_EQ(ws.Run({}).exit_code, 0);
    }
    for (const auto& [name, target] : c.links) {
      ASSERT_EQ(::symlink(target.c_str(), ws.Path(name).c_str()), 0) << name;
    }
    // What each file the run could write holds before it ("" when missing).
    auto files = [&ws] {
      std::map<std::string, std::string> held;
      for (const char* name : {"tandor_state.json", "tandor.log", ".tandor/schema.json", "x.json"}) {
        held[name] = ws.Exists(name) ? ws.Read(name) : "";
      }
      return held;
    };
    const std::map<std::string, std::string> before = files();
    RunResult run = ws.Run(c.args);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(c.message));
    EXPECT_EQ(files(), before);
  }
}

}  // namespace
}  // namespace tandor::e2e::hunt
