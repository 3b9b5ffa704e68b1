// The files Tandor opens, reads and writes: every failure is named, no file is
// lost or overwritten, and no file makes it block.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/base/assert_ok.h"
#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::file_io {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::chrono::seconds kLimit{20};

// Each line of `log` is one whole event line, and no NUL byte stands where
// one writer skipped ahead of another.
void ExpectOnlyWholeEventLines(const std::string& log) {
  EXPECT_EQ(log.find('\0'), std::string::npos);
  const std::regex event_line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+ \[[^\]]*\] .*)");
  for (const std::string& line : Lines(log)) {
    EXPECT_TRUE(std::regex_match(line, event_line)) << line;
  }
}

struct Started {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// Starts tandor in `ws` without waiting for it. Standard input is /dev/null,
// output and error are pipes; the descriptors in `closed` are closed instead.
Started Start(Workspace& ws, const std::vector<std::string>& args,
              const std::vector<int>& closed = {}) {
  Started started;
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return started;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int sources[3] = {-1, out_pipe[1], err_pipe[1]};
  for (int fd = 0; fd < 3; ++fd) {
    if (std::find(closed.begin(), closed.end(), fd) != closed.end()) {
      posix_spawn_file_actions_addclose(&actions, fd);
    } else if (fd == 0) {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, sources[fd], fd);
    }
  }
  posix_spawn_file_actions_addchdir_np(&actions, ws.path().c_str());
  SpawnArrays arrays(TandorBin(), args, ws.env());
  int spawn_error =
      ::posix_spawn(&started.pid, arrays.argv()[0], &actions, nullptr, arrays.argv(),
                    arrays.envp());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  EXPECT_EQ(spawn_error, 0) << ErrnoText(spawn_error);
  started.out = out_pipe[0];
  started.err = err_pipe[0];
  return started;
}

RunResult Finish(const Started& started) {
  return Collect(started.pid, started.out, started.err, kLimit);
}

RunResult RunShort(Workspace& ws, const std::vector<std::string>& args) {
  return Finish(Start(ws, args));
}

// Waits until `path` exists; false when it did not appear within kLimit.
bool AwaitFile(const std::string& path) {
  struct stat st;
  return Await([&] { return ::stat(path.c_str(), &st) == 0; }, kLimit);
}

std::string MakeFifo(const Workspace& ws, const std::string& name) {
  std::string path = ws.Path(name);
  size_t slash = path.rfind('/');
  EXPECT_OK(MakeDirs(path.substr(0, slash), 0755));
  EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << ErrnoText(errno);
  return path;
}

// The ERROR event lines of a console or log text.
std::vector<std::string> ErrorLines(const std::string& text) {
  std::vector<std::string> errors;
  for (const std::string& line : EventLines(text)) {
    if (line.find("] ERROR: ") != std::string::npos) errors.push_back(line);
  }
  return errors;
}

// ---- Exit code 3 names the file and the reason ----

