/*
 * Tests the run record and what is derived from it: the critical path, the JSON data, the status
 * line, the run summary and the error summary. The record tests feed events through RecordBuilder,
 * in time order because the record closes one segment where the next begins, and then compare the
 * result with text or index sets worked out by hand. Times are whole milliseconds from a fixed
 * start, so nothing in the events depends on the real clock.
 */
#include "report/run_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "report/critical_path.h"
#include "report/run_json.h"
#include "report/status_line.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Builds a record from events at whole milliseconds after a fixed start.
class RecordBuilder {
 public:
  RecordBuilder& At(int ms, AuditEvent event, std::string reporter = "") {
    // The event is taken by value, so it can be stamped here. Tests add their first event at 0,
    // which makes record.first() the zero of the later offsets.
    event.Time = LocalTime{std::chrono::system_clock::time_point{} + std::chrono::hours(1000) +
                           std::chrono::milliseconds(ms)};
    // An empty reporter keeps the one the event was made with, as the added, read and set events
    // need.
    if (!reporter.empty()) event.Reporter = std::move(reporter);
    record_.Add(event);
    return *this;
  }
  RecordBuilder& Added(int ms, const std::string& name, const std::string& by = "Tandor") {
    AdapterDetail detail;
    detail.name = name;
    detail.stage = "build";
    // The detail is what makes the record create the adapter; an added event without it does not.
    return At(ms, WithDetail(NewAdapterAddedEvent(by, name), detail));
  }
  RunRecord& record() { return record_; }

 private:
  RunRecord record_;
};

// What a segment is, for comparing: "kind begin-end resource<-producer".
std::vector<std::string> Segments(const RunRecord& record, const std::string& name) {
  std::vector<std::string> out;
  Micros first = record.first();
  // The name must be in the record, as Find returns null for others. A segment still open would
  // show a large negative end, since its end is -1.
  for (const Segment& s : record.Find(name)->segments) {
    out.push_back(std::string(SegmentKindName(s.kind)) + " " +
                  std::to_string((s.begin - first) / 1000) + "-" +
                  std::to_string((s.end - first) / 1000) +
                  (s.resource.empty() ? "" : " " + s.resource + "<-" + s.producer));
  }
  return out;
}

// gen runs 0-400 and sets a.b at 300; use waits for it from 10 to 300, then
// waits for a tool slot until 350 and runs until 600; gen's tool added late
// at 380, which runs 390-900 and is last to end.
RunRecord& SampleRun(RecordBuilder& b) {
  b.Added(0, "gen").Added(0, "use");
  b.At(0, AdapterStartedEvent(), "gen").At(0, AdapterStartedEvent(), "use");
  b.At(10, ReadWaitStartedEvent("use", "a.b"));
  // gen is already running, so its tool's start opens no second segment.
  b.At(20, ToolStartedEvent(ToolRunDetail{"local", "", std::nullopt, "o", "e"}), "gen");
  b.At(300, ResourceSetEvent("gen", "a.b"));
  b.At(300, ReadWaitEndedEvent("use", "a.b", "gen"));
  b.At(310, SlotWaitStartedEvent(), "use");
  b.At(350, ToolStartedEvent(ToolRunDetail{"local", "", std::nullopt, "o", "e"}), "use");
  b.Added(380, "late", "gen");
  b.At(390, AdapterStartedEvent(), "late");
  b.At(400, AdapterFinishedEvent(), "gen");
  b.At(600, AdapterFailedEvent(Error("oops\nmore: exit status 2")), "use");
  b.At(900, AdapterFinishedEvent(), "late");
  b.record().Close(b.record().last());
  return b.record();
}

TEST(RunRecordTest, SegmentsFollowTheEvents) {
  RecordBuilder b;
  RunRecord& record = SampleRun(b);
  EXPECT_THAT(Segments(record, "gen"), ElementsAre("run 0-400"));
  EXPECT_THAT(Segments(record, "use"),
              ElementsAre("run 0-10", "wait 10-300 a.b<-gen", "run 300-310", "slot 310-350",
                          "run 350-600"));
  EXPECT_EQ(record.Find("use")->status, "failed");
  EXPECT_EQ(record.Find("late")->added_by, "gen");
  ASSERT_EQ(record.flows().size(), 1u);
  EXPECT_EQ(record.flows()[0].reader, "use");
}

