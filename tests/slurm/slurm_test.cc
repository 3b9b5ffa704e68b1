// Tools run as jobs of a real one-node Slurm cluster, which the tests' own
// fixture starts (tests/slurm/cluster): values flow between local and Slurm
// adapters, requests reach the job, statuses and error output pass through,
// Slurm's refusals are named, stopped runs leave no job behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::slurm {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// `record` (an adapter record ending in its config's "}}") with `members`
// added to its config.
std::string WithConfig(const std::string& record, const std::string& members) {
  return record.substr(0, record.size() - 2) + ", " + members + "}}";
}

// A record of a tool that runs as a Slurm job with `executor` (the members
// after "type").
std::string SlurmAdapter(const std::string& name, const std::vector<std::string>& command,
                         const std::string& executor = "",
                         const std::vector<std::string>& produce = {},
                         const std::vector<std::string>& require = {}) {
  std::string members = executor.empty() ? "" : ", " + executor;
  return WithConfig(ToolAdapter(name, "build", command, produce, require),
                    "\"executor\": {\"type\": \"slurm\"" + members + "}");
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class SlurmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::string> dir = ReadFile(TANDOR_SLURM_CLUSTER_STATE);
    if (!dir.ok()) {
      GTEST_SKIP() << "no Slurm cluster: its programs are not installed (Debian packages "
                      "slurmctld slurmd slurm-client munge; `make test` installs them as root) "
                      "or this is not root; slurm_cluster_start's output says which";
    }
    cluster_dir_ = Trimmed(dir.value());
    ws_.SetEnv("SLURM_CONF", JoinPath(cluster_dir_, "slurm.conf"));
  }

  // Runs the Slurm client `program` with `args` against the cluster.
  RunResult Client(const std::string& program, const std::vector<std::string>& args) const {
    return ws_.RunBinary("/usr/bin/" + program, args);
  }

  // Whether the queue lets go of every job named `job_name` within 20 s: a
  // job whose srun was stopped may show as completing for a moment.
  bool QueueLetsGo(const std::string& job_name) const {
    for (int i = 0; i < 400; ++i) {
      RunResult queue = Client("squeue", {"-h", "-n", job_name, "-o", "%i %T"});
      EXPECT_EQ(queue.exit_code, 0) << queue.err;
      if (queue.exit_code == 0 && Trimmed(queue.out).empty()) return true;
      ::usleep(50 * 1000);
    }
    return false;
  }

  RunResult RunBuild() const { return ws_.Run({"--adapters", "a.json", "--stage", "build"}); }

  Workspace ws_;
  std::string cluster_dir_;
};

// A local tool makes a value, a Slurm job turns it into another, and a local
// tool takes that: the job's data exchange file lives in .tandor/exchange of
// the working folder, private to the user, and is gone afterwards.
TEST_F(SlurmTest, ValuesFlowBetweenLocalAndSlurmAdapters) {
  ws_.Write("m.json", ModelFile(R"({"a.v": {"type": "string"}, "b.v": {"type": "string"},
                                   "c.v": {"type": "string"}})"));
  const std::string middle =
      "stat -c '%a %n' \"$(dirname \"$0\")\" \"$0\" > exchange.txt && "
      "jq '.b.v = .a.v + \"-on-\" + env.SLURM_JOB_NAME' \"$0\" > \"$0.new\" && "
      "mv \"$0.new\" \"$0\"";
  ws_.Write("a.json",
            "[" + ToolAdapter("first", "build", WritesData(R"({"a": {"v": "made"}})"), {"a.v"}) +
                ", " + SlurmAdapter("middle", {"sh", "-c", middle}, "", {"b.v"}, {"a.v"}) + ", " +
                ToolAdapter("last", "build",
                            {"sh", "-c",
                             "jq '.c.v = .b.v + \"-then-local\"' \"$0\" > \"$0.new\" && "
                             "mv \"$0.new\" \"$0\""},
                            {"c.v"}, {"b.v"}) +
                "]");

  RunResult run = ws_.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"});

  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(ws_.Read("tandor_state.json"), HasSubstr("\"made-on-tandor-middle-then-local\""));
  EXPECT_THAT(EventLines(run.out),
              Contains(MatchesRegex(
                  R"(\[middle\] INFO: Slurm job [0-9]+ started on [^ ]+ after [0-9.]+ s in the queue)")));
  std::vector<std::string> exchange = Lines(ws_.Read("exchange.txt"));
  ASSERT_EQ(exchange.size(), 2u);
  EXPECT_THAT(exchange[0], StartsWith("700 " + ws_.Path(".tandor/exchange/tempDir")));
  EXPECT_THAT(exchange[1], AllOf(StartsWith("600 "), HasSubstr("/data.json")));
  std::string folder = exchange[0].substr(4);
  EXPECT_FALSE(ws_.Exists(folder.substr(ws_.path().size() + 1)));
  EXPECT_EQ(ws_.Mode(".tandor/exchange"), 0700u);
}

