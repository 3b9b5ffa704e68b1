#include "execution/stage_executor.h"

#include <new>
#include <string>
#include <vector>

#include "testing/adapters/run_test_support.h"
#include "testing/base/assert_ok.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "manager/manager_errors.h"
#include "testing/manager/fake_adapter.h"
#include "process/process.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using test_support::FakeAdapter;
using test_support::MakeFakeAdapter;
using test_support::PathExists;
using test_support::ReadTextFile;

class StageExecutorTest : public test_support::RunFixture {
 protected:
  // Runs the stages and reads every result until the results end.
  std::vector<Error> Run(std::vector<std::string> stages = {"build"}) {
    // The results object lives until Run returns, so its destructor has joined the run's threads
    // before a test goes on.
    std::unique_ptr<AdapterResults> results = ExecuteAdapters(manager_, std::move(stages));
    // Results without an error are kept too, so the size of the list tells how many adapters were
    // handed to the executor.
    std::vector<Error> all;
    while (std::optional<Error> result = results->Next()) all.push_back(*result);
    return all;
  }

  std::shared_ptr<Adapter> AddFake(const std::string& name, const std::string& stage,
                                   FakeAdapter::Work work, std::vector<std::string> consumes = {},
                                   std::vector<std::string> produces = {}) {
    return Add(MakeFakeAdapter(name, std::move(consumes), std::move(produces), stage, "fake",
                               std::move(work)));
  }

  // Drops the results that carry no error. An empty list therefore means that nothing failed, not
  // that nothing ran; tests that need the number of adapters check the size of the results as
  // well.
  static std::vector<std::string> Texts(const std::vector<Error>& results) {
    std::vector<std::string> texts;
    for (const Error& e : results) {
      if (e) texts.push_back(e.message());
    }
    return texts;
  }

  // "EventType: Message" of every event of `reporter`, in order.
  std::vector<std::string> EventsOf(const std::vector<AuditEvent>& events,
                                    const std::string& reporter) {
    std::vector<std::string> out;
    for (const AuditEvent& e : events) {
      if (e.Reporter == reporter) out.push_back(e.EventType + ": " + e.Message);
    }
    return out;
  }
};

TEST_F(StageExecutorTest, NothingQueuedEndsAtOnce) {
  auto adapter = AddFake("a", "build", nullptr);
  // The only adapter belongs to "build", so asking for "deploy" queues nothing and not even a
  // result without an error arrives.
  EXPECT_THAT(Run({"deploy"}), IsEmpty());
  EXPECT_EQ(adapter->GetStatus(), "loaded");
  std::vector<AuditEvent> events = AllEvents();
  EXPECT_THAT(Messages(events, "Tandor", "INFO"), ::testing::Contains("Starting adapters for stage deploy"));
  EXPECT_THAT(Messages(events, "Tandor", "WARNING"), ::testing::Contains("No adapters to run"));
}

TEST_F(StageExecutorTest, EachOutcomeGetsItsStatusEventAndResult) {
  auto ok = AddFake("ok", "build", [](State&) { return Error(); });
  auto fails = AddFake("fails", "build", [](State&) { return Error("boom"); });
  auto skips = AddFake("skips", "build", [](State&) {
    return RequiredResourcesNotAvailableError("skips", {"a.b"});
  });
  auto wrapped = AddFake("wrapped", "build", [](State&) {
    return RequiredResourcesNotAvailableError("wrapped", {"a.b"}).Wrap("while loading");
  });
  auto capital = AddFake("capital", "Build", [](State&) { return Error(); });
  // Memory that runs out in an adapter's task fails that adapter alone.
  auto no_memory = AddFake("no_memory", "build", [](State&) -> Error { throw std::bad_alloc(); });
  auto other = AddFake("other", "test", [](State&) { return Error("must not run"); });
  auto restored = AddFake("restored", "build", [](State&) { return Error("must not run"); });
  restored->SetStatus("done");

  std::vector<Error> results = Run();
  EXPECT_EQ(results.size(), 8u);  // one per adapter handed over
  EXPECT_THAT(Texts(results),
              UnorderedElementsAre("boom", HasSubstr("while loading: Required resources a.b"),
                                   "out of memory"));

  EXPECT_EQ(ok->GetStatus(), "done");
  EXPECT_EQ(fails->GetStatus(), "failed");
  EXPECT_EQ(skips->GetStatus(), "skipped");
  EXPECT_EQ(wrapped->GetStatus(), "failed");
  EXPECT_EQ(capital->GetStatus(), "done");
  EXPECT_EQ(no_memory->GetStatus(), "failed");
  EXPECT_EQ(other->GetStatus(), "loaded");
  EXPECT_EQ(restored->GetStatus(), "done");

  std::vector<AuditEvent> events = AllEvents();
  EXPECT_THAT(EventsOf(events, "ok"), ElementsAre("AdapterStarted: Starting Adapter",
                                                  "AdapterFinished: Adapter finished"));
  EXPECT_THAT(EventsOf(events, "fails"),
              ElementsAre("AdapterStarted: Starting Adapter", "AdapterFailed: Adapter failed: boom"));
  EXPECT_THAT(EventsOf(events, "skips"), ElementsAre("AdapterStarted: Starting Adapter",
                                                     "AdapterSkipped: Adapter Skipped"));
  EXPECT_THAT(EventsOf(events, "no_memory"),
              ElementsAre("AdapterStarted: Starting Adapter",
                          "AdapterFailed: Adapter failed: out of memory"));
  EXPECT_THAT(EventsOf(events, "other"), IsEmpty());
  EXPECT_THAT(EventsOf(events, "restored"), IsEmpty());
}

