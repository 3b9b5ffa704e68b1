#ifndef TANDOR_MANAGER_ADAPTER_STREAM_H_
#define TANDOR_MANAGER_ADAPTER_STREAM_H_

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "manager/adapter.h"

namespace tandor {

// The adapters handed to one listener (the stage executor): at registration
// every adapter accepted so far, then each adapter the manager accepts later,
// in acceptance order. A first-in first-out queue without a capacity limit, so
// that the manager loop never waits for a listener.
//
// What ends it: the listener closes it when it is done (CloseIfEmpty), or the
// manager closes it when it stops. Once closed, Push drops the adapter and
// says so, and Receive returns what is left, then std::nullopt. Thread-safe.
//
// The manager never pushes a null adapter, so a listener may push null
// entries of its own (for instance "one adapter task has finished") and read
// them back in one order with the adapters: an adapter that a running adapter
// adds is pushed before that adapter's own task can push its marker.
class AdapterStream {
 public:
  // Appends `adapter` and wakes a waiting reader; never waits. Returns false,
  // and drops the adapter, when the stream is closed.
  bool Push(std::shared_ptr<Adapter> adapter);

  // Blocks until an entry is there and returns it; returns std::nullopt once
  // the stream is closed and empty.
  std::optional<std::shared_ptr<Adapter>> Receive();

  // The next entry without waiting, or std::nullopt when there is none now.
  std::optional<std::shared_ptr<Adapter>> TryReceive();

  // Closes the stream only when no entry waits in it, atomically with respect
  // to Push: either a concurrent Push lands first (the stream stays open and
  // false is returned, so the listener goes on reading) or it finds the stream
  // closed. Returns true when the stream is (now) closed.
  bool CloseIfEmpty();

  // Closes the stream; entries already in it can still be received.
  void Close();

 private:
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<Adapter>> entries_;  // guarded by mu_
  bool closed_ = false;                           // guarded by mu_
};

}  // namespace tandor

#endif  // TANDOR_MANAGER_ADAPTER_STREAM_H_
