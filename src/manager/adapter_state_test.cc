/*
 * Checks the State that an adapter works with, using a real manager behind it. Adapters are first
 * accepted through the fixture, then a state is made for one of them and its calls are compared
 * with the manager's store, its events and the adapter's status. The resources used, such as a.b,
 * c.x, c.y, n.count and l.items, are already known to the store, and most of them start without a
 * value.
 */
#include "manager/adapter_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "testing/base/assert_ok.h"
#include "testing/manager/manager_test_util.h"

namespace tandor {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using test_support::MakeFakeAdapter;

class AdapterStateTest : public ManagerTest {
 protected:
  // The caller owns the state. In a chained call such as StateOf(loader)->LoadData(...) it lives
  // until the full expression ends, which is long enough.
  std::unique_ptr<State> StateOf(const std::shared_ptr<Adapter>& adapter) {
    return manager_->NewAdapterProxy(adapter);
  }
};

TEST_F(AdapterStateTest, LoadDataWaitsForRequiredAndTakesWhatOptionalsHave) {
  auto producer = Accept(MakeFakeAdapter("producer", {}, {"a.b"}));
  auto loader = Accept(MakeFakeAdapter("loader", {"a.b", "c.*"}, {}));
  ASSERT_OK(manager_->Set("s", "c.x", Value("cx")));
  std::unique_ptr<State> state = StateOf(loader);

  // Starts as an error, so the check below cannot pass unless the thread has stored a result.
  Result<Storage> loaded = Error("unset");
  // Runs in a second thread because the load may wait for a.b, which this thread sets next. The
  // result is the same whether the set or the load comes first.
  std::thread t([&] { loaded = state->LoadData({"a.b"}, {"c.*"}); });
  ASSERT_OK(manager_->Set("producer", "a.b", Value("ab")));
  // The status changes before the manager is told, so a deadlock check made from then on no longer
  // finds the producer active.
  producer->SetStatus(std::string(kStatusDone));
  manager_->FinishAdapter(producer);
  // The join has to come before loaded is read, since the other thread writes it.
  t.join();

  ASSERT_OK(loaded);
  const Storage& store = loaded.value();
  EXPECT_EQ(store.Get("a.b").value(), Value("ab"));
  EXPECT_EQ(store.Get("c.x").value(), Value("cx"));
  // c.y matches the pattern, so the new store knows the name, but it has no value. A name outside
  // the plan would give kNotFound instead.
  EXPECT_TRUE(store.Get("c.y").error().Is(ErrorKind::kNotInitialized));
  EXPECT_EQ(store.resources().size(), 3u);
}

TEST_F(AdapterStateTest, LoadDataRefusesBadRequiredNamesWithoutAsking) {
  auto loader = Accept(MakeFakeAdapter("loader", {}, {}));
  std::unique_ptr<State> state = StateOf(loader);
  // A pattern is refused as required even though it is fine as optional.
  EXPECT_EQ(state->LoadData({"c.*"}, {}).error().message(),
            "Resource namespaces that contain wildcard pattern are not allowed in the "
            "\"require\" field");
  EXPECT_TRUE(state->LoadData({"no.such"}, {}).error().Is(ErrorKind::kNotFound));
  // No get was sent: it would have killed the adapter (it consumes nothing).
  EXPECT_EQ(loader->GetStatus(), kStatusRunning);
}

TEST_F(AdapterStateTest, LoadDataFailsForARequiredValueThatNeverComes) {
  auto loader = Accept(MakeFakeAdapter("loader", {"c.x"}, {}));
  // Nothing produces c.x, so the wait is ended with an error, and for a required name that error
  // becomes the result of the load.
  EXPECT_TRUE(StateOf(loader)->LoadData({"c.x"}, {}).error().Is(ErrorKind::kNotInitialized));
}

TEST_F(AdapterStateTest, LoadDataWithNothingToLoadReturnsAnEmptyStore) {
  auto loader = Accept(MakeFakeAdapter("loader", {}, {}));
  // An optional pattern without a match is no error and leaves an empty plan, whereas an unknown
  // required name fails.
  Result<Storage> loaded = StateOf(loader)->LoadData({}, {"nothing.*"});
  ASSERT_OK(loaded);
  EXPECT_TRUE(loaded.value().resources().empty());
}

TEST_F(AdapterStateTest, QueryLeavesOutNamesWithoutValue) {
  auto reader = Accept(MakeFakeAdapter("reader", {"c.*"}, {}));
  ASSERT_OK(manager_->Set("s", "c.x", Value("cx")));
  // The pattern matches however it is spelled. It covers c.x and c.y, but the read of c.y fails,
  // so one resource remains.
  std::vector<Resource> found = StateOf(reader)->Query("C.*");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name_space, "c.x");
  EXPECT_EQ(found[0].value, Value("cx"));
}