// The requests reach the job: as the job's environment shows them and as
// the controller records them.
TEST_F(SlurmTest, CpusMemoryAndTimeReachTheJob) {
  ws_.Write("a.json",
            "[" + SlurmAdapter("sized",
                               {"sh", "-c",
                                "env > env.txt; scontrol show job \"$SLURM_JOB_ID\" > job.txt"},
                               R"("cpus": 2, "memory": "200M", "time": "5")") +
                "]");

  RunResult run = RunBuild();

  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::vector<std::string> env = Lines(ws_.Read("env.txt"));
  EXPECT_THAT(env, Contains("SLURM_CPUS_PER_TASK=2"));
  EXPECT_THAT(env, Contains("SLURM_JOB_NAME=tandor-sized"));
  std::string job = ws_.Read("job.txt");
  EXPECT_THAT(job, HasSubstr("CPUs/Task=2"));
  EXPECT_THAT(job, HasSubstr("MinMemoryNode=200M"));
  EXPECT_THAT(job, HasSubstr("TimeLimit=00:05:00"));
}

// The tool's exit status and error output come back as a local tool's do,
// without srun's own messages.
TEST_F(SlurmTest, ExitStatusesAndErrorOutputPassThrough) {
  struct Case {
    std::string name;
    std::string script;
    int exit_code;
    std::string log_line;  // in tandor.log
  } cases[] = {
      {"fails", "echo 'it broke' >&2; exit 3", 2,
       "[fails] ERROR: Adapter failed: it broke\n: exit status 3"},
      {"warns", "echo 'just a warning' >&2; echo fine", 0, "[warns] fine"},
      {"missing", "exec ./no-such-tool", 2, "exit status 127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.env() = ws_.env();
    ws.Write("a.json", "[" + SlurmAdapter(c.name, {"sh", "-c", c.script}) + "]");

    RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});

    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_THAT(ws.Read("tandor.log"), HasSubstr(c.log_line));
    Result<std::vector<DirEntry>> logs = ListDir(ws.Path(".tandor/" + c.name));
    ASSERT_TRUE(logs.ok());
    for (const DirEntry& log : logs.value()) {
      std::string text = ws.Read(".tandor/" + c.name + "/" + log.name);
      EXPECT_THAT(text, StartsWith("srun --verbose --job-name=tandor-" + c.name + " sh -c "));
      EXPECT_THAT(text, Not(HasSubstr("\nsrun: "))) << log.name;
    }
  }
}

