// Adapters that declare "cache": what makes a tool run again and what must
// not, outputs restored through a shared cache folder, and the cases where
// nothing may be reused or kept.

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "testing/base/assert_ok.h"
#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::cached_results {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using Json = nlohmann::json;

// other.out is declared for the case that adds it to the produce list; secret.token is the one
// sensitive resource, so the tests about secrets turn on it.
constexpr char kModel[] = R"({"build.version": {"type": "string"},
  "build.out": {"type": "string"}, "other.out": {"type": "string"},
  "secret.token": {"type": "string", "isSensitive": true}})";
// Distinctive enough that a plain substring search over the output or over all files shows whether
// the value leaked.
constexpr char kSecret[] = "s3cret-value-42";

// The tool: notes that it ran, makes dist/out.txt (mode 0640) from src/, and
// sets build.out to the size of what it read.
constexpr char kTool[] = R"SH(#!/bin/sh
for data; do :; done
echo "$(basename "$0")" >> runs
mkdir -p dist && cat src/*.c > dist/out.txt && chmod 640 dist/out.txt
printf '{"build": {"out": "bytes %s"}}\n' "$(wc -c < dist/out.txt)" > "$data"
)SH";

// The cached adapter "build", in the shape the tests vary.
struct Build {
  // The "type" case switches this to "json" and keeps the tool: kTool takes its last argument as
  // the data file, and that works under both types.
  std::string type = "ConfiguredExecutable";
  std::vector<std::string> command = {"./tool.sh"};
  std::vector<std::string> produce = {"build.out"};
  // Optional, so the tool also runs when neither has a value. A test can then set one later and
  // see the key change.
  std::vector<std::string> optional = {"build.version", "secret.token"};
  std::vector<std::string> outputs = {"dist/*"};
  std::string timeout;  // JSON number, or empty for none
  // Raw JSON, spliced in as it stands, unlike the lists above, which go through JsonList.
  std::string inputs = R"(["src/**"])";

  // Builds the adapter's configuration by concatenation. Names and lists are quoted on the way,
  // but timeout and inputs go in unquoted and must be valid JSON themselves. An empty timeout
  // leaves the member out altogether, which is a different configuration from one with a number.
  // CC is declared in each variant, so a change of that variable counts as a change of the
  // adapter's environment.
  std::string Json() const {
    return "{\"name\": \"build\", \"type\": " + QuoteJsonString(type) +
           ", \"stage\": \"build\", \"config\": {\"command\": " + JsonList(command) +
           ", \"produce\": " + JsonList(produce) + ", \"optional\": " + JsonList(optional) +
           (timeout.empty() ? "" : ", \"timeout\": " + timeout) +
           ", \"cache\": {\"inputs\": " + inputs + ", \"outputs\": " + JsonList(outputs) +
           ", \"env\": [\"CC\"]}}}";
  }
};

// A second cached adapter with inputs of its own.
constexpr char kOther[] = R"({"name": "other", "type": "ConfiguredExecutable", "stage": "build",
  "config": {"command": ["sh", "-c", "echo other >> runs; cat lib/*.c > /dev/null"],
             "cache": {"inputs": ["lib/*.c"]}}})";

// The expected values in the tests come from these files: "int a;\n" and "int b;\n" are 7 bytes
// each, so the tool writes 14 bytes to dist/out.txt and reports "bytes 14". A test that needs
// other adapters writes a.json again afterwards.
void WriteProject(const Workspace& ws, const Build& build = Build()) {
  ws.Write("m.json", ModelFile(kModel));
  ws.Write("tool.sh", kTool, 0755);
  ws.Write("src/a.c", "int a;\n");
  ws.Write("src/b.c", "int b;\n");
  ws.Write("lib/x.c", "int x;\n");
  ws.Write("a.json", "[" + build.Json() + ", " + kOther + "]");
}

// Takes further options and name=value settings alike, and puts them after the fixed arguments.
// Two calls with the same extras ask for the same result, which the tests rely on to get a hit.
RunResult RunBuild(const Workspace& ws, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--model", "m.json", "--adapters", "a.json", "--stage",
                                   "build"};
  args.insert(args.end(), extra.begin(), extra.end());
  return ws.Run(args);
}

// The tools that ran, in order, since the last call.
std::vector<std::string> TakeRuns(Workspace& ws) {
  // No file means that no tool ran, which is what a test of a hit expects, not an error. The file
  // lies outside src/ and lib/, so the notes the tools append do not change their own inputs.
  if (!ws.Exists("runs")) return {};
  std::vector<std::string> runs = Lines(ws.Read("runs"));
  ::unlink(ws.Path("runs").c_str());
  return runs;
}

// Every file below `path`, contents concatenated, names included.
std::string AllFiles(const std::string& path) {
  // Stays empty when the folder cannot be opened. Hidden files are taken in; only the two entries
  // for the folder itself and its parent are skipped, as the recursion would not end otherwise.
  std::string all;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return all;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string full = path + "/" + name;
    struct stat st;
    // lstat looks at a link itself, not at its target, so the recursion does not follow a link to
    // a folder and cannot go round in circles.
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      all += AllFiles(full);
    } else if (Result<std::string> text = ReadFile(full); text.ok()) {
      // With the name in the text, a file that is new, gone or renamed changes the result even if
      // it is empty.
      all += full + "\n" + text.value();
    }
  }
  ::closedir(dir);
  return all;
}

// Sums the regular files directly in the two folders that hold records and stored outputs.
// Anything else in the cache folder is not counted, and a folder that is absent counts as zero.
uint64_t StoredBytes(const std::string& cache) {
  uint64_t total = 0;
  for (const char* folder : {"/results", "/outputs"}) {
    DIR* dir = ::opendir((cache + folder).c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = ::readdir(dir)) {
      struct stat st;
      std::string full = cache + folder + "/" + entry->d_name;
      if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
    }
    ::closedir(dir);
  }
  return total;
}

// The one file of `folder` that is not hidden.
std::string OnlyFile(const std::string& folder) {
  // Returns an empty string if the folder cannot be opened or has no visible file. With several
  // files the last one read wins, so callers must set up a cache with a single adapter and a
  // single output.
  DIR* dir = ::opendir(folder.c_str());
  std::string found;
  while (dir != nullptr) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (entry->d_name[0] != '.') found = folder + "/" + entry->d_name;
  }
  if (dir != nullptr) ::closedir(dir);
  return found;
}

// Each test starts with one recorded result for "build" and one for "other", made with
// build.version=1, and with an empty list of runs. Repeating that command unchanged is therefore a
// hit for both.
class CachedResultsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without the recorded
  // results. The two tools are compared without order, as both belong to the same stage.
  void SetUp() override {
    WriteProject(ws_);
    RunResult first = RunBuild(ws_, {"build.version=1"});
    ASSERT_EQ(first.exit_code, 0) << first.out;
    EXPECT_THAT(first.out, HasSubstr("[build] INFO: Running: no earlier result"));
    EXPECT_THAT(TakeRuns(ws_), UnorderedElementsAre("tool.sh", "other"));
  }

  Workspace ws_;
};

// The changes build on each other: each is told against the run before it.
TEST_F(CachedResultsTest, EachPartOfTheKeyMakesTheToolRunAgain) {
  // A change to the project, and the reason the next run must give for it.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string reason;
  };
  // Shared by all cases and not reset: once the argument case has added --fast, the command keeps
  // it in each later case, so only the newest change differs from the run before.
  Build build;
  std::string version = "build.version=1";
  // Turns an edit of the adapter into a change that also rewrites a.json. The edit is captured by
  // value because the parameter is gone by the time the case runs, while build is captured by
  // reference so that edits add up.
  auto with = [&](std::function<void(Build&)> edit) {
    return [this, &build, edit] {
      edit(build);
      ws_.Write("a.json", "[" + build.Json() + ", " + kOther + "]");
    };
  };
  const std::vector<Case> cases = {
      {"content", [&] { ws_.Write("src/a.c", "int a = 1;\n"); }, "input src/a.c changed"},
      {"added", [&] { ws_.Write("src/sub/c.c", "int c;\n"); }, "input src/sub/c.c added"},
      {"removed", [&] { ::unlink(ws_.Path("src/b.c").c_str()); }, "input src/b.c removed"},
      {"executable bit", [&] { ::chmod(ws_.Path("src/a.c").c_str(), 0755); },
       "input src/a.c changed"},
      {"value", [&] { version = "build.version=2"; }, "value of build.version changed"},
      {"sensitive value", [&] { ws_.SetEnv("TANDOR_SECRET_TOKEN", kSecret); },
       "value of secret.token changed"},
      {"argument", with([](Build& b) { b.command.push_back("--fast"); }), "command changed"},
      {"program", [&] { ws_.Write("tool.sh", std::string(kTool) + "\n", 0755); },
       "program tool.sh changed"},
      {"environment", [&] { ws_.SetEnv("CC", "clang"); }, "environment CC changed"},
      {"type", with([](Build& b) { b.type = "json"; }), "type changed"},
      {"produce list", with([](Build& b) { b.produce.push_back("other.out"); }),
       "produce list changed"},
      {"output patterns", with([](Build& b) { b.outputs = {"dist/**"}; }),
       "output patterns changed"},
      {"timeout", with([](Build& b) { b.timeout = "60"; }), "timeout changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    RunResult run = RunBuild(ws_, {version});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Compares whole event lines, so the reason must be exactly this one with nothing added.
    EXPECT_THAT(EventLines(run.out), testing::Contains("[build] INFO: Running: " + c.reason));
    EXPECT_THAT(TakeRuns(ws_), ElementsAre("tool.sh"));
  }
  // Nothing changed since the last case, so this hit shows that the run of that case was itself
  // recorded.
  RunResult settled = RunBuild(ws_, {version});
  EXPECT_THAT(settled.out, HasSubstr("[build] INFO: Up to date"));
}

TEST_F(CachedResultsTest, WhatTheKeyDoesNotHoldChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(Workspace&)> change;
    // What TakeRuns must return: empty where both adapters are hits, "other" where its own input
    // changed.
    std::vector<std::string> ran;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Workspace&) {}, {}},
      {"touched",
       [](Workspace& ws) {
         // Sets access and modification time to a value the file did not have before. The content
         // is the same, so the time alone must not cause a run.
         struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
         ::utimensat(AT_FDCWD, ws.Path("src/a.c").c_str(), later, 0);
       },
       {}},
      {"same content, new file",
       [](Workspace& ws) {
         // Renaming a second file over src/a.c gives the path a new inode and new times with the
         // same 7 bytes, as editors and version control often do.
         ws.Write("copy", "int a;\n");
         ::rename(ws.Path("copy").c_str(), ws.Path("src/a.c").c_str());
       },
       {}},
      {"unrelated file",
       [](Workspace& ws) {
         ws.Write("notes.txt", "x");
         ws.Write("src.c", "x");
       },
       {}},
      {"another adapter's input", [](Workspace& ws) { ws.Write("lib/x.c", "int y;\n"); },
       {"other"}},
      {"its own output", [](Workspace& ws) { ws.Write("dist/out.txt", "changed"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(ws_);
    RunResult run = RunBuild(ws_, {"build.version=1"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Holds for "build" in the case where "other" runs too: a miss of one adapter does not spread
    // to another.
    EXPECT_THAT(run.out, HasSubstr("[build] INFO: Up to date: reusing the result of the run of"));
    EXPECT_EQ(TakeRuns(ws_), c.ran);
    // Matters most in the last case, which overwrote the output with "changed": a hit must put the
    // recorded content back, not just notice that a file is there.
    EXPECT_EQ(ws_.Read("dist/out.txt"), "int a;\nint b;\n");
  }
}

TEST_F(CachedResultsTest, AHitReadsTheRecordedFileBackBetweenStartAndFinish) {
  // Taken before the hit, to compare names and contents of the tool's log files afterwards.
  const std::string logs = AllFiles(ws_.Path(".tandor/build"));
  RunResult run = RunBuild(ws_, {"build.version=1", "--verbose"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::vector<std::string> build;
  for (const std::string& line : EventLines(run.out)) {
    // "other" reports in the same run, so its lines are dropped before the order is checked.
    if (line.rfind("[build]", 0) == 0) build.push_back(line);
  }
  // Fatal, because the next checks index into the list. The exact count also shows that nothing
  // else is reported for a hit, even with --verbose.
  ASSERT_EQ(build.size(), 4u) << run.out;
  EXPECT_EQ(build[0], "[build] INFO: Starting Adapter");
  EXPECT_THAT(build[1], HasSubstr("[build] INFO: Up to date: reusing the result of the run of "));
  EXPECT_EQ(build[2], "[build] INFO: Provided value for resource 'build.out'");
  EXPECT_EQ(build[3], "[build] INFO: Adapter finished");
  // The tool did not run, so this value, 7 + 7 bytes, can only come from the recorded data.
  EXPECT_THAT(ws_.Read("tandor_state.json"), HasSubstr("\"out\": \"bytes 14\""));
  EXPECT_THAT(ws_.Read("tandor_state.json"), HasSubstr("\"status\": \"done\""));
  // No tool: no new tool log files either.
  EXPECT_EQ(AllFiles(ws_.Path(".tandor/build")), logs);
  // The views of the run are told the decision, a miss with its reason.
  ws_.Write("lib/x.c", "int z;\n");
  // The change to lib/x.c just above makes "other" miss while "build" still hits, so a single
  // trace holds both kinds of decision.
  ASSERT_EQ(RunBuild(ws_, {"build.version=1", "--trace", "t.json"}).exit_code, 0);
  std::map<std::string, std::string> reasons;
  const Json trace = Json::parse(ws_.Read("t.json"));
  for (const Json& event : trace["traceEvents"]) {
    // Only some trace events carry a cache reason; the rest are passed over, since asking a const
    // JSON object for an absent member is not allowed.
    if (!event.contains("args") || !event["args"].contains("cache reason")) continue;
    reasons[event["args"]["adapter"].get<std::string>()] =
        event["args"]["cache reason"].get<std::string>();
  }
  EXPECT_THAT(reasons["build"], HasSubstr("reusing the result of the run of "));
  EXPECT_EQ(reasons["other"], "input lib/x.c changed");
}

TEST_F(CachedResultsTest, NoCacheAndCacheOffRunEveryToolAndKeepNothing) {
  // Two ways to turn the cache off: the option, and, for the empty list, the variable set below.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--no-cache"}, std::vector<std::string>{}}) {
    Workspace ws;
    WriteProject(ws);
    if (extra.empty()) ws.SetEnv("TANDOR_CACHE", "OFF");
    // The second round is the one that could have been a hit had the first kept anything.
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> args = extra;
      args.push_back("build.version=1");
      RunResult run = RunBuild(ws, args);
      EXPECT_EQ(run.exit_code, 0) << run.out;
      // With the cache off there is no decision to report, so neither a reason to run nor a hit
      // may appear.
      EXPECT_THAT(run.out, AllOf(Not(HasSubstr("Running:")), Not(HasSubstr("Up to date"))));
      EXPECT_THAT(TakeRuns(ws), UnorderedElementsAre("tool.sh", "other"));
    }
    EXPECT_FALSE(ws.Exists(".tandor/cache"));
    EXPECT_FALSE(ws.Exists(".tandor/file-hashes"));
  }
  // The cache's variables are never resources.
  Workspace ws;
  WriteProject(ws);
  // Variables such as TANDOR_SECRET_TOKEN set the resource of that name, so these two could be
  // mistaken for resources under "cache". The checks below look for such a member in the state
  // file.
  ws.SetEnv("TANDOR_CACHE", ws.Path("elsewhere"));
  ws.SetEnv("TANDOR_CACHE_SIZE", "10M");
  ASSERT_EQ(RunBuild(ws).exit_code, 0);
  // Shows that the path was taken up as the cache folder, so the absence of a resource is not due
  // to the variable being ignored.
  EXPECT_TRUE(ws.Exists("elsewhere/secret"));
  Result<Value> state = ParseJson(ws.Read("tandor_state.json"));
  ASSERT_TRUE(state.ok());
  const Value* data = FindMember(state.value(), "data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(FindMember(*data, "cache"), nullptr);
}

TEST(CachedResultsSharedTest, AFreshFolderGetsTheOutputsThroughASharedCache) {
  Workspace cache;
  Workspace first;
  WriteProject(first);
  first.SetEnv("TANDOR_CACHE", cache.Path("shared"));
  ASSERT_EQ(RunBuild(first, {"build.version=1"}).exit_code, 0);

  Workspace fresh;  // a new checkout: the same sources, no dist/, no .tandor/
  WriteProject(fresh);
  // Only the cache folder is common to the two workspaces. A hit here therefore means that the key
  // does not depend on where the project lies.
  fresh.SetEnv("TANDOR_CACHE", cache.Path("shared"));
  RunResult run = RunBuild(fresh, {"build.version=1"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // One hit for "build" and one for "other", which has no outputs to restore.
  EXPECT_EQ(Count(run.out, "INFO: Up to date: "), 2u) << run.out;
  EXPECT_THAT(run.out, Not(HasSubstr("WARNING")));
  EXPECT_THAT(TakeRuns(fresh), IsEmpty());
  EXPECT_EQ(fresh.Read("dist/out.txt"), "int a;\nint b;\n");
  // The tool set this mode with chmod, so it has to be stored along with the content.
  EXPECT_EQ(fresh.Mode("dist/out.txt"), 0640u);
  EXPECT_FALSE(fresh.Exists(".tandor/build"));  // no tool log files
  EXPECT_THAT(fresh.Read("tandor_state.json"), HasSubstr("\"out\": \"bytes 14\""));
}

TEST(CachedResultsSharedTest, TwoRunsSharingOneCacheAtOnce) {
  Workspace cache;
  std::vector<std::unique_ptr<Workspace>> folders;
  std::string adapters = "[";
  // Each adapter writes 20000 random bytes, so two runs with the same key still produce different
  // outputs. That makes it visible if a record from one run is paired with an output from the
  // other.
  for (int i = 0; i < 20; ++i) {
    if (i > 0) adapters += ", ";
    std::string n = std::to_string(i);
    adapters += "{\"name\": \"t" + n + "\", \"type\": \"ConfiguredExecutable\", \"stage\": " +
                "\"build\", \"config\": {\"command\": [\"sh\", \"-c\", \"mkdir -p out; " +
                "head -c 20000 /dev/urandom > out/" + n + "; echo t" + n + " >> runs\"], " +
                "\"cache\": {\"inputs\": [\"in/" + n + "\"], \"outputs\": [\"out/" + n + "\"]}}}";
  }
  adapters += "]";
  for (int f = 0; f < 3; ++f) {
    folders.push_back(std::make_unique<Workspace>());
    Workspace& ws = *folders.back();
    ws.Write("a.json", adapters);
    // The same inputs in all three folders give the same keys, so the first two compete for the
    // same 20 results.
    for (int i = 0; i < 20; ++i) ws.Write("in/" + std::to_string(i), std::to_string(i));
    ws.SetEnv("TANDOR_CACHE", cache.Path("shared"));
  }
  RunResult runs[2];
  const std::vector<std::string> args = {"--adapters", "a.json", "--stage", "build"};
  // Each thread writes its own element of runs, and they are read only after join, so the array
  // needs no lock.
  std::thread second([&] { runs[1] = folders[1]->Run(args); });
  runs[0] = folders[0]->Run(args);
  second.join();
  for (const RunResult& run : runs) {
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr("WARNING")));
  }
  // Whichever run recorded each result last, a third folder reuses every one
  // whole.
  RunResult third = folders[2]->Run(args);
  EXPECT_EQ(third.exit_code, 0) << third.out;
  EXPECT_EQ(Count(third.out, "INFO: Up to date: "), 20u) << third.out;
  EXPECT_THAT(TakeRuns(*folders[2]), IsEmpty());
  for (int i = 0; i < 20; ++i) {
    std::string out = "out/" + std::to_string(i);
    EXPECT_EQ(folders[2]->Read(out).size(), 20000u);
    // An output must equal that of one of the two runs completely; one pieced together from both
    // would match neither.
    bool from_either = folders[2]->Read(out) == folders[0]->Read(out) ||
                       folders[2]->Read(out) == folders[1]->Read(out);
    EXPECT_TRUE(from_either) << out;
  }
}

TEST(CachedResultsFailureTest, AFailedToolIsNotRecorded) {
  Workspace ws;
  ws.Write("a.json", R"([{"name": "flaky", "type": "ConfiguredExecutable", "stage": "build",
    "config": {"command": ["sh", "-c", "echo ran >> runs; test -e ok"],
               "cache": {"inputs": []}}}])");
  // The tool fails until a file named ok exists. Had the first failure been recorded, the second
  // round would not say "no earlier result".
  for (int i = 0; i < 2; ++i) {
    RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
    // A failed tool gives 2, whereas the configuration errors tested further down give 1.
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_THAT(run.out, HasSubstr("[flaky] INFO: Running: no earlier result"));
  }
  EXPECT_EQ(TakeRuns(ws).size(), 2u);
  ws.Write("ok", "");  // not an input: the next success is recorded all the same
  ASSERT_EQ(ws.Run({"--adapters", "a.json", "--stage", "build"}).exit_code, 0);
  RunResult hit = ws.Run({"--adapters", "a.json", "--stage", "build"});
  EXPECT_THAT(hit.out, HasSubstr("[flaky] INFO: Up to date: "));
  // Only the successful run left a note; the hit after it added none.
  EXPECT_EQ(TakeRuns(ws).size(), 1u);
}

TEST(CachedResultsFailureTest, ASensitiveProducerIsNeverCached) {
  Workspace ws;
  ws.Write("m.json", ModelFile(kModel));
  // The data file's path follows the command, and sh -c makes the first argument after the script
  // $0. Writing to "$0" therefore hands back the sensitive value.
  ws.Write("a.json", std::string(R"([{"name": "login", "type": "ConfiguredExecutable",
    "stage": "build", "config": {"command": ["sh", "-c",
      "echo ran >> runs; printf '{\"secret\": {\"token\": \")") + kSecret + R"(\"}}' > \"$0\""],
    "produce": ["secret.*"], "cache": {"inputs": []}}}])");
  // The inputs are an empty list and nothing changes between the rounds, so the second would be a
  // hit if the first had been recorded.
  for (int i = 0; i < 2; ++i) {
    RunResult run = ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("[login] WARNING: never cached: it produces the sensitive "
                                   "resource secret.token"));
    EXPECT_THAT(run.out, Not(HasSubstr("Up to date")));
  }
  EXPECT_EQ(TakeRuns(ws).size(), 2u);
  EXPECT_THAT(AllFiles(ws.Path(".tandor/cache")), Not(HasSubstr(kSecret)));
}

// "keep" leaves its data file, the secret in it, as it found it: the record
// keeps the file without it.
TEST(CachedResultsFailureTest, ASensitiveInputNeverReachesTheCacheOrTheEvents) {
  Workspace ws;
  WriteProject(ws);
  // Unlike a tool that produces a sensitive resource, these two only read one, "build" as optional
  // and "keep" as required, and their results may be cached.
  ws.Write("a.json", "[" + Build().Json() + R"(, {"name": "keep", "type": "json",
    "stage": "build", "config": {"command": ["sh", "-c", "echo keep >> runs"],
    "require": ["secret.token"], "cache": {"inputs": []}}}])");
  ws.SetEnv("TANDOR_SECRET_TOKEN", kSecret);
  ws.SetEnv("CC", kSecret);  // a declared variable may be a secret too
  // The first round covers running and recording, the second the reuse, so the output of both
  // paths is searched for the secret.
  for (int i = 0; i < 2; ++i) {
    RunResult run = RunBuild(ws, {"--debug", "build.version=1"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr(kSecret)));
    EXPECT_THAT(run.out, Not(HasSubstr("WARNING")));
  }
  std::vector<std::string> runs = TakeRuns(ws);
  std::sort(runs.begin(), runs.end());
  // One note each from two rounds: both results were recorded and reused in spite of the sensitive
  // input. Sorting removes the order in which the tools ran.
  EXPECT_EQ(runs, (std::vector<std::string>{"keep", "tool.sh"}));
  // Searches the whole workspace, state file and logs included. Finding "results" as well proves
  // that the cache folder was among what was read.
  EXPECT_THAT(AllFiles(ws.path()), AllOf(HasSubstr("results"), Not(HasSubstr(kSecret))));
}

// A tool that leaves the sensitive value in the file it hands back (here
// under a member that is no resource) has nothing recorded.
TEST(CachedResultsFailureTest, AFileThatKeepsASecretIsNotRecorded) {
  Workspace ws;
  ws.Write("m.json", ModelFile(kModel));
  // The script replaces the data file with one whose only member is a copy of the token, under a
  // name the model does not know. Looking just at declared resources would miss it.
  ws.Write("a.json", R"([{"name": "leak", "type": "ConfiguredExecutable", "stage": "build",
    "config": {"command": ["sh", "-c", )"
           R"("echo ran >> runs; jq '{copy: .secret.token}' \"$0\" > x; mv x \"$0\""],
               "require": ["secret.token"], "cache": {"inputs": []}}}])");
  ws.SetEnv("TANDOR_SECRET_TOKEN", kSecret);
  for (int i = 0; i < 2; ++i) {
    RunResult run = ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"});
    // Refusing to record is a warning only; the tool did its work and the run succeeds.
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("[leak] WARNING: the data file the tool left holds a "
                                   "sensitive value; its result is not recorded"));
  }
  EXPECT_EQ(TakeRuns(ws).size(), 2u);
  EXPECT_THAT(AllFiles(ws.Path(".tandor")), Not(HasSubstr(kSecret)));
}

TEST_F(CachedResultsTest, ADamagedRecordOrOutputIsAMissAndIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(Workspace&)> damage;
    // Empty where no warning is expected to name the damage, as with an output that is merely gone
    // from the cache.
    std::string warning;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"record",
       [](Workspace& ws) {
         std::string record = OnlyFile(ws.Path(".tandor/cache/results"));
         std::string text = ReadFile(record).value();
         // Flips one bit near the end, so the length stays the same and the digest has to catch
         // it.
         text[text.size() - 5] ^= 1;
         TemporaryPaths temporary;
         ASSERT_OK(WriteFileAtomic(temporary, record, text, 0600));
       },
       "is damaged: the record does not match its digest", "the recorded result is damaged"},
      {"output",
       [](Workspace& ws) {
         TemporaryPaths temporary;
         // The stored output is replaced and, next, the one in the project is deleted, so a hit
         // would have to restore the replaced content.
         ASSERT_OK(
             WriteFileAtomic(temporary, OnlyFile(ws.Path(".tandor/cache/outputs")), "evil", 0600));
         ::unlink(ws.Path("dist/out.txt").c_str());
       },
       "the stored output dist/out.txt cannot be used", "output dist/out.txt is damaged"},
      {"evicted output",
       [](Workspace& ws) {
         ::unlink(OnlyFile(ws.Path(".tandor/cache/outputs")).c_str());
         ::unlink(ws.Path("dist/out.txt").c_str());
       },
       "", "output dist/out.txt is not in the cache"},
  };
  // Only build: the one record and the one output are its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace for each case, so that one kind of damage does not carry over to the next.
    Workspace ws;
    WriteProject(ws);
    ws.Write("a.json", "[" + Build().Json() + "]");
    ASSERT_EQ(RunBuild(ws).exit_code, 0);
    TakeRuns(ws);
    c.damage(ws);
    RunResult run = RunBuild(ws);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    if (!c.warning.empty()) {
      EXPECT_THAT(run.out, HasSubstr("[build] WARNING: "));
    }
    // For an empty warning this passes on any output, because every string contains the empty one.
    EXPECT_THAT(run.out, HasSubstr(c.warning));
    EXPECT_THAT(run.out, HasSubstr("[build] INFO: Running: " + c.reason));
    EXPECT_THAT(TakeRuns(ws), ElementsAre("tool.sh"));
    EXPECT_EQ(ws.Read("dist/out.txt"), "int a;\nint b;\n");
    ::unlink(ws.Path("dist/out.txt").c_str());
    // The output was deleted again just before, so this hit has to restore it from the cache. It
    // shows that the rerun replaced both the damaged record and the damaged output.
    RunResult again = RunBuild(ws);
    EXPECT_THAT(again.out, AllOf(HasSubstr("[build] INFO: Up to date"), Not(HasSubstr("WARN"))));
    EXPECT_EQ(ws.Read("dist/out.txt"), "int a;\nint b;\n");
  }
}

TEST(CachedResultsBoundTest, TheCacheStaysWithinItsSize) {
  Workspace ws;
  std::string adapters = "[";
  for (int i = 0; i < 10; ++i) {
    if (i > 0) adapters += ", ";
    std::string n = std::to_string(i);
    // The number after the 10000 zero bytes makes the outputs differ from one another; each comes
    // to 10002 bytes. Ten of them are 100020 bytes, about twice the bound set below.
    adapters += "{\"name\": \"t" + n + "\", \"type\": \"ConfiguredExecutable\", \"stage\": " +
                "\"build\", \"config\": {\"command\": [\"sh\", \"-c\", \"mkdir -p out; " +
                "head -c 10000 /dev/zero > out/" + n + "; echo " + n + " >> out/" + n + "\"], " +
                "\"cache\": {\"inputs\": [], \"outputs\": [\"out/" + n + "\"]}}}";
  }
  ws.Write("a.json", adapters + "]");
  ws.SetEnv("TANDOR_CACHE_SIZE", "50K");
  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  uint64_t stored = StoredBytes(ws.Path(".tandor/cache"));
  // The suffix K counts 1024 bytes, so 50K is 51200 and leaves room for at most five of the
  // outputs.
  EXPECT_LE(stored, 50u * 1024);
  EXPECT_GT(stored, 30u * 1024);  // bounded, not emptied
  // Whole results were kept: those come back with their outputs, the others
  // run again.
  ASSERT_OK(RemoveAll(ws.Path("out")));
  RunResult again = ws.Run({"--adapters", "a.json", "--stage", "build"});
  size_t hits = Count(again.out, "INFO: Up to date");
  EXPECT_GT(hits, 0u);
  EXPECT_LT(hits, 10u);
  // Each adapter that is not a hit must lack its record altogether. A record kept without its
  // output would give the other reason, "not in the cache", which the next check rules out.
  EXPECT_EQ(Count(again.out, "INFO: Running: no earlier result"), 10 - hits) << again.out;
  EXPECT_THAT(again.out, Not(HasSubstr("not in the cache")));

  // Covers a word, a suffix that is not accepted, a negative number, and a variable that is set
  // but empty, which is refused and not treated as unset.
  for (const std::string bad : {"lots", "1T", "-5", ""}) {
    SCOPED_TRACE(bad);
    ws.SetEnv("TANDOR_CACHE_SIZE", bad);
    RunResult refused = ws.Run({"--adapters", "a.json", "--stage", "build"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.out, HasSubstr("TANDOR_CACHE_SIZE must be a number of bytes"));
  }
}

TEST(CachedResultsConfigTest, PatternsOutsideTheFolderAreRefusedNamingTheAdapter) {
  // In turn: an absolute path, a path that climbs out by way of src/, an output outside the
  // folder, a missing inputs list, inputs that are not a list, and a cache that is not an object.
  for (const std::string cache :
       {R"({"inputs": ["/etc/passwd"]})", R"({"inputs": ["src/../../x"]})",
        R"({"inputs": [], "outputs": ["../dist/x"]})", R"({"outputs": ["dist/x"]})",
        R"({"inputs": "src"})", R"([])"}) {
    SCOPED_TRACE(cache);
    Workspace ws;
    ws.Write("a.json", R"([{"name": "build", "type": "ConfiguredExecutable", "stage": "build",
      "config": {"command": ["sh", "-c", "touch ran"], "cache": )" + cache + "}}]");
    RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_THAT(run.out, HasSubstr("configuration of adapter \"build\": \"cache\""));
    // The command would create this file, so its absence shows that the configuration is refused
    // before a tool starts.
    EXPECT_FALSE(ws.Exists("ran"));
  }
}

TEST(CachedResultsConfigTest, AnUnusableCacheFolderIsOneWarningAndEveryToolRuns) {
  Workspace ws;
  WriteProject(ws);
  // A regular file where a parent folder is needed, so taken/cache cannot be created.
  ws.Write("taken", "a file, not a folder");
  ws.SetEnv("TANDOR_CACHE", ws.Path("taken/cache"));
  RunResult run = RunBuild(ws);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // Two adapters declare a cache, yet the warning comes once for the run and not once for each.
  EXPECT_EQ(Count(run.out, "WARNING: the cache folder "), 1u) << run.out;
  EXPECT_THAT(TakeRuns(ws), UnorderedElementsAre("tool.sh", "other"));
}

// The file hashes are saved while the state file is written; a table that
// cannot be put in place is a warning of the run, and the results are kept.
TEST(CachedResultsConfigTest, FileHashesThatCannotBeSavedAreAWarning) {
  Workspace ws;
  WriteProject(ws);
  // Creates a folder of that name with a file in it. A rename cannot put a file in the place of a
  // folder, so saving the table fails.
  ws.Write(".tandor/file-hashes/in-the-way", "");
  RunResult run = RunBuild(ws);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(run.out, HasSubstr("[Tandor] WARNING: the file hashes could not be saved: rename "));
  EXPECT_TRUE(ws.Exists("tandor_state.json"));
  // The results do not depend on the table: without saved hashes the inputs are hashed anew and
  // the key comes out the same.
  RunResult again = RunBuild(ws);
  EXPECT_THAT(again.out, HasSubstr("[build] INFO: Up to date"));
}

TEST(CachedResultsConfigTest, AnInputChangedWhileTheToolRanIsNotRecorded) {
  Workspace ws;
  ws.Write("src/a.c", "1");
  // The tool appends to its own input, so the content the key was made from is no longer what lies
  // in the folder when it ends.
  ws.Write("a.json", R"([{"name": "gen", "type": "ConfiguredExecutable", "stage": "build",
    "config": {"command": ["sh", "-c", "echo ran >> runs; echo 2 >> src/a.c"],
               "cache": {"inputs": ["src/*.c"]}}}])");
  RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(run.out, HasSubstr("[gen] WARNING: input src/a.c changed while the tool ran; its "
                                 "result is not recorded"));
  RunResult again = ws.Run({"--adapters", "a.json", "--stage", "build"});
  // The reason is "no earlier result", not a changed input: no record was left to compare with.
  EXPECT_THAT(again.out, HasSubstr("[gen] INFO: Running: no earlier result"));
}

// An input is hashed ahead while its adapter waits for the value of
// "maker", which then rewrites it in place with as many bytes and sets its
// modification time back: only its change time tells, and the file is
// hashed again, so that a rewrite with other bytes in the next run is seen.
TEST(CachedResultsPrefetchTest, AnInputRewrittenAfterItWasHashedAheadIsHashedAgain) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"step.done": {"type": "string"}})"));
  std::string input = ws.Write("made/v.txt", "old");
  // The same time that the script of "maker" sets with touch, so the modification time is equal
  // before and after the rewrite.
  const timespec long_ago[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), long_ago, 0), 0);
  // "maker" declares no cache and so runs each time. Its sleep leaves time to hash the input
  // first, and cat with > rewrites the file without replacing it. The extra argument "maker"
  // becomes $0, which moves the data file to $1. "user" requires step.done and so has to wait for
  // it.
  ws.Write("a.json", R"([
    {"name": "maker", "type": "ConfiguredExecutable", "stage": "build",
     "config": {"command": ["sh", "-c", "sleep 0.3; cat next > made/v.txt; touch -d @1700000000 made/v.txt; printf '{\"step\": {\"done\": \"1\"}}' > \"$1\"", "maker"],
                "produce": ["step.done"]}},
    {"name": "user", "type": "ConfiguredExecutable", "stage": "build",
     "config": {"command": ["sh", "-c", "echo user >> runs"], "require": ["step.done"],
                "cache": {"inputs": ["made/*"]}}}])");
  std::vector<std::string> args = {"--model", "m.json", "--adapters", "a.json", "--stage",
                                   "build"};
  // Three bytes, like "old" before and "xyz" later, so the size gives nothing away either.
  ws.Write("next", "new");
  RunResult first = ws.Run(args);
  ASSERT_EQ(first.exit_code, 0) << first.out;
  EXPECT_THAT(TakeRuns(ws), ElementsAre("user"));
  ws.Write("next", "xyz");
  RunResult second = ws.Run(args);
  ASSERT_EQ(second.exit_code, 0) << second.out;
  // When this run starts, the file still holds "new" from the first. If the hash made ahead were
  // kept, the key would equal the recorded one and "user" would wrongly be up to date.
  EXPECT_THAT(second.out, HasSubstr("[user] INFO: Running: input made/v.txt changed"));
  EXPECT_THAT(TakeRuns(ws), ElementsAre("user"));
}

}  // namespace
}  // namespace tandor::e2e::cached_results
