#include "execution/adapter_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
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

// The threads of this process, as the system counts them.
int ProcessThreads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Runs `count` tasks that each wait until all of them have started, so that
// each has a thread of its own, and returns once all have ended.
void RunTogether(AdapterThreads& threads, int count) {
  std::mutex mu;
  std::condition_variable all_started;
  int started = 0;
  std::atomic<int> ended{0};
  std::promise<void> all_ended;
  for (int i = 0; i < count; ++i) {
    threads.Run([&] {
      {
        std::unique_lock<std::mutex> lock(mu);
        if (++started == count) all_started.notify_all();
        all_started.wait(lock, [&] { return started == count; });
      }
      if (++ended == count) all_ended.set_value();
    });
  }
  all_ended.get_future().wait();
}

// After a burst of tasks, the threads beyond the 64 kept idle end on their
// own, before Join; a later burst gets new threads as it needs them.
TEST(AdapterThreadsTest, AtMostSixtyFourThreadsStayIdle) {
  // A first thread may start a thread of the runtime's own (a sanitizer's).
  std::thread([] {}).join();
  const int before = ProcessThreads();
  ASSERT_GT(before, 0);
  AdapterThreads threads;
  RunTogether(threads, 200);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProcessThreads() > before + 64 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LE(ProcessThreads(), before + 64);
  RunTogether(threads, 150);
  threads.Join();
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
