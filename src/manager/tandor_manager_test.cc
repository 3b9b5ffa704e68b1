/*
 * Checks how a manager is built, what its errors say, how its state reaches a file and how log
 * calls become events. The construction tests build managers on their own temporary directories,
 * while the TandorManagerTest cases work through the fixture's manager_ and dir_. Results are
 * observed from outside: through a returned error, an event stream or the state file read back.
 */
#include "manager/tandor_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/base/assert_ok.h"
#include "testing/manager/manager_test_util.h"
#include "store/state_file.h"

namespace tandor {
namespace {

using ::testing::IsSupersetOf;
using test_support::MakeFakeAdapter;

TEST(NewTandorManagerTest, FailsWhenTheStoreCannotBeBuilt) {
  test_support::TempDir dir;
  // The file declares 0.0.2 while the manager supports 0.0.1, so construction must return an error
  // naming the supported version.
  dir.Write(".tandor/schema.json", R"({"version": "0.0.2", "schema": {}})");
  Result<std::shared_ptr<TandorManager>> made =
      TandorManager::NewTandorManager(ManagerOptions{std::chrono::seconds(2), dir.path(),
                                                     std::make_shared<SimpleEventRecorder>()});
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message(),
            "the schema version in schema file is different than the current version "
            "'0.0.1' supported");
}

// Managers made without a recorder or a runtime each get their own: what one
// records, and how it is stopped, never reaches another.
TEST(NewTandorManagerTest, MakesItsOwnRecorderAndRuntimeWhenNoneIsGiven) {
  test_support::TempDir dir;
  ManagerOptions options;
  options.working_dir = dir.path();
  Result<std::shared_ptr<TandorManager>> first = TandorManager::NewTandorManager(options);
  Result<std::shared_ptr<TandorManager>> second = TandorManager::NewTandorManager(options);
  ASSERT_OK(first);
  ASSERT_OK(second);
  EXPECT_NE(first.value()->recorder(), second.value()->recorder());
  EXPECT_NE(&first.value()->runtime(), &second.value()->runtime());

  // Listening starts before the first manager logs, so a message that leaked across would land in
  // this stream and break the ElementsAre check.
  std::shared_ptr<EventStream> events = second.value()->Listen();
  first.value()->LogInfo("first only");
  first.value()->Reset();
  first.value()->runtime().interruption.Interrupt(Error("stopped"));
  second.value()->LogInfo("second");
  // Comes before the drain, since the loop below ends only once Next returns no event.
  second.value()->Reset();
  std::vector<std::string> messages;
  while (std::optional<AuditEvent> event = events->Next()) messages.push_back(event->Message);
  EXPECT_THAT(messages, ::testing::ElementsAre("second"));
  EXPECT_OK(second.value()->runtime().interruption.reason());
}

// Pins the exact texts: names are joined with a comma and a space, so an empty list leaves two
// adjacent spaces. A wrapped kNotFound error must still answer to kModelConfigProcessing.
TEST(ManagerErrorsTest, Texts) {
  struct Case {
    Error error;
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {RequiredResourcesNotAvailableError("tool", {"a.b", "c.d"}),
       ErrorKind::kRequiredResourcesNotAvailable,
       "Required resources a.b, c.d are not available for adapter tool"},
      {RequiredResourcesNotAvailableError("tool", {}), ErrorKind::kRequiredResourcesNotAvailable,
       "Required resources  are not available for adapter tool"},
      {ModelConfigProcessingError("tool", Error("no resource named x", ErrorKind::kNotFound)),
       ErrorKind::kModelConfigProcessing,
       "processing of model configured with adapter tool failed with error: no resource "
       "named x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_TRUE(c.error.Is(c.kind)) << c.text;
  }
}

using TandorManagerTest = ManagerTest;

// "second" is accepted before "first", so sorting by name would swap them and fail; the differing
// statuses show that each stays with its adapter.
TEST_F(TandorManagerTest, ToFileWritesValuesAndAdaptersInAcceptanceOrder) {
  Accept(MakeFakeAdapter("second", {}, {}), kStatusDone);
  Accept(MakeFakeAdapter("first", {}, {}), kStatusFailed);
  ASSERT_OK(manager_->Set("s", "a.b", Value("value")));
  ASSERT_OK(manager_->ToFile(dir_.Path("state.json")));

  Result<StateFile> read = manager_->WithStore([&](Storage& store) {
    return StateFromFile(dir_.Path("state.json"), &store, dir_.path());
  });
  ASSERT_OK(read);
  // Stops the test on a wrong count, because the lines below index both entries.
  ASSERT_EQ(read.value().adapters.size(), 2u);
  EXPECT_EQ(read.value().adapters[0]->GetName(), "second");
  EXPECT_EQ(read.value().adapters[0]->GetStatus(), kStatusDone);
  EXPECT_EQ(read.value().adapters[1]->GetName(), "first");
  EXPECT_EQ(read.value().adapters[1]->GetStatus(), kStatusFailed);
  EXPECT_EQ(read.value().data.Get("a.b").value(), Value("value"));
  // The manager still has its store after lending it for the write.
  EXPECT_EQ(manager_->Get(nullptr, "a.b").value(), Value("value"));
}

// The first three messages hold conversion-like text and must come out unchanged, while Errorf
// substitutes its values for %s and %d. IsSupersetOf tolerates other events.
TEST_F(TandorManagerTest, LoggingUsesMessagesAsTheyAre) {
  manager_->LogInfo("100% %s");
  manager_->LogWarning("warn %d");
  manager_->LogError("plain %v");
  manager_->Errorf("formatted %s and %d", {Value("text"), Value(3)});
  EXPECT_THAT(Events(), IsSupersetOf({
      "Message|Tandor|INFO|100% %s",
      "Message|Tandor|WARNING|warn %d",
      "Message|Tandor|ERROR|plain %v",
      "Message|Tandor|ERROR|formatted text and 3",
  }));
}

}  // namespace
}  // namespace tandor
