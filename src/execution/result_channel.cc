/*
 * Passes results from sending threads to a reader, with one condition variable for both
 * directions, hence notify_all throughout.
 */
#include "execution/result_channel.h"

#include <utility>

namespace tandor {

void ResultChannel::Send(Error result) {
  std::unique_lock<std::mutex> lock(mu_);
  pending_.push_back(std::move(result));
  // With two results sent and one taken, ticket 1 returns and ticket 2 waits on.
  uint64_t ticket = ++sent_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return taken_ >= ticket; });
}

std::optional<Error> ResultChannel::Receive() {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return !pending_.empty() || closed_; });
  if (pending_.empty()) return std::nullopt;
  Error result = std::move(pending_.front());
  pending_.pop_front();
  ++taken_;
  changed_.notify_all();
  return result;
}

void ResultChannel::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

}  // namespace tandor
