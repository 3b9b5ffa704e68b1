/*
 * Holds one error under a mutex; receiving it does not reopen the channel.
 */
#include "manager/kill_channel.h"

#include <utility>

namespace tandor {

bool KillChannel::Send(Error err) {
  std::lock_guard<std::mutex> lock(mu_);
  if (sent_) return false;
  sent_ = true;
  slot_ = std::move(err);
  return true;
}

std::optional<Error> KillChannel::TryReceive() {
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<Error> taken = std::move(slot_);
  // A moved-from optional stays engaged, so without this a second receive would return a
  // moved-from error.
  slot_.reset();
  return taken;
}

}  // namespace tandor