struct UnwritableCase {
  const char* name;
  std::vector<std::string> args;
  const char* blocker;  // a plain file where a folder must go
  std::vector<std::string> expected;  // pieces of the one ERROR line
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UnwritableTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableTest, ExitThreeNamesTheFileAndTheReason) {
  const UnwritableCase& c = GetParam();
  Workspace ws;
  ws.Write(c.blocker, "a file, not a folder");
  RunResult run = RunShort(ws, c.args);
  EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
  for (const std::string& text : {run.out, ws.Read("tandor.log")}) {
    std::vector<std::string> errors = ErrorLines(text);
    ASSERT_EQ(errors.size(), 1u) << text;
    for (const std::string& piece : c.expected) EXPECT_THAT(errors[0], HasSubstr(piece));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shutdown, UnwritableTest,
    ::testing::Values(
        UnwritableCase{"StateFile", {"--out", "out/state.json"}, "out",
                       {"state file", "out/state.json", "not a directory"}},
        UnwritableCase{"SavedSchemaFile", {}, ".tandor",
                       {"saved schema file", ".tandor", "not a directory"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A long but legal target name ----

TEST(AtomicWriteTest, ATargetNameOfTheLongestLegalLengthIsWrittenAndReplaced) {
  Workspace ws;
  const std::string name(250, 's');
  for (int run_number = 0; run_number < 2; ++run_number) {
    RunResult run = RunShort(ws, {"--out", name});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  }
  EXPECT_THAT(ws.Read(name), HasSubstr("\"data\""));
  EXPECT_EQ(ws.Mode(name), 0600u);
  EXPECT_THAT(Names(ws, "."), ElementsAre(".tandor", name, "tandor.log"));
}

// ---- A log file that cannot be written ----

// The run goes on with its tools and writes its state file, but it does not
// end with 0: its log misses events.
TEST(LogFailureTest, AFullDiskIsReportedOnceAndTheRunGoesOnAndFails) {
  Workspace ws;
  ws.Write("a.json", "[" +
                         ToolAdapter("chatty", "build",
                                     {"sh", "-c", "i=0; while [ $i -lt 300 ]; do echo line $i; "
                                                  "i=$((i+1)); done"}) +
                         "]");
  RunResult run = RunShort(ws, {"--log", "/dev/full", "--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_THAT(Lines(run.err), ElementsAre(HasSubstr("write /dev/full: no space left on device")));
  EXPECT_EQ(Count(run.out, "no space left"), 0u);
  EXPECT_THAT(run.out, HasSubstr("line 299"));
  EXPECT_THAT(ws.Read("tandor_state.json"), HasSubstr("\"done\""));
}

// ---- Closed standard streams ----

class ClosedStreamTest : public ::testing::TestWithParam<std::vector<int>> {};

// A tool reports what its parent holds at 0, 1 and 2; none of them is a file
// that tandor opened itself, and every event is in the log exactly once.
TEST_P(ClosedStreamTest, DevNullTakesTheirPlace) {
  Workspace ws;
  ws.Write("model.json", ModelFile(R"({"fd.in": {"type": "string"}, "fd.out": {"type": "string"},
                                       "fd.err": {"type": "string"}})"));
  ws.Write("a.json",
           "[" +
               ToolAdapter("probe", "build",
                           {"sh", "-c",
                            "printf '{\"fd\": {\"in\": \"%s\", \"out\": \"%s\", \"err\": "
                            "\"%s\"}}' \"$(readlink /proc/$PPID/fd/0)\" "
                            "\"$(readlink /proc/$PPID/fd/1)\" \"$(readlink /proc/$PPID/fd/2)\" "
                            "> \"$0\"; echo probed"},
                           {"fd.in", "fd.out", "fd.err"}) +
               "]");
  RunResult run = Finish(Start(
      ws, {"--model", "model.json", "--adapters", "a.json", "--stage", "build"}, GetParam()));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string state = ws.Read("tandor_state.json");
  const char* members[3] = {"in", "out", "err"};
  for (int fd : GetParam()) {
    EXPECT_THAT(state, HasSubstr("\"" + std::string(members[fd]) + "\": \"/dev/null\"")) << fd;
  }
  std::vector<std::string> lines = Lines(ws.Read("tandor.log"));
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
  EXPECT_EQ(Count(ws.Read("tandor.log"), "probed"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStreamTest,
                         ::testing::Values(std::vector<int>{0}, std::vector<int>{1},
                                           std::vector<int>{2}, std::vector<int>{0, 1, 2}),
                         [](const auto& info) {
                           std::string name = "Closed";
                           for (int fd : info.param) name += std::to_string(fd);
                           return name;
                         });

// ---- Tool logs ----

// The stamp a tool log started at `when` is named with (TZ=UTC).
std::string Stamp(std::time_t when) {
  std::tm tm;
  ::gmtime_r(&when, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y_%b_%d_%H.%M.%S", &tm);
  return text;
}

// An earlier run's logs exist for every second the run may start in, and two
// adapters of one name run at once: nothing is written into an earlier file
// and each run gets files of its own.
TEST(ToolLogTest, LogsOfTheSameSecondAndNameAreNeverOverwritten) {
  Workspace ws;
  std::time_t now = std::time(nullptr);
  std::vector<std::string> earlier;
  for (std::time_t t = now - 2; t < now + kLimit.count() + 5; ++t) {
    for (const char* stream : {"-stdout", "-stderr"}) {
      earlier.push_back(Stamp(t) + stream);
      ws.Write(".tandor/twin/" + earlier.back(), "earlier run\n");
    }
  }
  // A state file may hold two records of one name; both run.
  const std::string loaded = "{\"status\": \"loaded\", ";
  const std::string twin_one =
      loaded + ToolAdapter("twin", "build", {"sh", "-c", "echo one; echo e1 >&2"}).substr(1);
  const std::string twin_two =
      loaded + ToolAdapter("twin", "build", {"sh", "-c", "echo two; echo e2 >&2"}).substr(1);
  ws.Write("s.json", "{\"data\": {}, \"adapters\": [" + twin_one + ", " + twin_two + "]}");
  RunResult run = RunShort(ws, {"--state", "s.json", "--stage", "build"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  ASSERT_EQ(Count(run.out, "[twin] INFO: Starting Adapter"), 2u) << run.out;

  std::sort(earlier.begin(), earlier.end());
  std::vector<std::string> names = Names(ws, ".tandor/twin");
  for (const std::string& name : earlier) EXPECT_EQ(ws.Read(".tandor/twin/" + name), "earlier run\n");
  std::vector<std::string> fresh;
  std::set_difference(names.begin(), names.end(), earlier.begin(), earlier.end(),
                      std::back_inserter(fresh));
  ASSERT_EQ(fresh.size(), 4u) << ::testing::PrintToString(names);
  std::string contents;
  for (const std::string& name : fresh) contents += ws.Read(".tandor/twin/" + name);
  for (const char* piece : {"one", "two", "e1", "e2"}) EXPECT_THAT(contents, HasSubstr(piece));
}

// ---- Two runs with one log file ----

// Run "slow" has written its first lines when run "quick" starts in the same
// folder and truncates the log; "slow" goes on writing afterwards. The log
// holds whole event lines only, the last ones of both runs among them.
TEST(LogFileSharingTest, TwoRunsAtOnceLeaveOnlyWholeLines) {
  Workspace ws;
  ws.Write("slow.json", "[" +
                            ToolAdapter("slow", "build",
                                        {"sh", "-c",
                                         "touch slow-started; while [ ! -e quick-done ]; do "
                                         "sleep 0.01; done; echo slow output"}) +
                            "]");
  ws.Write("quick.json",
           "[" + ToolAdapter("quick", "build", {"sh", "-c", "echo quick output; touch quick-done"}) +
               "]");
  Started slow = Start(ws, {"--adapters", "slow.json", "--stage", "build", "--out", "slow-state"});
  ASSERT_TRUE(AwaitFile(ws.Path("slow-started")));
  RunResult quick = RunShort(ws, {"--adapters", "quick.json", "--stage", "build", "--out", "q"});
  RunResult slow_run = Finish(slow);
  ASSERT_EQ(quick.exit_code, 0) << quick.out;
  ASSERT_EQ(slow_run.exit_code, 0) << slow_run.out;

  const std::string log = ws.Read("tandor.log");
  ExpectOnlyWholeEventLines(log);
  EXPECT_THAT(EventLines(log), Contains("[quick] INFO: Adapter finished"));
  EXPECT_THAT(EventLines(log), Contains("[slow] INFO: Adapter finished"));
}

// A log file that the run's standard output or error already writes to is
// the caller's stream: it keeps what the stream held before, and the console
// and the log never write over each other's lines.
TEST(LogFileSharingTest, ALogThatIsAlsoAStandardStreamKeepsEveryLine) {
  struct Case {
    const char* shell;    // how the shell starts tandor ($0)
    const char* earlier;  // tandor.log before the run
    size_t copies;        // of each event line in tandor.log afterwards
  };
  const std::string args = " --adapters a.json --stage build";
  for (const Case& c : {Case{" > tandor.log", "", 2},  // console and log
                        Case{" --log /dev/stderr 2>> tandor.log", "earlier CI output\n", 1}}) {
    SCOPED_TRACE(c.shell);
    Workspace ws;
    ws.Write("a.json", "[" + ToolAdapter("echo", "build", {"echo", "hello"}) + "]");
    ws.Write("tandor.log", c.earlier);
    RunResult run = ws.RunBinary("/bin/sh", {"-c", "exec \"$0\"" + args + c.shell, TandorBin()});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string log = ws.Read("tandor.log");
    ASSERT_EQ(log.substr(0, std::string(c.earlier).size()), c.earlier);
    log.erase(0, std::string(c.earlier).size());
    ExpectOnlyWholeEventLines(log);
    // The first event and the last, once per writer: where the two wrote
    // over each other, the log's first lines were the ones lost.
    for (const char* event : {"New adapter loaded: echo", "[echo] INFO: Adapter finished"}) {
      EXPECT_EQ(Count(log, event), c.copies) << event << " in\n" << log;
    }
  }
}

// ---- Files that would block ----

struct BlockingCase {
  const char* name;
  std::vector<std::string> fifos;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> args;
  int exit_code;
  const char* expected;  // part of the output, standard error included
};

void PrintTo(const BlockingCase& c, std::ostream* os) { *os << c.name; }

class BlockingFileTest : public ::testing::TestWithParam<BlockingCase> {};

TEST_P(BlockingFileTest, IsRefusedWithoutWaiting) {
  const BlockingCase& c = GetParam();
  Workspace ws;
  for (const std::string& fifo : c.fifos) MakeFifo(ws, fifo);
  for (const auto& [name, content] : c.files) ws.Write(name, content);
  for (const auto& [name, value] : c.env) ws.SetEnv(name, ws.Path(value));
  RunResult run = RunShort(ws, c.args);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  EXPECT_THAT(run.out + run.err, HasSubstr(c.expected));
}

const std::string kNotRegular = "not a regular file";
const std::string kNoReader = "no process reads it";

INSTANTIATE_TEST_SUITE_P(
    Fifos, BlockingFileTest,
    ::testing::Values(
        BlockingCase{"State", {"s.json"}, {}, {}, {"--state", "s.json"}, 9,
                     "s.json: not a regular file"},
        BlockingCase{"Get", {"s.json"}, {}, {}, {"--get", "a.b", "s.json"}, 9,
                     "s.json: not a regular file"},
        BlockingCase{"Model", {"m.json"}, {}, {}, {"--model", "m.json"}, 1,
                     "m.json: not a regular file"},
        BlockingCase{"ModelFolderEntry", {"models/b.json"},
                     {{"models/a.json", ModelFile("{}")}}, {}, {"--model", "models"}, 1,
                     "models/b.json: not a regular file"},
        BlockingCase{"AdapterFile", {"a.json"}, {}, {}, {"--adapters", "a.json"}, 1,
                     "Please make sure a valid JSON file path is supplied"},
        BlockingCase{"AdapterFileOfTheEnvironment", {"a.json"}, {},
                     {{"TANDOR_ADAPTERS", "a.json"}}, {}, 1,
                     "Please make sure a valid JSON file path is supplied"},
        BlockingCase{"ExtensionFile", {"ext/x.json"}, {}, {{"TANDOR_EXTENSIONS", "ext"}}, {}, 9,
                     "ext/x.json: not a regular file"},
        BlockingCase{"SavedSchemaFile", {".tandor/schema.json"}, {}, {}, {"--version"}, 9,
                     ".tandor/schema.json: not a regular file"},
        BlockingCase{"DataExchangeFile", {},
                     {{"a.json", "[" +
                                     ToolAdapter("swap", "build",
                                                 {"sh", "-c", "rm \"$0\"; mkfifo \"$0\""}) +
                                     "]"}},
                     {}, {"--adapters", "a.json", "--stage", "build"}, 2,
                     "data.json: not a regular file"},
        BlockingCase{"OutWithoutReader", {"out.fifo"}, {}, {}, {"--out", "out.fifo"}, 3,
                     "out.fifo: no process reads it"},
        BlockingCase{"LogWithoutReader", {"log.fifo"}, {}, {}, {"--log", "log.fifo"}, 1,
                     "log.fifo: no process reads it"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where a reader waits (a FIFO someone reads, standard output), the state
// file and the log go straight into it.
TEST(WritableStreamTest, StateFileAndLogReachAFifoWithAReaderAndStandardOutput) {
  Workspace ws;
  for (const char* name : {"out.fifo", "log.fifo"}) {
    std::string path = MakeFifo(ws, name);
    int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    RunResult run = RunShort(ws, {std::string(name) == "out.fifo" ? "--out" : "--log", name});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    char buf[65536];
    ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    ASSERT_GT(n, 0) << name;
    EXPECT_THAT(std::string(buf, static_cast<size_t>(n)),
                HasSubstr(std::string(name) == "out.fifo" ? "\"data\"" : "No adapters to run"));
  }
  RunResult to_stdout = RunShort(ws, {"--out", "/dev/stdout", "--log", "/dev/stdout"});
  EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  EXPECT_THAT(to_stdout.out, HasSubstr("\"data\""));
  EXPECT_EQ(Count(to_stdout.out, "No adapters to run"), 2u);  // console and log
}

// A regular state file is replaced, never written into: a second name of the
// earlier file keeps the earlier content.
TEST(WritableStreamTest, ARegularStateFileIsReplacedWhole) {
  Workspace ws;
  ws.Write("tandor_state.json", "earlier");
  ASSERT_EQ(::link(ws.Path("tandor_state.json").c_str(), ws.Path("kept").c_str()), 0);
  ASSERT_EQ(RunShort(ws, {}).exit_code, 0);
  EXPECT_EQ(ws.Read("kept"), "earlier");
  EXPECT_THAT(ws.Read("tandor_state.json"), HasSubstr("\"data\""));
}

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
}  // namespace tandor::e2e::file_io
