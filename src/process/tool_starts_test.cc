#include "process/tool_starts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace tandor {
namespace {

// Whether AwaitRoom, called on another thread, is still waiting a moment
// later; the call is left to return once there is room.
bool AwaitsRoom(ToolStarts& starts, std::future<void>* call) {
  *call = std::async(std::launch::async, [&starts] { starts.AwaitRoom(); });
  return call->wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
}

// A run on its way ends once, on its own thread: by Started() of its gauge
// or by its end, whichever comes first; Started() of another gauge or on
// another thread ends nothing.
TEST(ToolStartsTest, AwaitRoomWaitsWhileTheBoundIsOnItsWay) {
  ToolStarts starts(2);
  ToolStarts other(2);
  starts.AwaitRoom();  // none on the way

  std::promise<void> made, release;
  std::thread elsewhere([&starts, &made, done = release.get_future()] {
    ToolStarts::Starting starting(starts);
    made.set_value();
    done.wait();  // ends with its thread, without Started()
  });
  made.get_future().wait();
  std::optional<ToolStarts::Starting> here(starts);
  std::future<void> call;
  ASSERT_TRUE(AwaitsRoom(starts, &call));
  other.Started();
  std::thread([&starts] { starts.Started(); }).join();
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  starts.Started();  // ends `here`
  call.get();
  here.reset();  // already ended: not counted off twice
  ToolStarts::Starting again(starts);
  std::future<void> second;
  EXPECT_TRUE(AwaitsRoom(starts, &second));

  release.set_value();
  elsewhere.join();
  second.get();
}

}  // namespace
}  // namespace tandor
