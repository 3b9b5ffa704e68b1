#ifndef TANDOR_EXECUTION_RESULT_CHANNEL_H_
#define TANDOR_EXECUTION_RESULT_CHANNEL_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "base/error.h"

namespace tandor {

// The hand-over of adapter results from the adapter tasks to one reader (the
// front end). A rendezvous: `Send` returns only once the reader has taken the
// result, so an adapter task ends only after its result has been seen.
// Results are taken in the order in which they were sent. Thread-safe.
class ResultChannel {
 public:
  // Hands `result` (an error, or "no error") to the reader and waits until
  // it has been taken. Must not be called after Close.
  void Send(Error result);

  // Blocks until a result is sent and returns it; std::nullopt once the
  // channel is closed and every result sent before has been taken.
  std::optional<Error> Receive();

  // No more results will be sent.
  void Close();

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Error> pending_;  // guarded by mu_
  uint64_t sent_ = 0;          // guarded by mu_
  uint64_t taken_ = 0;         // guarded by mu_
  bool closed_ = false;        // guarded by mu_
};

}  // namespace tandor

#endif  // TANDOR_EXECUTION_RESULT_CHANNEL_H_
