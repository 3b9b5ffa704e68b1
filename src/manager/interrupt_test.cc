#include <gtest/gtest.h>

#include <future>

#include "testing/base/assert_ok.h"
#include "testing/manager/manager_test_util.h"

namespace tandor {
namespace {

using test_support::MakeFakeAdapter;

// A running adapter keeps the deadlock check from answering the reads, so
// only the interruption can.
class ManagerInterruptTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    Accept(MakeFakeAdapter("keeper", {}, {"c.x"}));
  }
};

TEST_F(ManagerInterruptTest, AnswersWaitingAndLaterReadsOfUnsetResourcesWithTheReason) {
  ASSERT_OK(manager_->Set("setter", "a.b", Value("v")));
  auto reader = Accept(MakeFakeAdapter("reader", {"c.x", "a.b"}, {}));
  std::future<Result<Value>> waiting = manager_->GetAsync(reader, "c.x");
  Sync();
  ASSERT_FALSE(Ready(waiting));

  manager_->Interrupt(Error("interrupted by SIGINT"));
  Result<Value> answered = waiting.get();
  ASSERT_FALSE(answered.ok());
  EXPECT_EQ(answered.error().message(), "interrupted by SIGINT");

  // Later reads do not wait; a resource that has its value still gives it,
  // and a name the adapter does not consume is still refused as such.
  Result<Value> later = manager_->Get(reader, "c.x");
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().message(), "interrupted by SIGINT");
  EXPECT_EQ(reader->GetStatus(), kStatusRunning);
  Result<Value> set = manager_->Get(reader, "a.b");
  ASSERT_OK(set);
  EXPECT_EQ(set.value(), Value("v"));
  Result<Value> illegal = manager_->Get(reader, "z.z");
  ASSERT_FALSE(illegal.ok());
  EXPECT_EQ(reader->GetStatus(), kStatusKilled);
}

}  // namespace
}  // namespace tandor
