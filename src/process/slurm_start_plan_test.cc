/*
 * Checks the Slurm start plan without a cluster: no srun is started. The tests build plans, feed
 * recorded-looking srun lines to the sink that ErrorSink returns, and look at the command line,
 * the final error and the reported start. The last test goes one level up, to PlanToolStart, and
 * checks which plan it picks for a tool's executor and the run's settings, with the slots and
 * exchange folder that belong to it.
 */
#include "process/slurm_start_plan.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "process/runtime.h"
#include "gtest/gtest.h"

namespace tandor {
namespace {

using ::testing::ElementsAreArray;

// The three cases are no request, all of them, and memory alone, so an unset request must leave no
// option behind. The free arguments keep their order and stay separate words ("--qos", "high")
// between the options and the tool.
TEST(SlurmStartPlanTest, PutsSrunAndTheRequestsInFrontOfTheTool) {
  ToolRunSlots slots(1);  // the plans' job slots; none is taken here
  struct Case {
    SlurmRequests requests;
    std::vector<std::string> line;
  } cases[] = {
      {{}, {"srun", "--verbose", "--job-name=tandor-build", "make", "data.json"}},
      {{4, "8G", "00:30:00", "batch", {"--account=ci", "--qos", "high"}},
       {"srun", "--verbose", "--job-name=tandor-build", "--cpus-per-task=4", "--mem=8G",
        "--time=00:30:00", "--partition=batch", "--account=ci", "--qos", "high", "make",
        "data.json"}},
      {{std::nullopt, "512M", "", "", {}},
       {"srun", "--verbose", "--job-name=tandor-build", "--mem=512M", "make", "data.json"}},
  };
  for (const Case& c : cases) {
    SlurmStartPlan plan(c.requests, "tandor-build", "/shared/exchange", slots);
    EXPECT_THAT(plan.CommandLine({"make", "data.json"}), ElementsAreArray(c.line));
    EXPECT_EQ(plan.exchange_root(), "/shared/exchange");
    // Only that there is some patience matters here, not how long it is.
    EXPECT_GT(plan.read_back_patience().count(), 0);
  }
}

// Each case pairs what srun wrote with the error the run ended with. Outcome must reword the error
// if srun gave reasons and no grant came, or if srun could not be started, and must hand back the
// others unchanged.
TEST(SlurmStartPlanTest, NamesTheFailuresOfSlurmAndKeepsTheTools) {
  ToolRunSlots slots(1);  // the plans' job slots; none is taken here
  // Only the second line says the job was refused, but the first holds the useful reason. Outcome
  // searches the joined text, so both are quoted.
  const std::string refused =
      "srun: error: CPU count per node can not be satisfied\n"
      "srun: error: Unable to allocate resources: Requested node configuration is not "
      "available\n";
  // This line marks the job as granted. In ToolsExitStatus the srun error after it is therefore no
  // reason, and "exit status 3" comes through as it is.
  const std::string granted = "srun: jobid 7: nodes(1):`vm', cpu counts: 1(x1)\n";
  struct Case {
    const char* name;
    std::string stream;
    Error run;
    std::string outcome;  // empty: no error
  } cases[] = {
      {"Success", granted, Error(), ""},
      {"ToolsExitStatus", granted + "srun: error: vm: task 0: Exited with exit code 3\n",
       Error("exit status 3"), "exit status 3"},
      {"Refused", refused, Error("exit status 1"),
       "Slurm refused the job: CPU count per node can not be satisfied; Unable to allocate "
       "resources: Requested node configuration is not available"},
      {"ControllerUnreachable",
       "srun: error: Unable to allocate resources: Unable to contact slurm controller (connect "
       "failure)\n",
       Error("exit status 1"),
       "Slurm: the controller cannot be reached: Unable to allocate resources: Unable to contact "
       "slurm controller (connect failure)"},
      {"SrunMissing", "",
       Error("exec: \"srun\": executable file not found in $PATH", ErrorKind::kNotStarted),
       "Slurm: srun cannot be started: exec: \"srun\": executable file not found in $PATH"},
      {"NoConfiguration",
       "srun: error: fetch_config: DNS SRV lookup failed\n"
       "srun: fatal: Could not establish a configuration source\n",
       Error("exit status 1"),
       "Slurm: srun failed before the job started: fetch_config: DNS SRV lookup failed; Could "
       "not establish a configuration source"},
      {"StoppedWhileQueued", "srun: job 8 queued and waiting for resources\n",
       Error("timed out after 1 s"), "timed out after 1 s"},
      {"ToolFailsWithoutSrunSayingWhy", granted, Error("exit status 1"), "exit status 1"},
  };
  for (const Case& c : cases) {
    SlurmStartPlan plan({}, "tandor-x", "/x", slots);
    std::string tool_errors;
    OutputSink sink = plan.ErrorSink(
        [&tool_errors](std::string_view data) {
          tool_errors += data;
          return Error();
        },
        [](const ToolStart&) {});
    // An Error converts to true when it holds a failure, so ASSERT_FALSE means the call succeeded.
    ASSERT_FALSE(sink(c.stream)) << c.name;
    // Comes before Outcome, as in a real run, so that a last line without a line end would still
    // count.
    ASSERT_FALSE(plan.FinishErrors()) << c.name;
    Error outcome = plan.Outcome(c.run);
    // The Success case compares with "", the message of an Error that holds no failure.
    EXPECT_EQ(outcome.message(), c.outcome) << c.name;
    EXPECT_EQ(tool_errors, "") << c.name;  // srun's lines never reach the tool's errors
  }
}

// The start must be told while the stream is still being read, at the grant and not before, so
// FinishErrors is not called here.
TEST(SlurmStartPlanTest, TellsTheGrantOfTheJob) {
  ToolRunSlots slots(1);  // the plans' job slots; none is taken here
  std::vector<ToolStart> starts;
  SlurmStartPlan plan({}, "tandor-x", "/x", slots);
  OutputSink sink = plan.ErrorSink([](std::string_view) { return Error(); },
                                   [&starts](const ToolStart& start) { starts.push_back(start); });
  // This line says "job 12", not "jobid 12", so it is not read as a grant.
  ASSERT_FALSE(sink("srun: job 12 queued and waiting for resources\n"));
  EXPECT_TRUE(starts.empty());  // queued is not started
  // The line end completes the message, so the listener has run by the time the sink returns.
  ASSERT_FALSE(sink("srun: jobid 12: nodes(1):`n1', cpu counts: 2(x1)\n"));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].executor, "slurm");
  // Stops the test here if the start carries no job, since the next lines look into it.
  ASSERT_TRUE(starts[0].job);
  EXPECT_EQ(starts[0].job->job_id, "12");
  EXPECT_EQ(starts[0].job->nodes, "n1");
}

