/*
 * Polls a JSON file until it reads cleanly or a steady-clock deadline passes, with pauses doubling
 * from 10 ms up to 200 ms.
 */
#include "adapters/exchange_read.h"

#include <algorithm>
#include <thread>

#include "base/json.h"

namespace tandor {

Result<Value> ReadExchangeFile(const std::string& path, std::chrono::milliseconds patience) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + patience;
  std::chrono::milliseconds pause(10);
  for (;;) {
    Result<Value> document = ReadJsonFile(path);
    Clock::time_point now = Clock::now();
    if (document.ok() || now >= deadline) return document;
    // Cutting the last pause to the time left puts one final reading at the deadline.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
}

}  // namespace tandor
