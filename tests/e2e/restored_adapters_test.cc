// Adapter records brought back by --state: what a restored status starts,
// and what the run says about adapters that failed in the earlier run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::restored_adapters {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A state file whose adapters hold `records` (adapter record texts).
std::string StateWith(const std::vector<std::string>& records) {
  std::string list;
  for (const std::string& record : records) list += (list.empty() ? "" : ", ") + record;
  return "{\"data\": {}, \"adapters\": [" + list + "]}";
}

// A record of an adapter that leaves the file `marker` in the working folder.
std::string Marking(const std::string& name, const std::string& stage, const std::string& status,
                    const std::string& marker) {
  return R"({"name": ")" + name + R"(", "type": "json", "stage": ")" + stage +
         R"(", "status": ")" + status + R"(", "config": {"command": ["touch", ")" + marker +
         R"("]}})";
}

struct Case {
  std::string name;
  std::vector<std::string> args;
  bool forced_runs;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class QueuedRecordTest : public ::testing::TestWithParam<Case> {};

// A restored "queued" adapter runs whatever its stage, but only in a run
// whose stages start something: a run with nothing to start starts nothing,
// and the record stays "queued" for the next run.
TEST_P(QueuedRecordTest, RunsOnlyBesideAStageRun) {
  const Case& c = GetParam();
  Workspace ws;
  ws.Write("earlier.json", StateWith({Marking("forced", "deploy", "queued", "forced-ran")}));
  ws.Write("a.json", "[" + ToolAdapter("build", "build", {"touch", "build-ran"}) + "]");
  std::vector<std::string> args = {"--state", "earlier.json", "--adapters", "a.json"};
  args.insert(args.end(), c.args.begin(), c.args.end());

  RunResult run = ws.Run(args);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ws.Exists("forced-ran"), c.forced_runs) << run.out;
  if (!c.forced_runs) {
    EXPECT_THAT(EventLines(run.out), Contains("[Tandor] WARNING: No adapters to run"));
    EXPECT_THAT(ws.Read("tandor_state.json"), HasSubstr("\"status\": \"queued\""));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QueuedRecordTest,
                         ::testing::Values(Case{"NoStage", {}, false},
                                           Case{"AStageWithoutAdapters", {"--stage", "qa"}, false},
                                           Case{"AStageThatStartsOne", {"--stage", "build"}, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// Their values may come from a failed tool, so a run that continues from
// them says so once; a record still "running" was not finished and counts as
// failed.
TEST(RestoredAdaptersTest, FailedOnesAreNamedInOneWarning) {
  Workspace ws;
  ws.Write("earlier.json", StateWith({Marking("test", "test", "failed", "t"),
                                      Marking("build", "build", "done", "b"),
                                      Marking("lint", "lint", "running", "l")}));
  RunResult run = ws.Run({"--state", "earlier.json"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(EventLines(run.out),
              Contains("[Tandor] WARNING: the state file brings failed adapters: test, lint"));
  EXPECT_EQ(Count(run.out, "failed adapters"), 1u);

  ws.Write("earlier.json", StateWith({Marking("build", "build", "done", "b")}));
  run = ws.Run({"--state", "earlier.json"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(run.out, Not(HasSubstr("failed adapters")));
}

// Each restored record's lines come in the order of the file, its own
// warning before its adapter, and restoring stops at a record that makes no
// adapter; a taken name and a dependency cycle stop nothing.
TEST(RestoredAdaptersTest, EachRecordsLinesComeInTheFilesOrder) {
  Workspace ws;
  ws.Write("earlier.json",
           StateWith({Marking("x", "old", "done", "x"),
                      R"({"name": "p", "type": "json", "stage": "old", "status": "done",
                          "config": {"command": ["true"], "require": ["r.y"],
                                     "produce": ["r.x"]}})",
                      R"({"name": "q", "type": "json", "stage": "old", "status": "done",
                          "config": {"command": ["true"], "require": ["r.x"],
                                     "produce": ["r.y"]}})",
                      R"({"name": "y", "type": "json", "stage": "old", "status": "done",
                          "config": {"command": ["true"], "requires": []}})",
                      Marking("x", "old", "done", "x"),
                      R"({"name": "z", "type": "shell", "stage": "old", "config": {}})",
                      Marking("w", "old", "done", "w")}));
  RunResult run = ws.Run({"--state", "earlier.json"});
  EXPECT_EQ(run.exit_code, 9);
  EXPECT_EQ(EventLines(run.out),
            (std::vector<std::string>{
                "[Tandor] INFO: New adapter loaded: x", "[Tandor] INFO: New adapter loaded: p",
                "[Tandor] INFO: New adapter loaded: q",
                "[Tandor] WARNING: adapter y: unknown config member requires",
                "[Tandor] INFO: New adapter loaded: y", "[Tandor] INFO: New adapter loaded: x",
                "[Tandor] ERROR: cannot find implementation for adapter type 'shell'"}));
}

// Adapters that a state file records as done or failed are not run again;
// values of names the schema does not know are left out.
TEST(StateOptionTest, FinishedAdaptersStayFinishedAndUnknownNamesAreIgnored) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"s.a": {"type": "string"}})"));
  ws.Write("a.json", "[" + ToolAdapter("ok", "build", {"sh", "-c", "echo ok >> runs"}) + "," +
                         ToolAdapter("bad", "build", {"sh", "-c", "echo bad >> runs; exit 1"}) +
                         "]");
  ASSERT_EQ(ws.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build", "s.a=kept"})
                .exit_code,
            2);
  std::string state = ws.Read("tandor_state.json");
  state.replace(state.find("\"data\": {"), 9, "\"data\": {\"no\": {\"such\": \"x\"},");
  ws.Write("earlier.json", state);
  const std::string runs = ws.Read("runs");

  RunResult run = ws.Run({"--state", "earlier.json", "--stage", "build", "--out", "again.json"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ws.Read("runs"), runs);
  EXPECT_EQ(ws.Run({"--get", "s.a", "again.json"}).out, "kept");
  EXPECT_THAT(ws.Read("again.json"), Not(HasSubstr("such")));
}

}  // namespace
}  // namespace tandor::e2e::restored_adapters