// The executor given for the tool wins over the settings, which count only where it is
// std::nullopt. A Slurm plan takes the exchange root of the settings, or a folder under "/work" if
// that is empty; a local plan has none.
TEST(PlanToolStartTest, ChoosesTheExecutorAndTheExchangeRoot) {
  ExecutorSettings local_default;
  ExecutorSettings slurm_default{ToolExecutor::Type::kSlurm, ""};
  ExecutorSettings shared{ToolExecutor::Type::kSlurm, "/shared/x"};
  ToolExecutor slurm{ToolExecutor::Type::kSlurm, {2, "", "", "", {}}};
  ToolExecutor local{ToolExecutor::Type::kLocal, {}};
  struct Case {
    std::optional<ToolExecutor> executor;
    ExecutorSettings settings;
    std::string program;
    std::string exchange_root;
  } cases[] = {
      {std::nullopt, local_default, "make", ""},
      {std::nullopt, slurm_default, "srun", "/work/.tandor/exchange"},
      {std::nullopt, shared, "srun", "/shared/x"},
      {local, slurm_default, "make", ""},
      {slurm, local_default, "srun", "/work/.tandor/exchange"},
  };
  for (const Case& c : cases) {
    // Made before the plan and so destroyed after it: the plan's slots() refers to a member of
    // this Runtime.
    Runtime runtime;
    runtime.executor_settings = c.settings;
    std::unique_ptr<StartPlan> plan = PlanToolStart(c.executor, "build", "/work", runtime);
    EXPECT_EQ(plan->CommandLine({"make"}).front(), c.program);
    EXPECT_EQ(plan->exchange_root(), c.exchange_root);
    // Compares addresses, because both kinds of slots have the same type and only identity tells
    // whether the plan would take a Slurm job slot or a tool-run slot.
    EXPECT_EQ(&plan->slots(),
              c.program == "srun" ? &runtime.slurm_job_slots : &runtime.tool_run_slots);
    // A Slurm start is told only once a grant shows in the stream, and none is fed here; the rest
    // checks local plans.
    if (c.program == "srun") continue;
    std::vector<ToolStart> starts;
    (void)plan->ErrorSink([](std::string_view) { return Error(); },
                          [&starts](const ToolStart& start) { starts.push_back(start); });
    ASSERT_EQ(starts.size(), 1u);  // a local tool starts right away
    EXPECT_EQ(starts[0].executor, "local");
    EXPECT_FALSE(starts[0].job);
  }
}

}  // namespace
}  // namespace tandor
