/*
 * These tests call the manager from outside the loop and check what comes back: the answer of each
 * call, the status of the adapters and the recorded events, which the fixture gives as text in the
 * form type, reporter, level and message. The fixture's Accept puts an adapter straight into the
 * manager, with a chosen status where a test needs one, while AddAdapter, AddAdapters and Run take
 * the route through the loop's own checks. Much of what is checked is order and absence, so
 * several tests compare the whole run of events or look for an event that must not be there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/base/assert_ok.h"
#include "testing/manager/manager_test_util.h"

namespace tandor {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using test_support::MakeFakeAdapter;

using AdapterRequestsTest = ManagerTest;

TEST_F(AdapterRequestsTest, AcceptedAdaptersAreAnnouncedByWhoeverAsked) {
  // Accepted without a parent, so the event names Tandor as its reporter.
  auto parent = Accept(MakeFakeAdapter("parent", {}, {}));
  std::unique_ptr<State> state =
      manager_->NewAdapterProxy(parent);
  // Run passes the state's own adapter along as the parent, and the parent's name becomes the
  // reporter of the child's event.
  EXPECT_OK(state->Run(MakeFakeAdapter("child", {}, {})));
  EXPECT_TRUE(state->CheckForAdapter("child"));
  // Adapter names are compared exactly, unlike resource names, which are folded.
  EXPECT_FALSE(state->CheckForAdapter("Child"));
  EXPECT_THAT(Events(), IsSupersetOf({
      "NewAdapterAdded|Tandor|INFO|New adapter loaded: parent",
      "NewAdapterAdded|parent|INFO|New adapter loaded: child",
  }));
}

TEST_F(AdapterRequestsTest, AddAdapterRefusesDuplicatesAndBadModels) {
  Accept(MakeFakeAdapter("same", {}, {}));
  // A taken name is refused before the model is looked at and gives no error, so a caller has to
  // read accepted as well as error.
  AddAdapterResult again = manager_->AddAdapter(MakeFakeAdapter("same", {}, {}));
  EXPECT_FALSE(again.accepted);
  EXPECT_OK(again.error);

  auto modelled = MakeFakeAdapter("modelled", {}, {});
  // A resource name needs at least two parts. "single" has one, so the schema step fails and Join
  // is not reached, which is why the adapter is unknown to the manager afterwards.
  modelled->SetModel(SchemaMap{{"single", Schema{"", "string", false}}});
  AddAdapterResult refused = manager_->AddAdapter(modelled);
  EXPECT_FALSE(refused.accepted);
  EXPECT_TRUE(refused.error.Is(ErrorKind::kModelConfigProcessing));
  EXPECT_THAT(refused.error.message(),
              HasSubstr("processing of model configured with adapter modelled failed with "
                        "error: a resource namespace cannot be a single word"));
  EXPECT_FALSE(manager_->CheckForAdapter("modelled"));

  auto good_model = MakeFakeAdapter("good", {}, {});
  good_model->SetModel(SchemaMap{{"g.value", Schema{"", "int", false}}});
  EXPECT_TRUE(manager_->AddAdapter(good_model).accepted);
  // The model's resources enter the store before the adapter joins, so g.value can be looked up
  // although nobody has set it.
  EXPECT_OK(manager_->WithStore([](Storage& store) { return store.GetResource("g.value"); }));
}

// One request takes the adapters in order up to the first that is not
// cleanly accepted; the ones after it are not offered.
TEST_F(AdapterRequestsTest, AddAdaptersStopsAfterTheFirstRefusalOrError) {
  // The cases share one manager and accepted names stay taken, so each case uses names of its own;
  // only "taken" is meant to collide.
  Accept(MakeFakeAdapter("taken", {}, {}));
  auto bad_model = MakeFakeAdapter("m", {}, {});
  bad_model->SetModel(SchemaMap{{"single", Schema{"", "string", false}}});
  struct Case {
    std::string name;
    std::vector<std::shared_ptr<Adapter>> adapters;
    // Number of results, counting the one that ended the request: with b1, taken and b2 it is 2,
    // and b2 gets no result.
    size_t answered;
    bool last_accepted;
    bool last_error;
  };
  // In the cycle case p joins cleanly because nothing produces r.y yet, and q then closes the
  // loop. The cycle check comes after the adapter has been appended, so q is accepted and carries
  // an error at once, and d1 is not offered.
  const std::vector<Case> cases = {
      {"all accepted", {MakeFakeAdapter("a1", {}, {}), MakeFakeAdapter("a2", {}, {})}, 2, true,
       false},
      {"a taken name", {MakeFakeAdapter("b1", {}, {}), MakeFakeAdapter("taken", {}, {}),
                        MakeFakeAdapter("b2", {}, {})}, 2, false, false},
      {"a refused model", {bad_model, MakeFakeAdapter("c1", {}, {})}, 1, false, true},
      {"a cycle", {MakeFakeAdapter("p", {"r.y"}, {"r.x"}), MakeFakeAdapter("q", {"r.x"}, {"r.y"}),
                   MakeFakeAdapter("d1", {}, {})}, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AddAdapterResult> results = manager_->AddAdapters(c.adapters);
    ASSERT_EQ(results.size(), c.answered);
    // Results before the last one must be clean, since the first refusal or error ends the
    // request.
    for (size_t i = 0; i + 1 < results.size(); ++i) {
      EXPECT_TRUE(results[i].accepted);
      EXPECT_OK(results[i].error);
    }
    EXPECT_EQ(results.back().accepted, c.last_accepted);
    EXPECT_EQ(static_cast<bool>(results.back().error), c.last_error);
    for (size_t i = c.answered; i < c.adapters.size(); ++i) {
      EXPECT_FALSE(manager_->CheckForAdapter(c.adapters[i]->GetName()));
    }
  }
  EXPECT_TRUE(manager_->AddAdapters({}).empty());
  std::vector<std::string> loaded;
  for (const std::string& event : Events()) {
    if (event.find("New adapter loaded") != std::string::npos) loaded.push_back(event);
  }
  // q is announced in spite of its error, because the event is recorded before the cycle check.
  // The refused adapters and those not offered leave no such event.
  EXPECT_THAT(loaded, ElementsAre(HasSubstr(": taken"), HasSubstr(": a1"), HasSubstr(": a2"),
                                  HasSubstr(": b1"), HasSubstr(": p"), HasSubstr(": q")));
}

TEST_F(AdapterRequestsTest, DefaultAdaptersAreRegisteredOnlyForResourcesWithoutValue) {
  // With a value in place, x.y is passed over for both default adapters.
  ASSERT_OK(manager_->Set("s", "x.y", Value("set")));
  auto first = MakeFakeAdapter("d1", {}, {"a.b", "x.y", "l.items"}, "build", "default");
  // "A_B" and "a.b" fold to the same name, so d2 takes the place of d1 there and causes the one
  // warning.
  auto second = MakeFakeAdapter("d2", {}, {"A_B", "x.y", "l.items"}, "build", "default");
  // Registering a default adapter cannot fail, so the answer is accepted without an error,
  // although the adapter is not part of the run.
  AddAdapterResult added = manager_->AddAdapter(first);
  EXPECT_TRUE(added.accepted);
  EXPECT_OK(added.error);
  EXPECT_TRUE(manager_->AddAdapter(second).accepted);
  // Default adapters are not accepted into the run until they are started.
  EXPECT_FALSE(manager_->CheckForAdapter("d1"));
  std::vector<std::string> events = Events();
  // Only a.b was registered twice (under its folded name); x.y has a value
  // and the list resource always has one.
  EXPECT_THAT(events, Contains("Message|Tandor|WARNING|A default adapter already exists for "
                               "the resource \"A_B\", overwriting it"));
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.find("default adapter") !=
                                                            std::string::npos; }),
            1);
  // The event belongs to accepting, which a default adapter reaches only when a waiting read
  // starts it.
  EXPECT_THAT(events, Not(Contains(HasSubstr("New adapter loaded: d"))));
}

TEST_F(AdapterRequestsTest, StageEnablingQueuesLoadedAndSkippedAdaptersOfRequestedStages) {
  auto build1 = Accept(MakeFakeAdapter("b1", {}, {}, "build"), kStatusLoaded);
  // An adapter's stage is lowercased before it is looked up among the requested ones, so "Build"
  // is queued by a request for "build".
  auto build2 = Accept(MakeFakeAdapter("b2", {}, {}, "Build"), kStatusSkipped);
  auto tested = Accept(MakeFakeAdapter("t1", {}, {}, "test"), kStatusDone);
  auto other = Accept(MakeFakeAdapter("o1", {}, {}, "other"), kStatusLoaded);

  EXPECT_FALSE(manager_->EnableAdaptersForStages({"deploy"}));

  // b1 and b2 can be queued, which makes the answer true. t1 is requested too, but a finished
  // adapter is not queued again.
  EXPECT_TRUE(manager_->EnableAdaptersForStages({"build", "test"}));
  EXPECT_EQ(build1->GetStatus(), kStatusQueued);
  EXPECT_EQ(build2->GetStatus(), kStatusQueued);
  EXPECT_EQ(tested->GetStatus(), kStatusDone);
  EXPECT_EQ(other->GetStatus(), kStatusLoaded);
  // "queued" adapters run whatever their stage, but only beside a stage run:
  // by themselves they make none.
  EXPECT_FALSE(manager_->EnableAdaptersForStages({"deploy"}));
  // With no stages there is no warning about a stage, only the one that nothing will run.
  EXPECT_FALSE(manager_->EnableAdaptersForStages({}));
  EXPECT_EQ(build1->GetStatus(), kStatusQueued);
  std::vector<std::string> events = Events();
  EXPECT_THAT(events, IsSupersetOf({
      "Message|Tandor|WARNING|no adapters queued for stage deploy",
      "Message|Tandor|WARNING|No adapters to run",
  }));
  // The stage is compared as written for the warning: "Build" is not "build",
  // but "b1" has exactly "build", so there is no warning for it.
  EXPECT_THAT(events, Not(Contains(HasSubstr("for stage build"))));
  // The warning depends on whether an adapter has the stage, not on its status, so the finished t1
  // is enough to prevent it.
  EXPECT_THAT(events, Not(Contains(HasSubstr("for stage test"))));
}

TEST_F(AdapterRequestsTest, ListenerReceivesEveryAcceptedAdapterInOrder) {
  auto a = Accept(MakeFakeAdapter("a", {}, {}));
  auto b = Accept(MakeFakeAdapter("b", {}, {}));
  auto c = Accept(MakeFakeAdapter("c", {}, {}));
  // The loop replays the accepted adapters and adds the listener in one request, so no adapter can
  // fall between the two or arrive twice.
  std::shared_ptr<AdapterStream> listener = manager_->ListenForAdapters();
  EXPECT_EQ(listener->TryReceive(), a);
  // Pushed while b and c are still unread; it has to come out after them.
  auto d = Accept(MakeFakeAdapter("d", {}, {}));
  EXPECT_EQ(listener->TryReceive(), b);
  EXPECT_EQ(listener->TryReceive(), c);
  EXPECT_EQ(listener->TryReceive(), d);
  EXPECT_EQ(listener->TryReceive(), std::nullopt);

  // A listener that has ended neither holds up nor fails later acceptance.
  listener->Close();
  std::shared_ptr<AdapterStream> second = manager_->ListenForAdapters();
  auto e = Accept(MakeFakeAdapter("e", {}, {}));
  EXPECT_TRUE(manager_->CheckForAdapter("e"));
  // Receive would wait on an open stream. Here the stream is closed and drained, so it returns at
  // once, and e was not put into it.
  EXPECT_EQ(listener->Receive(), std::nullopt);
  for (const auto& expected : {a, b, c, d, e}) {
    EXPECT_EQ(second->TryReceive(), expected);
  }
}

}  // namespace
}  // namespace tandor
