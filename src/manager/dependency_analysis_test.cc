/*
 * Exercises how the manager treats adapters that depend on one another, first as they join and
 * then while reads wait for values. The join tests compare the returned cycle error with the
 * status left on each adapter. The read tests open a read, change an adapter's status or set a
 * value, let a check run, and assert whether the read stayed open, got a value or ended in an
 * error. Statuses are set by hand instead of executing adapters, so the order of status change,
 * Sync and finish notice is what decides each outcome.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "testing/base/assert_ok.h"
#include "testing/manager/manager_test_util.h"

namespace tandor {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using test_support::FakeAdapter;
using test_support::MakeFakeAdapter;

using CycleTest = ManagerTest;

// The cycle error does not stop the adapter from joining: accepted is true although the error is
// set. The chain holds only the new adapter when its own name turns up among its consumers, hence
// "[self]".
TEST_F(CycleTest, SelfConsumingAdapterClosesACycle) {
  auto self = MakeFakeAdapter("self", {"x.y"}, {"x.y"});
  AddAdapterResult added = manager_->AddAdapter(self);
  EXPECT_TRUE(added.accepted);
  EXPECT_EQ(added.error.message(), "Found adapter dependency cycle: self already in [self]");
  EXPECT_EQ(self->GetStatus(), kStatusFailed);
  EXPECT_EQ(manager_->CycleFailure(*self).message(), added.error.message());
}

// The search starts from the newcomer. B produces X_Y, the same resource as the x.y that A
// consumes, so the chain grows to [B A]. A's c.x then matches B's c.*, and B is already on the
// chain. The cycle closes at A, so A fails while B, whose arrival completed it, stays loaded.
TEST_F(CycleTest, CycleIsMarkedAtTheAdapterWhereItCloses) {
  auto a = MakeFakeAdapter("A", {"x.y"}, {"c.x"});
  auto b = MakeFakeAdapter("B", {"c.*"}, {"X_Y"});
  EXPECT_OK(manager_->AddAdapter(a).error);
  AddAdapterResult added = manager_->AddAdapter(b);
  EXPECT_TRUE(added.accepted);
  EXPECT_EQ(added.error.message(), "Found adapter dependency cycle: B already in [B A]");
  EXPECT_EQ(a->GetStatus(), kStatusFailed);
  EXPECT_EQ(b->GetStatus(), kStatusLoaded);
  EXPECT_TRUE(manager_->CheckForAdapter("B"));
  EXPECT_OK(manager_->CycleFailure(*b));
}

TEST_F(CycleTest, AdaptersThatOnlyProduceOrOnlyConsumeCloseNoCycle) {
  EXPECT_OK(manager_->AddAdapter(MakeFakeAdapter("producer", {}, {"x.y"})).error);
  EXPECT_OK(manager_->AddAdapter(MakeFakeAdapter("consumer", {"x.y"}, {})).error);
  // This one has both lists filled, so it can be searched from, but nothing consumes c.x and the
  // path ends there.
  EXPECT_OK(manager_->AddAdapter(MakeFakeAdapter("both", {"x.y"}, {"c.x"})).error);
}

using DeadlockTest = ManagerTest;

// A producer whose own thread changes its status while the loop looks at it:
// the next reads return the scripted statuses, later ones the record's.
// Everything else is the wrapped adapter's.
class MovingAdapter : public Adapter {
 public:
  explicit MovingAdapter(std::shared_ptr<FakeAdapter> inner) : inner_(std::move(inner)) {}

  // Replaces whatever is left of an earlier script.
  void ScriptReads(std::vector<std::string> reads) {
    std::lock_guard<std::mutex> lock(mu_);
    script_.assign(reads.begin(), reads.end());
  }

  // Each call uses up one scripted status, so the result depends on how many reads came before.
  // With two entries, the third read is the first to reach the wrapped adapter.
  std::string GetStatus() const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (script_.empty()) return inner_->GetStatus();
    std::string next = script_.front();
    script_.pop_front();
    return next;
  }
  std::shared_ptr<AdapterConfig> AsAdapterConfig() const override {
    return inner_->AsAdapterConfig();
  }
  std::vector<std::string> Consumes() const override { return inner_->Consumes(); }
  Error Execute(State& state) override { return inner_->Execute(state); }
  const std::optional<Value>& GetConfig() const override { return inner_->GetConfig(); }
  const SchemaMap& GetModel() const override { return inner_->GetModel(); }
  const std::string& GetName() const override { return inner_->GetName(); }
  const std::string& GetStage() const override { return inner_->GetStage(); }
  const std::string& GetType() const override { return inner_->GetType(); }
  std::vector<std::string> Produces() const override { return inner_->Produces(); }
  void SetConfig(std::optional<Value> config) override { inner_->SetConfig(std::move(config)); }
  void SetModel(SchemaMap model) override { inner_->SetModel(std::move(model)); }
  void SetStage(std::string stage) override { inner_->SetStage(std::move(stage)); }
  // Goes to the wrapped adapter at once but stays hidden from GetStatus until the script is used
  // up.
  void SetStatus(std::string status) override { inner_->SetStatus(std::move(status)); }
  std::string String() const override { return inner_->String(); }

 private:
  std::shared_ptr<FakeAdapter> inner_;
  // Guards script_, which the test thread fills while the manager may be reading statuses. It is
  // mutable because GetStatus is const yet has to lock and pop.
  mutable std::mutex mu_;
  mutable std::deque<std::string> script_;
};

// The producer's get has just been answered and its thread is on the way
// from "waiting" to "running" while the check runs (a chain of tools hits this
// between every two links). Whatever the moment of the change, the check must
// neither answer the consumer's read with "no value" nor declare a stall.
TEST_F(DeadlockTest, ProducerLeavingWaitDuringTheCheckDecidesNothing) {
  // Each count moves the switch to running one status read later: with 2, the first two reads say
  // waiting and the third says running.
  for (int waiting_reads : {1, 2, 3}) {
    SCOPED_TRACE(waiting_reads);
    StartManager(kNoTick);
    auto producer = std::make_shared<MovingAdapter>(MakeFakeAdapter("p", {"z.z"}, {"c.x"}));
    ASSERT_TRUE(manager_->AddAdapter(producer).accepted);
    // Must come before the script, since this is the status that reads fall back to once the
    // scripted ones are gone.
    producer->SetStatus(std::string(kStatusRunning));
    producer->ScriptReads(std::vector<std::string>(waiting_reads, std::string(kStatusWaiting)));

    std::future<Result<Value>> got = manager_->GetAsync(nullptr, "c.x");
    Sync();
    // A "no value" answer and a stall error would both have completed the future, so an open read
    // rules out both.
    EXPECT_FALSE(Ready(got));

    ASSERT_OK(manager_->Set("p", "c.x", Value("made")));
    Result<Value> answer = got.get();
    ASSERT_OK(answer);
    EXPECT_EQ(answer.value(), Value("made"));
  }
}

TEST_F(DeadlockTest, ReadOfAResourceNobodyProducesGetsNotInitialized) {
  Accept(MakeFakeAdapter("finished", {}, {}), kStatusDone);
  Result<Value> got = manager_->Get(nullptr, "c.x");
  EXPECT_TRUE(got.error().Is(ErrorKind::kNotInitialized));
  EXPECT_EQ(got.error().message(), "no value available for c.x");
}

TEST_F(DeadlockTest, ReadOfAResourceWhoseProducersStoppedGetsTheStore) {
  auto producer = Accept(MakeFakeAdapter("p", {}, {"l.items", "n.count"}), kStatusDone);
  Result<Value> list = manager_->Get(nullptr, "l.items");
  ASSERT_OK(list);
  // With its producer done, the list resource yields an empty list, whereas n.count from the same
  // producer ends in an error.
  EXPECT_EQ(list.value(), Value(std::vector<std::string>{}));
  EXPECT_THAT(manager_->Fields(), Contains("l.items"));  // read from the store: now set
  EXPECT_TRUE(manager_->Get(nullptr, "n.count").error().Is(ErrorKind::kNotInitialized));
}

TEST_F(DeadlockTest, NothingIsDecidedWhileAnAdapterRunsAndFinishingDecidesOne) {
  auto producer = Accept(MakeFakeAdapter("p", {}, {"c.x"}));
  auto other = Accept(MakeFakeAdapter("other", {}, {}));
  std::future<Result<Value>> first = manager_->GetAsync(nullptr, "c.x");
  std::future<Result<Value>> second = manager_->GetAsync(nullptr, "c.y");
  // Only the status changes here, without a finish notice, and the other adapter is still running.
  // Even c.y, which neither adapter produces, stays open.
  producer->SetStatus(std::string(kStatusDone));
  Sync();
  EXPECT_FALSE(Ready(first));
  EXPECT_FALSE(Ready(second));

  // One resource per trigger.
  other->SetStatus(std::string(kStatusDone));
  manager_->FinishAdapter(other);
  Sync();
  // Exactly one of the two reads is answered by the first notice. Which one is left open on
  // purpose, so the test does not depend on the order in which resources are picked.
  EXPECT_NE(Ready(first), Ready(second));
  manager_->FinishAdapter(producer);
  Sync();
  ASSERT_TRUE(Ready(first));
  ASSERT_TRUE(Ready(second));
  EXPECT_TRUE(first.get().error().Is(ErrorKind::kNotInitialized));
  EXPECT_TRUE(second.get().error().Is(ErrorKind::kNotInitialized));
}

TEST_F(DeadlockTest, WaitingWildcardProducerKeepsTheResourceUndecided) {
  // C.* covers c.x only when case is ignored and the star is matched; a plain comparison of names
  // would find no producer.
  auto producer = Accept(MakeFakeAdapter("p", {}, {"C.*"}), kStatusWaiting);
  std::future<Result<Value>> got = manager_->GetAsync(nullptr, "c.x");
  Sync();
  EXPECT_FALSE(Ready(got));
  producer->SetStatus(std::string(kStatusDone));
  manager_->FinishAdapter(producer);
  EXPECT_TRUE(got.get().error().Is(ErrorKind::kNotInitialized));
}

TEST_F(DeadlockTest, TickRunsTheCheck) {
  StartManager(std::chrono::milliseconds(5));
  auto producer = Accept(MakeFakeAdapter("p", {}, {"c.x"}));
  std::future<Result<Value>> got = manager_->GetAsync(nullptr, "c.x");
  Sync();
  producer->SetStatus(std::string(kStatusDone));  // no finish notice
  // The 30 seconds only bound a failure, as the wait returns once the answer is there. Asserting
  // first keeps a missing tick from blocking forever in get().
  ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(got.get().error().Is(ErrorKind::kNotInitialized));
}

TEST_F(DeadlockTest, DefaultAdapterIsStartedAndItsSetAnswersTheRead) {
  // The listener has to exist before the read, because a default adapter is started only when
  // someone is listening for it.
  std::shared_ptr<AdapterStream> listener = manager_->ListenForAdapters();
  auto fallback = MakeFakeAdapter("fallback", {}, {"c.x"}, "build", "default");
  ASSERT_OK(manager_->AddAdapter(fallback).error);
  std::future<Result<Value>> got = manager_->GetAsync(nullptr, "C_X");
  Sync();
  EXPECT_EQ(fallback->GetStatus(), kStatusQueued);
  EXPECT_EQ(listener->TryReceive(), fallback);
  EXPECT_TRUE(manager_->CheckForAdapter("fallback"));
  // Queueing the adapter does not answer the read; that takes the Set below.
  EXPECT_FALSE(Ready(got));
  // The stage executor runs it; its set answers the read.
  fallback->SetStatus(std::string(kStatusRunning));
  ASSERT_OK(manager_->Set("fallback", "c.x", Value("default")));
  EXPECT_EQ(got.get().value(), Value("default"));
  EXPECT_THAT(Events(), Contains("NewAdapterAdded|Tandor|INFO|New adapter loaded: fallback"));
}

// With no stage executor listening (none ever, or one that has ended), a
// default adapter would never run: the read is answered as if there were none.
TEST_F(DeadlockTest, DefaultAdapterIsNotStartedWhenNobodyWouldRunIt) {
  for (bool had_listener : {false, true}) {
    SCOPED_TRACE(had_listener);
    StartManager(kNoTick);
    if (had_listener) {
      // Opens a listener and closes it straight away, so this pass covers one that has ended and
      // the other pass covers none at all.
      manager_->ListenForAdapters()->Close();
    }
    auto fallback = MakeFakeAdapter("fallback", {}, {"tandor.break"}, "build", "default");
    ASSERT_OK(manager_->AddAdapter(fallback).error);
    Result<Value> got = manager_->Get(nullptr, "tandor.break");
    EXPECT_TRUE(got.error().Is(ErrorKind::kNotInitialized));
    // Loaded rather than queued shows that the adapter was never handed out, not merely that its
    // value failed to arrive.
    EXPECT_EQ(fallback->GetStatus(), kStatusLoaded);
    EXPECT_FALSE(manager_->CheckForAdapter("fallback"));
    EXPECT_THAT(Events(), Not(Contains(HasSubstr("New adapter loaded"))));
  }
}

// Two adapters that each wait for what the other produces: nothing can end
// the wait, so both reads are answered with an error instead of hanging.
TEST_F(DeadlockTest, StallIsAnsweredWithAnErrorNamingResourcesAndAdapters) {
  auto a = MakeFakeAdapter("A", {"x.y"}, {"c.x"});
  auto b = MakeFakeAdapter("B", {"c.x"}, {"x.y"});
  Accept(a);
  ASSERT_TRUE(manager_->AddAdapter(b).error);  // the join-time check sees the cycle
  // Adding B closed the cycle at A and marked A failed, so A has to be put back to running before
  // it can take part in the stall.
  a->SetStatus(std::string(kStatusRunning));
  b->SetStatus(std::string(kStatusRunning));
  std::unique_ptr<State> state_a = manager_->NewAdapterProxy(a);
  std::unique_ptr<State> state_b = manager_->NewAdapterProxy(b);

  Result<Value> got_a = Error("unset");
  // Get blocks until it is answered, so the two reads need separate threads to be waiting at the
  // same time. The join must come before got_a is looked at, since the thread writes it.
  std::thread reader([&] { got_a = state_a->Get("x.y"); });
  Result<Value> got_b = state_b->Get("c.x");
  reader.join();

  for (const Result<Value>* got : {&got_a, &got_b}) {
    ASSERT_FALSE(got->ok());
    EXPECT_THAT(got->error().message(), HasSubstr("no adapter can make progress"));
    EXPECT_THAT(got->error().message(), HasSubstr("x.y"));
    EXPECT_THAT(got->error().message(), HasSubstr("c.x"));
    // The match is case-sensitive, so the small letters in "no adapter can make progress" cannot
    // satisfy it.
    EXPECT_THAT(got->error().message(), HasSubstr("A"));
    EXPECT_THAT(got->error().message(), HasSubstr("B"));
  }
  std::vector<std::string> events = Events();
  EXPECT_THAT(events, Contains("Message|Tandor|ERROR|" + got_a.error().message()));
}

}  // namespace
}  // namespace tandor
