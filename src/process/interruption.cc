/*
 * Keeps one stop reason and an ordered map of hooks under one lock, so a hook runs either within
 * the stop or, when added later, at once in AddHook.
 */
#include "process/interruption.h"

#include <utility>

#include "base/mutex.h"

namespace tandor {

Interruption::HookHandle::HookHandle(HookHandle&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}

Interruption::HookHandle& Interruption::HookHandle::operator=(HookHandle&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = std::exchange(other.owner_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

void Interruption::HookHandle::Release() {
  // The owner is cleared first, so a second release does nothing. RemoveHook then waits for the
  // lock, which a stop holds while it runs the hooks.
  if (owner_ != nullptr) std::exchange(owner_, nullptr)->RemoveHook(id_);
}

void Interruption::Interrupt(const Error& reason) {
  MutexLock lock(mu_);
  if (reason_) return;
  // An empty error would read as "not stopped" in every later check.
  reason_ = reason ? reason : Error("interrupted");
  // Ids only grow, so the map's order is the order of adding.
  for (const auto& [id, hook] : hooks_) hook(reason_);
  groups_.TerminateAll(reason_);
}

void Interruption::KillRemainingAndExit(int code) {
  groups_.KillAllAndExit(code, [this] { temporary_.RemoveAllForExit(); });
}

Error Interruption::reason() const {
  MutexLock lock(mu_);
  return reason_;
}

Interruption::HookHandle Interruption::AddHook(Hook hook) {
  MutexLock lock(mu_);
  if (reason_) {
    hook(reason_);
    return HookHandle();
  }
  uint64_t id = next_id_++;
  hooks_.emplace(id, std::move(hook));
  return HookHandle(this, id);
}

void Interruption::RemoveHook(uint64_t id) {
  MutexLock lock(mu_);
  hooks_.erase(id);
}

}  // namespace tandor