// After a stop an adapter that was to run fails unstarted with the stop's
// reason; one that was not to run stays as it was.
TEST_F(StageExecutorTest, AfterAnInterruptionNoAdapterStarts) {
  bool ran = false;
  auto queued = AddFake("queued", "build", [&](State&) {
    ran = true;
    return Error();
  });
  auto other = AddFake("other", "test", [&](State&) {
    ran = true;
    return Error();
  });
  runtime_.interruption.Interrupt(Error("interrupted by SIGINT"));

  EXPECT_THAT(Texts(Run()), ElementsAre("interrupted by SIGINT: the adapter was not started"));
  EXPECT_FALSE(ran);
  EXPECT_EQ(queued->GetStatus(), "failed");
  EXPECT_EQ(other->GetStatus(), "loaded");
  EXPECT_THAT(EventsOf(AllEvents(), "queued"),
              ElementsAre("AdapterFailed: Adapter failed: interrupted by SIGINT: the adapter was "
                          "not started"));
}

TEST_F(StageExecutorTest, SkippedAdapterRunsAgainInALaterStageRun) {
  // The work sees this counter by reference. The first run makes it 1 and reports missing
  // resources; the second makes it 2 and succeeds. The first Run has ended before the second
  // starts, so a plain int is enough.
  int runs = 0;
  auto adapter = AddFake("a", "build", [&](State&) {
    return ++runs == 1 ? RequiredResourcesNotAvailableError("a", {}) : Error();
  });
  Run();
  EXPECT_EQ(adapter->GetStatus(), "skipped");
  Run();
  EXPECT_EQ(adapter->GetStatus(), "done");
}

TEST_F(StageExecutorTest, KilledAdapterFailsEvenWhenExecuteIgnoresIt) {
  AddSchema({{"x.y", "string"}});
  auto adapter = AddFake("sneaky", "build", [](State& state) {
    (void)state.Get("x.y");  // the kill this get answers with is what it ignores
    return Error();
  });
  EXPECT_THAT(Texts(Run()), ElementsAre("Adapter killed by Tandor Manager"));
  EXPECT_EQ(adapter->GetStatus(), "failed");
}

TEST_F(StageExecutorTest, AdapterFailedByTheCycleCheckIsAFailedResult) {
  auto restored = AddFake("restored", "build", nullptr);
  // Marked "failed" before the run, in contrast to "a", which the cycle check fails. Only the
  // latter may yield an error and an event.
  restored->SetStatus("failed");
  auto a = AddFake("a", "build", nullptr, {"x"}, {"y"});
  // Closes a loop: "a" turns x into y and "b" turns y into x. The manager still accepts "b",
  // reports the cycle in the same answer and marks "a" as failed.
  auto b = MakeFakeAdapter("b", {"y"}, {"x"});
  AddAdapterResult added = manager_->AddAdapter(b);
  EXPECT_TRUE(added.accepted);
  ASSERT_TRUE(added.error);
  EXPECT_EQ(a->GetStatus(), "failed");

  std::vector<Error> results = Run();
  // One result each for "restored", "a" and "b"; only the one for "a" carries an error.
  EXPECT_EQ(results.size(), 3u);
  EXPECT_THAT(Texts(results), ElementsAre(added.error.message()));
  EXPECT_EQ(a->GetStatus(), "failed");
  EXPECT_EQ(b->GetStatus(), "done");
  std::vector<AuditEvent> events = AllEvents();
  // There is no AdapterStarted event, because "a" fails without having been executed.
  EXPECT_THAT(EventsOf(events, "a"),
              ElementsAre("AdapterFailed: Adapter failed: " + added.error.message()));
  EXPECT_THAT(EventsOf(events, "restored"), IsEmpty());
}