TEST_F(AdapterStateTest, StorageFromFileReadsOnlyProducedNames) {
  auto writer = Accept(MakeFakeAdapter("writer", {}, {"c.*", "n.count"}));
  std::unique_ptr<State> state = StateOf(writer);
  // a.b is in the document but not among the names the writer produces, so it is skipped without
  // an error.
  dir_.Write("out.json", R"({"c": {"x": "1", "y": "2"}, "a": {"b": "no"}, "n": {"count": 4}})");
  Result<Storage> read = state->StorageFromFile(dir_.Path("out.json"));
  ASSERT_OK(read);
  EXPECT_EQ(read.value().Get("c.x").value(), Value("1"));
  // The JSON number arrives as a 64-bit integer, as the int type of n.count requires.
  EXPECT_EQ(read.value().Get("n.count").value(), Value(int64_t{4}));
  EXPECT_TRUE(read.value().Get("a.b").error().Is(ErrorKind::kNotFound));

  EXPECT_TRUE(state->StorageFromFile(dir_.Path("missing.json")).error());
  dir_.Write("bad.json", R"({"n": {"count": "many"}})");
  EXPECT_THAT(state->StorageFromFile(dir_.Path("bad.json")).error().message(),
              HasSubstr("do not match with the type 'int'"));
}

TEST_F(AdapterStateTest, UpdateStoreMergesThroughTheLoopUnderTheAdaptersName) {
  auto merger = Accept(MakeFakeAdapter("merger", {}, {}));
  std::unique_ptr<State> state = StateOf(merger);
  Storage from_file;
  ASSERT_OK(from_file.Initialize(SchemaMap{{"c.x", Schema{"", "string", false}},
                                           {"l.items", Schema{"", "[]string", false}}}));
  ASSERT_OK(from_file.Set("c.x", Value("fx")));
  ASSERT_OK(from_file.Set("l.items", Value(std::vector<std::string>{"a", "b"})));
  // The state serves as its own setter, which is why the events name merger. The plain value is
  // set, while the list is appended and gives one event for both entries.
  ASSERT_OK(state->UpdateStore(from_file, *state));
  EXPECT_EQ(manager_->Get(nullptr, "c.x").value(), Value("fx"));
  EXPECT_EQ(manager_->Get(nullptr, "l.items").value(),
            Value(std::vector<std::string>{"a", "b"}));
  EXPECT_THAT(Events(), IsSupersetOf({
      "ResourceSet|merger|INFO|Provided value for resource 'c.x'",
      "Append|merger|INFO|Added entry to resource 'l.items'",
  }));
}

TEST_F(AdapterStateTest, DirectStoreOperations) {
  auto adapter = Accept(MakeFakeAdapter("adder", {}, {}));
  std::unique_ptr<State> state = StateOf(adapter);
  EXPECT_OK(state->AddToStorage("new.thing", Schema{"", "bool", false}));
  // The type is found under another spelling of the name that was added.
  EXPECT_EQ(state->GetResourceType("NEW_THING").value(), "bool");
  // A name of one word is refused; an Error that holds a failure counts as true.
  EXPECT_TRUE(state->AddToStorage("single", Schema{"", "bool", false}));
  EXPECT_TRUE(state->GetResourceType("no.such").error().Is(ErrorKind::kNotFound));
}

TEST_F(AdapterStateTest, EventsCarryTheRightReporter) {
  auto adapter = Accept(MakeFakeAdapter("tool", {}, {}));
  std::unique_ptr<State> state = StateOf(adapter);
  // The percent signs check that messages are passed on as plain text and not taken as formats.
  state->LogInfo("info 100%d");
  state->LogWarning("careful");
  state->LogError("broken %s");
  state->LogOutput("50% done %v");
  // The empty reporter is replaced by the adapter's name, while "someone" in the next event is
  // kept.
  state->Record(MessageEvent("", kLevelInfo, "anonymous"));
  state->Record(MessageEvent("someone", kLevelInfo, "named"));
  EXPECT_THAT(Events(), IsSupersetOf({
      "Message|Tandor|INFO|info 100%d",
      "Message|Tandor|WARNING|careful",
      "Message|Tandor|ERROR|broken %s",
      "Message|tool|OUTPUT|50% done %v",
      "Message|tool|INFO|anonymous",
      "Message|someone|INFO|named",
  }));
}

}  // namespace
}  // namespace tandor