// From late's end back to its start, to gen (which added it) at 390, and
// back through gen; use's wait and runs are not on the path.
TEST(RunRecordTest, CriticalPathFollowsParentsAndSets) {
  RecordBuilder b;
  RunRecord& record = SampleRun(b);
  CriticalPath path = FindCriticalPath(record);
  size_t gen = record.Find("gen") - record.adapters().data();
  size_t use = record.Find("use") - record.adapters().data();
  size_t late = record.Find("late") - record.adapters().data();
  EXPECT_EQ(path.segments, (std::set<std::pair<size_t, size_t>>{{late, 0}, {gen, 0}}));
  // The record does have a flow, from gen to use, but it is not on the path that ends with late.
  EXPECT_TRUE(path.flows.empty());

  // Without late, use ends last: its runs, the slot wait and the wait lead
  // through the flow to gen's run.
  RecordBuilder without_late;
  without_late.Added(0, "gen").Added(0, "use");
  without_late.At(0, AdapterStartedEvent(), "gen").At(0, AdapterStartedEvent(), "use");
  without_late.At(10, ReadWaitStartedEvent("use", "a.b"));
  without_late.At(300, ResourceSetEvent("gen", "a.b"));
  without_late.At(300, ReadWaitEndedEvent("use", "a.b", "gen"));
  without_late.At(400, AdapterFinishedEvent(), "gen");
  without_late.At(600, AdapterFinishedEvent(), "use");
  RunRecord& two = without_late.record();
  two.Close(two.last());
  CriticalPath second = FindCriticalPath(two);
  gen = two.Find("gen") - two.adapters().data();
  use = two.Find("use") - two.adapters().data();
  // use has the segments run 0-10, wait 10-300 and run 300-600; the path takes the last two, then
  // gen's run, which covers the time before 300, so use's first run stays out.
  EXPECT_EQ(second.segments, (std::set<std::pair<size_t, size_t>>{{use, 2}, {use, 1}, {gen, 0}}));
  EXPECT_EQ(second.flows, (std::set<size_t>{0}));
}

// A job's tool starts at its grant: the queue wait before it is a segment of
// its own, and the job shows in the page's data.
TEST(RunRecordTest, QueueWaitOfAJobIsASegmentBeforeItsRun) {
  // The tool starts at 300 in each case: 0.25 s back is 50, which cuts the first run there; 0.0
  // leaves one unbroken run; 0.1 s back is 200, which ends the slot wait that began at 100.
  struct Case {
    double queue_wait_seconds;
    bool slot_wait;  // from 100
    std::vector<std::string> segments;
  } cases[] = {
      {0.25, false, {"run 0-50", "queue 50-300", "run 300-400"}},
      {0.0, false, {"run 0-400"}},
      {0.1, true, {"run 0-100", "slot 100-200", "queue 200-300", "run 300-400"}},
  };
  for (const Case& c : cases) {
    RecordBuilder b;
    b.Added(0, "test");
    b.At(0, AdapterStartedEvent(), "test");
    if (c.slot_wait) b.At(100, SlotWaitStartedEvent(), "test");
    b.At(300,
         ToolStartedEvent(ToolRunDetail{"slurm", "12", c.queue_wait_seconds, "o", "e", "vm"}),
         "test");
    b.At(400, AdapterFinishedEvent(), "test");
    EXPECT_THAT(Segments(b.record(), "test"), ElementsAreArray(c.segments))
        << c.queue_wait_seconds;
  }
  RecordBuilder b;
  b.Added(0, "test");
  b.At(0, AdapterStartedEvent(), "test");
  b.At(300, ToolStartedEvent(ToolRunDetail{"slurm", "12", 0.25, "o", "e", "vm"}), "test");
  b.At(350, AdapterFinishedEvent(), "test");
  std::string json = RunJson(b.record(), RunFacts{}, FindCriticalPath(b.record()));
  // Matches several keys as one string, so it also fixes their order; 0.25 s shows as 250 ms.
  EXPECT_THAT(json, HasSubstr(R"("executor":"slurm","jobId":"12","nodes":"vm","queueWait":250)"));
}

TEST(RunRecordTest, StatusLineIsCutToTheWidthAndSummaryEndsOnFailures) {
  RecordBuilder b;
  b.Added(0, "first").Added(0, "second");
  b.At(0, AdapterStartedEvent(), "first").At(500, AdapterStartedEvent(), "second");
  b.At(600, ReadWaitStartedEvent("second", "x"));
  // Two seconds after the first event: first has run since 0, hence 2.0s, while second has been
  // waiting since 600.
  const Micros now = b.record().first() + 2'000'000;
  EXPECT_EQ(StatusLineText(b.record(), now, 200),
            "[0/2] 1 running, 1 waiting: first 2.0s");
  EXPECT_EQ(StatusLineText(b.record(), now, 10), "[0/2] 1 ru");

  b.At(700, AdapterFailedEvent(Error("cannot: exit status 1")), "second");
  b.At(800, AdapterFinishedEvent(), "first");
  EXPECT_EQ(RunSummaryText(b.record()),
            "Run summary: 2 adapters in 0.8s: 1 done, 1 failed\n"
            "  failed: second: exit status 1: cannot\n");
}

TEST(RunRecordTest, ErrorSummaryLeadsWithTheExitStatus) {
  struct Case {
    std::string error;
    std::string summary;
  };
  // In the second case the status comes from the last line and the colon before it is not carried
  // over; in the last one text follows the digits, so the first line stays as it is.
  const std::vector<Case> cases = {
      {"exit status 3", "exit status 3"},
      {"compile error\nmore\n: exit status 3", "exit status 3: compile error"},
      {"no such file", "no such file"},
      {"exit status 3 said the tool\nthen more", "exit status 3 said the tool"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorSummary(c.error), c.summary) << c.error;
}

}  // namespace
}  // namespace tandor
