// The files that show a run (--report, --trace, --graph): written at the end
// of every run that gets past start-up, built from its events, and never
// holding a sensitive value.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::run_views {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

constexpr char kSecret[] = "hunter2-s3cr3t";

// The run's data embedded in a report page.
Json EmbeddedRun(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"tandor-run\">";
  size_t begin = page.find(open);
  if (begin == std::string::npos) return Json();
  begin += open.size();
  return Json::parse(page.substr(begin, page.find("</script>", begin) - begin));
}

const Json* AdapterNamed(const Json& run, const std::string& name) {
  for (const Json& adapter : run["adapters"]) {
    if (adapter["name"] == name) return &adapter;
  }
  return nullptr;
}

// gen sets project.version after 0.4 s; use waits for it; bad fails at once
// with the secret it was given in its error text.
class ViewedPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_.Write("model.json", ModelFile(R"({"project.version": {"type": "string"},
        "my.secret": {"type": "string", "isSensitive": true}})"));
    ws_.Write("a.json",
              "[" +
                  ToolAdapter("gen", "build",
                              {"sh", "-c",
                               "sleep 0.4; printf '{\"project\": {\"version\": \"1.2\"}}' > "
                               "\"$0\""},
                              {"project.version"}) +
                  ", " +
                  ToolAdapter("use", "build", {"sh", "-c", "sleep 0.2"}, {},
                              {"project.version"}) +
                  ", " +
                  ToolAdapter("bad", "build",
                              {"sh", "-c",
                               "echo first; echo \"told $(tr -d '\\n ' < \"$0\")\" >&2; exit 3"},
                              {}, {"my.secret"}) +
                  "]");
  }

  RunResult RunPipeline() {
    return ws_.Run({"--model", "model.json", "--adapters", "a.json", "--stage", "build",
                    std::string("my.secret=") + kSecret, "--report", "r.html", "--trace",
                    "t.json", "--graph", "g.dot"});
  }

  Workspace ws_;
};

TEST_F(ViewedPipelineTest, ReportShowsEveryAdapterItsWaitsAndNoSecret) {
  RunResult result = RunPipeline();
  ASSERT_EQ(result.exit_code, 2) << result.out;
  const std::string page = ws_.Read("r.html");
  EXPECT_THAT(page, Not(HasSubstr(kSecret)));
  Json run = EmbeddedRun(page);
  ASSERT_TRUE(run.is_object());
  EXPECT_EQ(run["exitCode"], 2);
  EXPECT_THAT(run["commandLine"].dump(), HasSubstr("my.secret=***"));
  EXPECT_EQ(run["adapters"].size(), 3u);

  const Json* gen = AdapterNamed(run, "gen");
  const Json* use = AdapterNamed(run, "use");
  const Json* bad = AdapterNamed(run, "bad");
  ASSERT_TRUE(gen && use && bad);
  EXPECT_EQ((*gen)["status"], "done");
  EXPECT_EQ((*use)["status"], "done");
  EXPECT_EQ((*bad)["status"], "failed");
  EXPECT_EQ((*bad)["error"], R"(exit status 3: told {"my":{"secret":"***"}})");
  EXPECT_THAT((*bad)["errorTail"].dump(), HasSubstr(R"(told {\"my\":{\"secret\":\"***\"}})"));
  ASSERT_EQ((*bad)["logs"].size(), 2u);

  // use: running, waiting for project.version (set by gen) about as long as
  // gen's sleep, then running its own sleep; segments in order, none
  // overlapping.
  std::vector<std::string> kinds;
  double previous_end = 0;
  for (const Json& segment : (*use)["segments"]) {
    kinds.push_back(segment["kind"]);
    EXPECT_GE(segment["begin"].get<double>(), previous_end);
    previous_end = segment["end"];
  }
  ASSERT_THAT(kinds, ::testing::ElementsAre("run", "wait", "run"));
  const Json& wait = (*use)["segments"][1];
  EXPECT_EQ(wait["resource"], "project.version");
  EXPECT_EQ(wait["producer"], "gen");
  EXPECT_GE(wait["end"].get<double>() - wait["begin"].get<double>(), 300);
  const Json& last = (*use)["segments"][2];
  EXPECT_GE(last["end"].get<double>() - last["begin"].get<double>(), 200);
  // The critical path runs through gen's run, the wait and use's last run.
  EXPECT_EQ(wait.value("critical", false), true);
  EXPECT_EQ(last.value("critical", false), true);
  EXPECT_EQ((*gen)["segments"].back().value("critical", false), true);
  EXPECT_EQ((*bad)["segments"].back().value("critical", false), false);

  ASSERT_EQ(run["flows"].size(), 1u);
  EXPECT_EQ(run["flows"][0]["setter"], "gen");
  EXPECT_EQ(run["flows"][0]["reader"], "use");
  std::map<std::string, Json> resources;
  for (const Json& resource : run["resources"]) resources[resource["name"]] = resource;
  EXPECT_EQ(resources["project.version"]["value"], "1.2");
  EXPECT_EQ(resources["project.version"]["producer"], "gen");
  EXPECT_EQ(resources["my.secret"]["sensitive"], true);
  EXPECT_FALSE(resources["my.secret"].contains("value"));
}

