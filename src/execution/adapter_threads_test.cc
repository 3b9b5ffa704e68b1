#include "execution/adapter_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tandor {
namespace {

// Tasks that each wait until all of them have started: they only end when
// none waits for another's thread, whatever threads were idle before.
TEST(AdapterThreadsTest, EveryTaskRunsAtOnceAlsoBesideIdleThreads) {
  constexpr int kTasks = 32;
  AdapterThreads threads;
  // Some threads first run a short task and go idle.
  for (int i = 0; i < 4; ++i) {
    std::promise<void> ran;
    threads.Run([&] { ran.set_value(); });
    ran.get_future().wait();
  }
  std::mutex mu;
  std::condition_variable all_started;
  int started = 0;
  std::atomic<int> ended{0};
  for (int i = 0; i < kTasks; ++i) {
    threads.Run([&] {
      std::unique_lock<std::mutex> lock(mu);
      if (++started == kTasks) all_started.notify_all();
      all_started.wait(lock, [&] { return started == kTasks; });
      ++ended;
    });
  }
  threads.Join();
  EXPECT_EQ(ended.load(), kTasks);
}

// Join waits for the tasks still running, and tasks handed to threads that
// ran earlier tasks run too.
TEST(AdapterThreadsTest, JoinWaitsForEveryTask) {
  constexpr int kTasks = 100;
  std::atomic<int> ran{0};
  std::vector<std::promise<void>> done(kTasks);
  {
    AdapterThreads threads;
    for (int i = 0; i < kTasks; ++i) {
      threads.Run([&, i] {
        ++ran;
        done[i].set_value();
      });
      if (i % 2 == 0) done[i].get_future().wait();  // its thread may take the next task
    }
    threads.Run([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++ran;
    });
  }  // the destructor joins
  EXPECT_EQ(ran.load(), kTasks + 1);
}

}  // namespace
}  // namespace tandor