// What Slurm refuses, or cannot be asked, fails the adapter with a text that
// says Slurm and quotes srun's reason; the run goes on to its end.
TEST_F(SlurmTest, RefusalsAndUnreachableSlurmAreNamed) {
  Result<std::string> read = ReadFile(JoinPath(cluster_dir_, "slurm.conf"));
  ASSERT_TRUE(read.ok());
  const std::string& conf = read.value();
  // A controller port that nothing listens on; srun gives up after a second.
  std::string dead = conf.substr(0, conf.find("SlurmctldPort=")) + "SlurmctldPort=1\n" +
                     conf.substr(conf.find('\n', conf.find("SlurmctldPort="))) +
                     "MessageTimeout=1\n";
  ws_.Write("dead.conf", dead);
  ws_.MakeDir("empty-path");
  struct Case {
    std::string executor;
    std::string variable;  // set to `value` for this run
    std::string value;
    std::string error;
  } cases[] = {
      {R"("args": ["--mincpus=9999"])", "", "",
       "Slurm refused the job: CPU count per node can not be satisfied; Unable to allocate "
       "resources: Requested node configuration is not available"},
      {R"("partition": "nope")", "", "",
       "Slurm refused the job: invalid partition specified: nope; Unable to allocate resources: "
       "Invalid partition name specified"},
      {"", "SLURM_CONF", ws_.Path("dead.conf"),
       "Slurm: the controller cannot be reached: Unable to allocate resources: Unable to contact "
       "slurm controller (connect failure)"},
      {"", "PATH", ws_.Path("empty-path"),
       "Slurm: srun cannot be started: exec: \"srun\": executable file not found in $PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Workspace ws;
    ws.env() = ws_.env();
    if (!c.variable.empty()) ws.SetEnv(c.variable, c.value);
    ws.Write("a.json", "[" + SlurmAdapter("refused", {"touch", "ran"}, c.executor) + "]");

    RunResult run = ws.Run({"--adapters", "a.json", "--stage", "build"});

    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_THAT(EventLines(run.out), Contains("[refused] ERROR: Adapter failed: " + c.error));
    EXPECT_FALSE(ws.Exists("ran"));
  }
}

// Ctrl-C while a job runs, and a tool's time limit, stop srun with SIGTERM:
// Slurm cancels the job and the queue lets go of it.
TEST_F(SlurmTest, InterruptAndTimeoutLeaveNoJobInTheQueue) {
  ws_.Write("a.json",
            "[" + SlurmAdapter("interrupted", {"sh", "-c", "touch started; exec sleep 300"}) +
                ", " +
                WithConfig(SlurmAdapter("slow", {"sh", "-c", "exec sleep 300"}),
                           "\"timeout\": 1") +
                "]");
  // A shell starts its background jobs with SIGINT ignored, which tandor
  // would keep; env gives it back its default.
  const std::string script =
      "env --default-signal=INT \"$0\" --adapters a.json --stage build & pid=$!\n"
      "i=0; while [ ! -e started ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done\n"
      "sleep 1.5; kill -INT $pid; wait $pid\n";

  RunResult run = ws_.RunBinary("/bin/sh", {"-c", script, TandorBin()});

  EXPECT_NE(run.exit_code, 0) << run.out;
  // Slurm's note of a cancel, when the job had started, comes first as the
  // tool's error output.
  EXPECT_THAT(run.out, HasSubstr("interrupted by SIGINT: the tool was stopped"));
  EXPECT_THAT(run.out, HasSubstr("timed out after 1 s"));
  EXPECT_THAT(ws_.Read("tandor.log"),
              AllOf(HasSubstr("[interrupted] ERROR: Adapter failed: "),
                    HasSubstr("[slow] ERROR: Adapter failed: ")));
  EXPECT_TRUE(QueueLetsGo("tandor-interrupted"));
  EXPECT_TRUE(QueueLetsGo("tandor-slow"));
}

// While the node is busy a job waits in the queue, which is no failure; a
// time limit counts from the submission, so a tool that never got its
// resources in time is stopped all the same, and its job leaves the queue.
TEST_F(SlurmTest, AQueuedJobWaitsAndATimeLimitCountsFromTheSubmission) {
  ws_.Write("a.json", "[" + SlurmAdapter("patient", {"true"}, R"("cpus": 1)") + ", " +
                          WithConfig(SlurmAdapter("impatient", {"true"}, R"("cpus": 1)"),
                                     "\"timeout\": 1") +
                          "]");
  // A job of the test's own holds every CPU of the node for 4 s.
  const std::string script =
      "srun -J blocker-$$ -c \"$(sinfo -h -o %c)\" sleep 4 & blocker=$!\n"
      "until squeue -h -n blocker-$$ -t R | grep -q .; do sleep 0.05; done\n"
      "\"$0\" --adapters a.json --stage build --trace trace.json --report report.html; "
      "code=$?; wait $blocker; exit $code\n";

  RunResult run = ws_.RunBinary("/bin/sh", {"-c", script, TandorBin()});

  EXPECT_EQ(run.exit_code, 2) << run.out;
  std::vector<std::string> events = EventLines(run.out);
  EXPECT_THAT(events, Contains("[patient] INFO: Adapter finished"));
  EXPECT_THAT(events, Contains("[impatient] ERROR: Adapter failed: timed out after 1 s"));
  EXPECT_THAT(run.out, Not(HasSubstr("[impatient] INFO: Slurm job")));
  std::string started = "[patient] INFO: Slurm job ";
  auto line = std::find_if(events.begin(), events.end(),
                           [&](const std::string& event) { return event.rfind(started, 0) == 0; });
  ASSERT_NE(line, events.end());
  size_t after = line->find(" after ");
  ASSERT_NE(after, std::string::npos);
  EXPECT_GE(std::atof(line->c_str() + after + 7), 1.0) << *line;  // the blocker's 4 s, less
  EXPECT_TRUE(QueueLetsGo("tandor-impatient"));
  // The views show the job and its wait in the queue apart from its run.
  EXPECT_THAT(ws_.Read("trace.json"),
              AllOf(HasSubstr("\"patient queue\""), HasSubstr("\"job id\":"),
                    HasSubstr("\"queue wait s\":")));
  EXPECT_THAT(ws_.Read("report.html"),
              AllOf(HasSubstr("\"executor\":\"slurm\",\"jobId\":"), HasSubstr("\"queueWait\":"),
                    HasSubstr("\"kind\":\"queue\"")));
}

// TANDOR_EXCHANGE_DIR, taken from the working folder when relative, holds
// the exchange folders of Slurm runs; it is made private when missing.
TEST_F(SlurmTest, ExchangeFolderInTandorExchangeDir) {
  ws_.SetEnv("TANDOR_EXCHANGE_DIR", "shared/scratch");
  ws_.Write("a.json", "[" + SlurmAdapter("placed", {"sh", "-c", "echo \"$0\" > where"}) + "]");

  RunResult run = RunBuild();

  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(ws_.Read("where"), StartsWith(ws_.Path("shared/scratch/tempDir")));
  EXPECT_EQ(ws_.Mode("shared/scratch"), 0700u);
  Result<std::vector<DirEntry>> left = ListDir(ws_.Path("shared/scratch"));
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left.value().empty());
  EXPECT_THAT(ws_.Read("tandor_state.json"), HasSubstr("\"data\": {}"));  // no resource
}