TEST_F(ViewedPipelineTest, TraceIsWellFormedWithoutOverlapsAndWithPairedFlows) {
  ASSERT_EQ(RunPipeline().exit_code, 2);
  const std::string text = ws_.Read("t.json");
  EXPECT_THAT(text, Not(HasSubstr(kSecret)));
  Json trace = Json::parse(text);
  EXPECT_EQ(trace["otherData"]["exitCode"], 2);
  std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> lanes;
  // By id: each end's phase, category and name (viewers pair the ends by
  // id, category and name).
  std::map<int64_t, std::multiset<std::string>> flow_ends;
  std::map<int64_t, std::set<std::string>> flow_keys;
  size_t slices = 0;
  std::map<std::string, std::string> exit_status;  // by adapter
  for (const Json& event : trace["traceEvents"]) {
    for (const char* key : {"ph", "name", "pid", "tid", "ts"}) {
      ASSERT_TRUE(event.contains(key)) << key << " in " << event.dump();
    }
    const std::string ph = event["ph"];
    if (ph == "X") {
      ++slices;
      ASSERT_GE(event["dur"].get<int64_t>(), 0);
      lanes[event["tid"]].emplace_back(event["ts"], event["ts"].get<int64_t>() + event["dur"].get<int64_t>());
      EXPECT_TRUE(event["args"].contains("stage") && event["args"].contains("status"));
      exit_status[event["args"]["adapter"]] = event["args"].value("exit status", "");
    } else if (ph == "s" || ph == "f") {
      flow_ends[event["id"]].insert(ph);
      flow_keys[event["id"]].insert(event["cat"].get<std::string>() + " " +
                                    event["name"].get<std::string>());
    }
  }
  EXPECT_GE(slices, 5u);  // gen 1, use 3, bad 1
  EXPECT_EQ(exit_status, (std::map<std::string, std::string>{
                             {"bad", R"(exit status 3: told {"my":{"secret":"***"}})"},
                             {"gen", "exit status 0"},
                             {"use", "exit status 0"}}));
  for (auto& [tid, spans] : lanes) {
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
      EXPECT_LE(spans[i - 1].second, spans[i].first) << "lane " << tid;
    }
  }
  ASSERT_EQ(flow_ends.size(), 1u);
  for (const auto& [id, ends] : flow_ends) {
    EXPECT_EQ(ends, (std::multiset<std::string>{"f", "s"})) << "flow " << id;
    EXPECT_EQ(flow_keys[id].size(), 1u) << "flow " << id;
  }
}

TEST_F(ViewedPipelineTest, GraphHasTheAdaptersResourcesAndTheirEdges) {
  ASSERT_EQ(RunPipeline().exit_code, 2);
  const std::string dot = ws_.Read("g.dot");
  for (const std::string line :
       {"\"adapter gen\" -> \"resource project.version\"",
        "\"resource project.version\" -> \"adapter use\"",
        "\"resource my.secret\" -> \"adapter bad\"", "\"adapter use\" [shape=box"}) {
    EXPECT_THAT(dot, HasSubstr(line));
  }
  EXPECT_THAT(dot, Not(HasSubstr(kSecret)));
}