TEST_F(StageExecutorTest, AdapterAddedByAToolRunsInTheSameStageRun) {
  std::string child = Script("child", "touch child.ran\n");
  // The parent's output is a JSON document that declares a further adapter of the same stage,
  // whose command is the child script.
  std::string parent = Script("parent", "cat > \"$last\" <<JSON\n"
                                   "{\"adapters\": [{\"name\": \"child\", \"type\": \"json\","
                                   " \"stage\": \"build\", \"config\": {\"command\": [\"" +
                                       child + "\"]}}]}\nJSON\n");
  AddTool("parent", {parent});
  std::vector<Error> results = Run();
  // One result for the parent, queued at the start, and one for the child, accepted while the
  // parent's run was going on.
  EXPECT_EQ(results.size(), 2u);
  EXPECT_THAT(Texts(results), IsEmpty());
  // The file shows that the child's command really ran and was not merely registered.
  EXPECT_TRUE(PathExists(dir_.Path("child.ran")));
  EXPECT_THAT(Messages(AllEvents(), "Tandor", "INFO"),
              ::testing::Contains("New adapter loaded: child"));
}

TEST_F(StageExecutorTest, DefaultAdapterStartedForAWaitingToolSuppliesTheValue) {
  AddSchema({{"project.name", "string"}});
  // Copies the state the tool is given, so the test can see what had been supplied by the time it
  // ran.
  std::string tool = Script("tool", "cp \"$last\" seen.json\n");
  AddTool("consumer", {tool}, R"("require": ["project.name"])");
  auto fallback = MakeAdapter(R"({"name": "name-default", "type": "default", "stage": "build",
      "config": {"set": {"key": "project.name", "value": "demo"}}})");
  AddAdapterResult registered = manager_->AddAdapter(fallback);
  ASSERT_OK(registered.error);

  std::vector<Error> results = Run();
  EXPECT_EQ(results.size(), 2u);
  EXPECT_THAT(Texts(results), IsEmpty());
  EXPECT_EQ(fallback->GetStatus(), "done");
  // Compares the exact text, which also fixes the two-space indentation and the final newline.
  EXPECT_EQ(ReadTextFile(dir_.Path("seen.json")), "{\n  \"project\": {\n    \"name\": \"demo\"\n  }\n}\n");
}

TEST_F(StageExecutorTest, ToolsOfOneStageRunAtTheSameTime) {
  // Each waits (a bounded while) for the file the other one writes.
  std::string body = "touch $1.flag\nn=0\n"
                     "while [ ! -f $2.flag ]; do n=$((n+1)); [ $n -gt 3000 ] && exit 9; sleep 0.01; done\n";
  // The first argument names the tool's own flag file, the second the one it waits for. Run one
  // after the other, the first tool would wait 3000 times 0.01 seconds, about 30 seconds, and then
  // exit with 9, which would show up as a failure.
  std::string tool = Script("tool", body);
  auto a = AddTool("a", {tool, "a", "b"});
  auto b = AddTool("b", {tool, "b", "a"});
  EXPECT_THAT(Texts(Run()), IsEmpty());
  EXPECT_EQ(a->GetStatus(), "done");
  EXPECT_EQ(b->GetStatus(), "done");
}

TEST_F(StageExecutorTest, HundredsOfToolsInOneStageLeaveNoDescriptorOpen) {
  // The first command sets up the loop that follows every command; its own
  // descriptors stay for the life of the runtime.
  ASSERT_FALSE(ProcessCommand(runtime_, "true", {}, nullptr, nullptr).Run());
  int before = test_support::CountOpenFds();
  constexpr int kTools = 200;
  std::vector<std::shared_ptr<Adapter>> adapters;
  for (int i = 0; i < kTools; ++i) adapters.push_back(AddTool("t" + std::to_string(i), {"true"}));
  std::vector<Error> results = Run();
  EXPECT_EQ(results.size(), static_cast<size_t>(kTools));
  EXPECT_THAT(Texts(results), IsEmpty());
  for (const auto& adapter : adapters) EXPECT_EQ(adapter->GetStatus(), "done");
  EXPECT_EQ(test_support::CountOpenFds(), before);
}

TEST_F(StageExecutorTest, DroppingTheResultsWaitsForEveryAdapter) {
  std::string tool = Script("tool", "sleep 0.2\n");
  std::vector<std::shared_ptr<Adapter>> adapters;
  for (int i = 0; i < 3; ++i) adapters.push_back(AddTool("t" + std::to_string(i), {tool}));
  // Destroys the results without reading any. The destructor has to take all three and join; if it
  // returned early, the tools would still be sleeping and not yet be "done".
  ExecuteAdapters(manager_, {"build"}).reset();
  for (const auto& adapter : adapters) EXPECT_EQ(adapter->GetStatus(), "done");
}

}  // namespace
}  // namespace tandor