// A sensitive input that a job prints comes back masked in the events and
// the tool's logs, as a local tool's does.
TEST_F(SlurmTest, SecretsAreMasked) {
  const std::string secret = "hunter2-on-the-cluster";
  ws_.Write("m.json", ModelFile(R"({"deploy.token": {"type": "string", "isSensitive": true}})"));
  ws_.SetEnv("TANDOR_DEPLOY_TOKEN", secret);
  ws_.Write("a.json",
            "[" + SlurmAdapter("deploy",
                               {"sh", "-c",
                                "t=$(jq -r .deploy.token \"$0\"); echo \"using $t\"; "
                                "echo \"failed with $t\" >&2; exit 1"},
                               "", {}, {"deploy.token"}) +
                "]");

  RunResult run = ws_.Run({"--model", "m.json", "--adapters", "a.json", "--stage", "build"});

  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_THAT(EventLines(run.out), Contains("[deploy] using ***"));
  EXPECT_THAT(run.out, HasSubstr("failed with ***"));
  EXPECT_THAT(run.out + ws_.Read("tandor.log"), Not(HasSubstr(secret)));
  Result<std::vector<DirEntry>> logs = ListDir(ws_.Path(".tandor/deploy"));
  ASSERT_TRUE(logs.ok());
  for (const DirEntry& log : logs.value()) {
    EXPECT_THAT(ws_.Read(".tandor/deploy/" + log.name), Not(HasSubstr(secret))) << log.name;
  }
}

// TANDOR_EXECUTOR=slurm sends the adapters that name no executor to Slurm;
// one that names the local executor stays here.
TEST_F(SlurmTest, TandorExecutorSendsAdaptersThatNameNone) {
  ws_.SetEnv("TANDOR_EXECUTOR", "slurm");
  ws_.Write("a.json",
            "[" + ToolAdapter("sent", "build", {"sh", "-c", "echo \"${SLURM_JOB_NAME:-here}\""}) +
                ", " +
                WithConfig(ToolAdapter("kept", "build",
                                       {"sh", "-c", "echo \"${SLURM_JOB_NAME:-here}\""}),
                           R"("executor": {"type": "local"})") +
                "]");

  RunResult run = RunBuild();

  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::vector<std::string> events = EventLines(run.out);
  EXPECT_THAT(events, Contains("[sent] tandor-sent"));
  EXPECT_THAT(events, Contains("[kept] here"));
  EXPECT_THAT(ws_.Read("tandor_state.json"), HasSubstr("\"data\": {}"));  // no resource
}

}  // namespace
}  // namespace tandor::e2e::slurm