// The adapter of a segment of the trace, and the segment's kind.
std::vector<std::string> SliceKinds(const Json& trace, const std::string& adapter) {
  std::vector<std::string> kinds;
  for (const Json& event : trace["traceEvents"]) {
    if (event["ph"] == "X" && event["args"]["adapter"] == adapter) kinds.push_back(event["cat"]);
  }
  return kinds;
}

// gen sets a.v after 0.3 s; lint, whose result is cached, waits for it and
// sets lint.ok; use waits for lint.ok. Run again, lint is up to date: its
// time is a wait and its reuse, the set that use waited for comes from the
// reuse, and the cache's reasons are in the report and the trace.
TEST(RunViewsTest, AReusedResultIsUpToDateWithItsReason) {
  Workspace ws;
  ws.Write("model.json",
           ModelFile(R"({"a.v": {"type": "string"}, "lint.ok": {"type": "bool"}})"));
  std::string lint = ToolAdapter("lint", "build",
                                 {"sh", "-c",
                                  "sleep 0.2; printf '{\"lint\": {\"ok\": true}}' > \"$0\""},
                                 {"lint.ok"}, {"a.v"});
  lint.insert(lint.rfind("}}"), ", \"cache\": {\"inputs\": []}");
  ws.Write("a.json", "[" +
                         ToolAdapter("gen", "build",
                                     {"sh", "-c", "sleep 0.3; printf '{\"a\": {\"v\": \"1\"}}' > \"$0\""},
                                     {"a.v"}) +
                         ", " + lint + ", " +
                         ToolAdapter("use", "build", {"sh", "-c", "sleep 0.1"}, {}, {"lint.ok"}) +
                         "]");
  auto run = [&ws](const std::string& report, const std::string& trace) {
    RunResult result = ws.Run({"--model", "model.json", "--adapters", "a.json", "--stage",
                               "build", "--report", report, "--trace", trace});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    return std::make_pair(EmbeddedRun(ws.Read(report)), Json::parse(ws.Read(trace)));
  };
  const auto [first_run, first_trace] = run("r1.html", "t1.json");
  const Json* missed = AdapterNamed(first_run, "lint");
  ASSERT_NE(missed, nullptr);
  EXPECT_EQ((*missed)["reused"], false);
  EXPECT_EQ((*missed)["cacheReason"], "no earlier result");
  EXPECT_EQ((*missed)["outcome"], "exit status 0");
  EXPECT_THAT(SliceKinds(first_trace, "lint"), ::testing::ElementsAre("run", "wait", "run"));

  const auto [second_run, second_trace] = run("r2.html", "t2.json");
  const Json* reused = AdapterNamed(second_run, "lint");
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ((*reused)["reused"], true);
  EXPECT_THAT((*reused)["cacheReason"].get<std::string>(),
              HasSubstr("reusing the result of the run of "));
  EXPECT_FALSE(reused->contains("logs"));
  std::vector<std::string> kinds;
  for (const Json& segment : (*reused)["segments"]) kinds.push_back(segment["kind"]);
  EXPECT_THAT(kinds, ::testing::ElementsAre("run", "wait", "run", "reused"));
  // The reuse is on the critical path: gen, lint's wait and reuse, use.
  EXPECT_EQ((*reused)["segments"].back().value("critical", false), true);
  ASSERT_EQ(second_run["flows"].size(), 2u);

  EXPECT_THAT(SliceKinds(second_trace, "lint"),
              ::testing::ElementsAre("run", "wait", "run", "reused"));
  std::map<std::string, std::string> reasons;
  std::map<int64_t, std::set<std::string>> flow_keys;
  for (const Json& event : second_trace["traceEvents"]) {
    if (event["ph"] == "X" && event["args"].contains("cache reason")) {
      reasons[event["args"]["adapter"]] = event["args"]["cache reason"];
    }
    if (event["ph"] == "s" || event["ph"] == "f") {
      flow_keys[event["id"]].insert(event["cat"].get<std::string>() + " " +
                                    event["name"].get<std::string>());
    }
  }
  EXPECT_THAT(reasons["lint"], HasSubstr("reusing the result of the run of "));
  EXPECT_EQ(reasons.count("gen"), 0u);
  // The set from the reuse pairs with the read it answered like any other.
  ASSERT_EQ(flow_keys.size(), 2u);
  for (const auto& [id, keys] : flow_keys) EXPECT_EQ(keys.size(), 1u) << "flow " << id;
}

