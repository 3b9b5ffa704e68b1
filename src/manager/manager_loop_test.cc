#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "testing/base/assert_ok.h"
#include "testing/manager/manager_test_util.h"

namespace tandor {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using test_support::FakeAdapter;
using test_support::MakeFakeAdapter;

// A running adapter keeps the deadlock check from deciding waiting gets.
class LoopTest : public ManagerTest {
 protected:
  // The base SetUp must run first because Accept needs manager_; Accept also gives the keeper the
  // running status.
  void SetUp() override {
    ManagerTest::SetUp();
    keeper_ = Accept(MakeFakeAdapter("keeper", {}, {}));
  }
  std::shared_ptr<FakeAdapter> keeper_;
};

// One reader names the key exactly and the other matches it by pattern; both pass the consumes
// check and park on the same status.
TEST_F(LoopTest, SetAnswersWaitingReadersBeforeTheSetter) {
  auto r1 = MakeFakeAdapter("r1", {"a.b"}, {});
  auto r2 = MakeFakeAdapter("r2", {"a.*"}, {});
  std::future<Result<Value>> first = manager_->GetAsync(r1, "a.b");
  std::future<Result<Value>> second = manager_->GetAsync(r2, "a.b");
  // Without this round trip, an unready future could just mean that the loop had not reached the
  // get yet.
  Sync();
  EXPECT_FALSE(Ready(first));
  EXPECT_FALSE(Ready(second));

  EXPECT_OK(manager_->Set("setter", "a.b", Value("v")));
  // The setter's answer came after both readers had theirs.
  ASSERT_TRUE(Ready(first));
  ASSERT_TRUE(Ready(second));
  EXPECT_EQ(first.get().value(), Value("v"));
  EXPECT_EQ(second.get().value(), Value("v"));
}

// The views of a run learn from the events, without a line for them, which
// read waited for which set, and what each set wrote (never a secret).
TEST_F(LoopTest, WaitsAndSetsCarryTheirDetails) {
  std::shared_ptr<EventStream> stream = recorder_->Listen();
  auto reader = MakeFakeAdapter("reader", {"a.b"}, {});
  std::future<Result<Value>> got = manager_->GetAsync(reader, "a.b");
  Sync();
  ASSERT_OK(manager_->Set("setter", "a.b", Value(std::string(300, 'x'))));
  ASSERT_OK(got.get());
  ASSERT_OK(manager_->Set("setter", "a.secret", Value("hush")));
  recorder_->Reset();

  std::vector<std::string> seen;
  while (std::optional<AuditEvent> e = stream->Next()) {
    if (const auto* wait = e->detail<ReadWaitDetail>()) {
      EXPECT_TRUE(e->DetailOnly);
      seen.push_back("wait " + e->Reporter + " " + wait->resource);
    } else if (const auto* answer = e->detail<ReadAnswerDetail>()) {
      EXPECT_TRUE(e->DetailOnly);
      seen.push_back("answer " + e->Reporter + " " + answer->resource + " " + answer->setter);
    } else if (const auto* value = e->detail<ValueDetail>()) {
      seen.push_back("value " + value->resource + " " + value->type + " " +
                     std::to_string(value->text.size()) + (value->cut ? " cut" : "") +
                     (value->sensitive ? " sensitive" : ""));
    }
  }
  EXPECT_THAT(seen, ElementsAre("wait reader a.b", "value a.b string 200 cut",
                                "answer reader a.b setter", "value a.secret string 0 sensitive"));
}

TEST_F(LoopTest, ReadOfASetResourceIsAnsweredAtOnce) {
  ASSERT_OK(manager_->Set("setter", "n.count", Value(7)));
  // N_COUNT folds to the same status as n.count, and a null adapter skips the consumes check.
  Result<Value> got = manager_->Get(nullptr, "N_COUNT");
  ASSERT_OK(got);
  EXPECT_EQ(got.value(), Value(int64_t{7}));
}

// HandleGet goes by the is_set flag for a waiting read, so a value already in the store does not
// answer it.
TEST_F(LoopTest, ReadWaitsEvenWhenTheStoreHoldsAValue) {
  // A list resource holds its empty list from the start, but nothing set it.
  std::future<Result<Value>> got = manager_->GetAsync(nullptr, "l.items");
  Sync();
  EXPECT_FALSE(Ready(got));
  ASSERT_OK(manager_->Set("setter", "l.items", Value(std::vector<std::string>{"a"})));
  EXPECT_EQ(got.get().value(), Value(std::vector<std::string>{"a"}));
}

// A load takes its names in order as the adapter's own gets would be taken,
// without the adapter: a get that waits parks the load, and the set that
// answers it sends the load on to its next name in the loop.
TEST_F(LoopTest, ALoadWaitsForEachNameInTurnAndEndsAtARefusedOne) {
  std::shared_ptr<EventStream> stream = recorder_->Listen();
  auto reader = Accept(MakeFakeAdapter("reader", {"a.b", "c.*"}, {"n.count"}));
  ASSERT_OK(manager_->Set("s", "c.x", Value("cx")));
  std::future<LoadAnswer> load = std::async(std::launch::async, [&] {
    return manager_->Load(reader, {"a.b", "c.y"}, {"c.x"}, /*with_produced=*/true);
  });
  auto parked = [&] {
    Sync();
    return !Ready(load) && reader->GetStatus() == kStatusWaiting;
  };
  while (!parked()) std::this_thread::yield();  // until the load reached the loop
  ASSERT_OK(manager_->Set("p1", "a.b", Value("ab")));
  EXPECT_TRUE(parked());
  ASSERT_OK(manager_->Set("p2", "c.y", Value("cy")));
  LoadAnswer answer = load.get();
  ASSERT_OK(answer.error);
  EXPECT_THAT(answer.plan.names, ElementsAre("a.b", "c.y", "c.x"));
  ASSERT_EQ(answer.responses.size(), 3u);
  EXPECT_EQ(answer.responses[0].value(), Value("ab"));
  EXPECT_EQ(answer.responses[1].value(), Value("cy"));
  EXPECT_EQ(answer.responses[2].value(), Value("cx"));
  EXPECT_THAT(answer.produced, ElementsAre(::testing::Key("n.count")));
  EXPECT_EQ(reader->GetStatus(), kStatusRunning);

  // A required name the adapter does not consume kills it and ends the load
  // there: nothing after it is read.
  LoadAnswer refused = manager_->Load(reader, {"z.z", "c.y"}, {}, /*with_produced=*/false);
  ASSERT_EQ(refused.responses.size(), 1u);
  EXPECT_EQ(refused.responses[0].error().message(),
            "resource z.z not in this adapters list of consumed resources");
  EXPECT_EQ(reader->GetStatus(), kStatusKilled);
  recorder_->Reset();

  std::vector<std::string> seen;
  while (std::optional<AuditEvent> e = stream->Next()) {
    if (e->Reporter != "reader") continue;
    if (const auto* wait = e->detail<ReadWaitDetail>()) {
      seen.push_back("wait " + wait->resource);
    } else if (const auto* answered = e->detail<ReadAnswerDetail>()) {
      seen.push_back("answer " + answered->resource + " " + answered->setter);
    } else {
      seen.push_back(e->EventType);
    }
  }
  EXPECT_THAT(seen, ElementsAre("wait a.b", "answer a.b p1", "wait c.y", "answer c.y p2",
                                "IllegalGet"));
}

TEST_F(LoopTest, FoldedNamesShareOneStatus) {
  std::future<Result<Value>> got = manager_->GetAsync(nullptr, "a.b");
  // No Sync is needed: requests are handled in arrival order, so the get is parked before this set
  // runs.
  ASSERT_OK(manager_->Set("setter", "A_B", Value("v")));
  ASSERT_TRUE(Ready(got));
  EXPECT_EQ(got.get().value(), Value("v"));
  // Fields reports the folded key, whichever spelling was used to set it.
  EXPECT_THAT(manager_->Fields(), ElementsAre("a.b"));
}

// HandleAppend sets is_set but leaves the wait map alone, which is why the parked read and the
// later one fare differently.
TEST_F(LoopTest, AppendAnswersNoWaitingRead) {
  std::future<Result<Value>> waiting = manager_->GetAsync(nullptr, "l.items");
  ASSERT_OK(manager_->Append("src", "l.items", Value("e1")));
  Sync();
  EXPECT_FALSE(Ready(waiting));
  // A read that arrives after the append is answered at once.
  Result<Value> later = manager_->Get(nullptr, "l.items");
  ASSERT_OK(later);
  EXPECT_EQ(later.value(), Value(std::vector<std::string>{"e1"}));
  EXPECT_FALSE(Ready(waiting));
}

TEST_F(LoopTest, SetAndOverwriteEvents) {
  // The overwrite flag is the status's is_set from before the write, so the first set of a.b
  // records ResourceSet and the second ResourceOverwritten.
  ASSERT_OK(manager_->Set("first", "a.b", Value("one")));
  ASSERT_OK(manager_->Set("second", "a.b", Value("two")));
  ASSERT_OK(manager_->Append("app", "l.items", Value("e")));
  ASSERT_OK(manager_->Set("third", "l.items", Value(std::vector<std::string>{"f"})));
  ASSERT_OK(manager_->Set("fourth", "a.secret", Value("hidden")));
  std::vector<std::string> events = Events();
  // A superset match lets other events share the recorder.
  EXPECT_THAT(events, IsSupersetOf({
      "ResourceSet|first|INFO|Provided value for resource 'a.b'",
      "DebugResourceSet|first|DEBUG|Provided value 'one' for resource 'a.b'",
      "ResourceOverwritten|second|WARNING|Resource 'a.b' has been overwritten",
      "DebugResourceOverwritten|second|DEBUG|Resource 'a.b' has been overwritten with value 'two'",
      "Append|app|INFO|Added entry to resource 'l.items'",
      "DebugResourceAppend|app|DEBUG|Added entry 'e' to resource 'l.items'",
      // A set after an append is an overwrite.
      "ResourceOverwritten|third|WARNING|Resource 'l.items' has been overwritten",
      "DebugResourceSet|fourth|DEBUG|Provided value for resource 'a.secret'",
  }));
  EXPECT_THAT(events, Not(Contains(HasSubstr("hidden"))));
}

// When the store returns an error, the handlers return before touching is_set or recording events.
// The lookup has still created a status entry, which Fields leaves out because it is unset.
TEST_F(LoopTest, RefusedWritesRecordNothingAndLeaveTheStatusUnset) {
  Error bad_type = manager_->Set("s", "n.count", Value("not a number"));
  EXPECT_TRUE(bad_type);
  Error unknown = manager_->Set("s", "no.such", Value("v"));
  EXPECT_TRUE(unknown.Is(ErrorKind::kNotFound));
  Error bad_append = manager_->Append("s", "a.b", Value("v"));
  EXPECT_TRUE(bad_append);
  EXPECT_THAT(manager_->Fields(), ::testing::IsEmpty());
  for (const std::string& e : Events()) {
    EXPECT_THAT(e, Not(HasSubstr("resource '"))) << e;
  }
}

TEST_F(LoopTest, SetClearsAnErrorTheDeadlockCheckRecorded) {
  // With the keeper done, nothing is active. The loop runs the deadlock check right after parking
  // a get, so the reads below return without waiting for the hour-long tick.
  keeper_->SetStatus(std::string(kStatusDone));
  EXPECT_TRUE(manager_->Get(nullptr, "c.x").error().Is(ErrorKind::kNotInitialized));
  EXPECT_TRUE(manager_->Get(nullptr, "c.x").error().Is(ErrorKind::kNotInitialized));
  // responseForStatus returns a recorded error ahead of the stored value, so the set must clear it
  // or the next read would still fail.
  ASSERT_OK(manager_->Set("s", "c.x", Value("v")));
  EXPECT_EQ(manager_->Get(nullptr, "c.x").value(), Value("v"));
}

TEST_F(LoopTest, IllegalReadKillsTheAdapter) {
  auto adapter = Accept(MakeFakeAdapter("k", {"x.*"}, {}));
  std::unique_ptr<State> state = manager_->NewAdapterProxy(adapter);
  ASSERT_OK(manager_->Set("s", "x.y", Value("v")));

  EXPECT_EQ(state->Get("x.y").value(), Value("v"));
  EXPECT_EQ(adapter->GetStatus(), kStatusRunning);
  EXPECT_FALSE(manager_->KillNotice(*adapter));

  // The consumes check comes before any status lookup: z.z is in the schema, but it does not match
  // x.*, so the read is refused at once instead of parking.
  Result<Value> illegal = state->Get("z.z");
  EXPECT_EQ(illegal.error().message(),
            "resource z.z not in this adapters list of consumed resources");
  EXPECT_EQ(adapter->GetStatus(), kStatusKilled);  // not moved back to "running"
  EXPECT_EQ(manager_->KillNotice(*adapter).message(), "Adapter killed by Tandor Manager");

  // The adapter is told once; a second illegal read only sets the status.
  EXPECT_TRUE(state->Get("z.z").error());
  EXPECT_EQ(manager_->KillNotice(*adapter).message(), "Adapter killed by Tandor Manager");

  std::vector<std::string> events = Events();
  // Each illegal read records its event before banish runs, hence two. The kill message is logged
  // only when the notice is first stored, hence one, and it shows "killed" because the status
  // changes before the log line is built.
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "IllegalGet|k|ERROR|Adapter attempted to get a resource it does not "
                       "consume: z.z"),
            2);
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "Message|Tandor|INFO|Killing adapter [\"k\" \"fake\" \"killed\"]"),
            1);
}

TEST_F(LoopTest, FrontEndReadIsNeverIllegal) {
  ASSERT_OK(manager_->Set("s", "z.z", Value("v")));
  EXPECT_EQ(manager_->Get(nullptr, "z.z").value(), Value("v"));
  EXPECT_EQ(keeper_->GetStatus(), kStatusRunning);
}

TEST_F(LoopTest, ReadMovesTheAdapterFromWaitingToRunning) {
  auto reader = Accept(MakeFakeAdapter("reader", {"c.x"}, {}));
  // The read and the set may reach the loop in either order: a read that comes first parks until
  // the set, a later one finds the value.
  std::thread t([&] { EXPECT_EQ(manager_->Get(reader, "c.x").value(), Value("v")); });
  ASSERT_OK(manager_->Set("s", "c.x", Value("v")));
  // Joining ensures that Get has returned before the status is checked.
  t.join();
  EXPECT_EQ(reader->GetStatus(), kStatusRunning);
}

}  // namespace
}  // namespace tandor
