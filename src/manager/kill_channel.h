#ifndef TANDOR_MANAGER_KILL_CHANNEL_H_
#define TANDOR_MANAGER_KILL_CHANNEL_H_

#include <mutex>
#include <optional>

#include "base/error.h"

namespace tandor {

// How the manager tells a running adapter that it has been killed: a slot for
// one error, made by the stage executor for each adapter it starts and
// registered with TandorManager::NewAdapterProxy. Sending never waits, and at
// most one error is ever delivered. Thread-safe; shared by std::shared_ptr.
class KillChannel {
 public:
  // Stores `err` when nothing has been sent yet and returns true; otherwise
  // keeps the first error and returns false.
  bool Send(Error err);

  // The error sent, taking it out of the slot; std::nullopt when none is
  // waiting (never sent, or already received).
  std::optional<Error> TryReceive();

 private:
  std::mutex mu_;
  bool sent_ = false;          // guarded by mu_
  std::optional<Error> slot_;  // guarded by mu_
};

}  // namespace tandor

#endif  // TANDOR_MANAGER_KILL_CHANNEL_H_