// A pattern stands for the resources it matched.
TEST(RunViewsTest, GraphResolvesPatterns) {
  Workspace ws;
  ws.Write("model.json",
           ModelFile(R"({"out.a": {"type": "string"}, "out.b": {"type": "string"}})"));
  ws.Write("a.json",
           "[" +
               ToolAdapter("make", "build", WritesData(R"({"out": {"a": "1", "b": "2"}})"),
                           {"out.*"}) +
               "]");
  ASSERT_EQ(ws.Run({"--model", "model.json", "--adapters", "a.json", "--stage", "build",
                    "--graph", "g.dot"})
                .exit_code,
            0);
  const std::string dot = ws.Read("g.dot");
  EXPECT_THAT(dot, HasSubstr("\"adapter make\" -> \"resource out.a\""));
  EXPECT_THAT(dot, HasSubstr("\"adapter make\" -> \"resource out.b\""));
}

// Every run that gets past start-up leaves its files, whatever its code, and
// they tell that code; one that fails in start-up leaves none.
TEST(RunViewsTest, WrittenWhateverTheExitCode) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int code;
  };
  const std::string tool = "[" + ToolAdapter("t", "build", {"sh", "-c", "exit 0"}) + "]";
  const std::string stops_the_run =
      "[" + ToolAdapter("t", "build", {"sh", "-c", "kill -INT $PPID; sleep 5"}) + "]";
  const std::vector<Case> cases = {
      {"success", {"--adapters", "a.json", "--stage", "build"}, 0},
      {"log file not made", {"--adapters", "a.json", "--log", "no/such/dir/x.log"}, 1},
      {"adapter failed", {"--adapters", "b.json", "--stage", "build"}, 2},
      {"state file not written", {"--adapters", "a.json", "--out", "no/such/dir/s.json"}, 3},
      {"break", {"--adapters", "a.json", "tandor.break=true"}, 8},
      {"stopped by a signal", {"--adapters", "c.json", "--stage", "build"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.Write("a.json", tool);
    ws.Write("b.json", "[" + ToolAdapter("t", "build", {"sh", "-c", "exit 1"}) + "]");
    ws.Write("c.json", stops_the_run);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--report", "r.html", "--trace", "t.json", "--graph", "g.dot"});
    RunResult result = ws.Run(args);
    ASSERT_EQ(result.exit_code, c.code) << result.out;
    EXPECT_EQ(EmbeddedRun(ws.Read("r.html"))["exitCode"], c.code);
    EXPECT_EQ(Json::parse(ws.Read("t.json"))["otherData"]["exitCode"], c.code);
    EXPECT_TRUE(ws.Exists("g.dot"));
  }
  Workspace ws;
  RunResult failed = ws.Run({"--report", "r.html", "unknown-word"});
  EXPECT_EQ(failed.exit_code, 9);
  EXPECT_FALSE(ws.Exists("r.html"));
}

// A view that cannot be written is told on standard error; the run's code and
// the other views stay.
TEST(RunViewsTest, AFileThatCannotBeWrittenIsReported) {
  Workspace ws;
  RunResult result = ws.Run({"--report", "no/such/dir/r.html", "--trace", "t.json"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_THAT(result.err, HasSubstr("cannot write the report no/such/dir/r.html"));
  EXPECT_TRUE(ws.Exists("t.json"));
}

}  // namespace
}  // namespace tandor::e2e::run_views
