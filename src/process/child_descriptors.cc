/*
 * Lends two long-lived descriptor numbers to one program start at a time. Open points both at the
 * null device and works out the cut. Place takes the lock, redirects the slots with dup3 and
 * returns a Placement that carries the lock until it is destroyed. A thread that holds a Placement
 * must not call Place or StopCutting, which take the same lock.
 */
#include "process/child_descriptors.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/fs.h"

namespace tandor {
namespace {

// Slots lie above the standard streams, whatever is open there.
constexpr int kFirstSlot = 3;

// A copy of `of` at a slot's place: kFirstSlot or above.
Result<UniqueFd> NewSlot(const UniqueFd& of) {
  UniqueFd slot(::fcntl(of.get(), F_DUPFD_CLOEXEC, kFirstSlot));
  if (!slot) return Error("cannot make a descriptor for a child: " + ErrnoText(errno));
  return slot;
}

// The highest descriptor open across an exec, or -1 when the table cannot
// be listed (then no cut is safe).
int HighestInherited() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int highest = STDERR_FILENO;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers.
    if (end == entry->d_name || *end != '\0') continue;
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) highest = std::max(highest, static_cast<int>(fd));
  }
  ::closedir(dir);
  return highest;
}

}  // namespace

// hold_ is the first member, so the lock is taken before keep_below_ is read.
ChildDescriptors::Placement::Placement(ChildDescriptors& owner)
    : hold_(owner.mu_),
      owner_(&owner),
      streams_{owner.null_.get(), owner.out_slot_.get(), owner.err_slot_.get(),
               owner.keep_below_} {}

ChildDescriptors::Placement::Placement(Placement&& other) noexcept
    : hold_(std::move(other.hold_)),
      owner_(std::exchange(other.owner_, nullptr)),
      streams_(other.streams_) {}

ChildDescriptors::Placement::~Placement() {
  // A moved-from Placement has no owner and leaves the slots to its successor. Otherwise this body
  // runs before hold_ unlocks, so the slots are reset before another start can place its streams.
  if (owner_ == nullptr) return;
  ::dup3(owner_->null_.get(), owner_->out_slot_.get(), O_CLOEXEC);
  ::dup3(owner_->null_.get(), owner_->err_slot_.get(), O_CLOEXEC);
}

Error ChildDescriptors::Open() {
  UniqueFd opened(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!opened) return Error("cannot open /dev/null for a child: " + ErrnoText(errno));
  // If a standard stream is closed, open can return 0, 1 or 2, so the descriptor is moved up.
  if (opened.get() < kFirstSlot) {
    Result<UniqueFd> moved = NewSlot(opened);
    if (!moved.ok()) return moved.error();
    opened = std::move(moved).value();
  }
  Result<UniqueFd> out = NewSlot(opened);
  if (!out.ok()) return out.error();
  Result<UniqueFd> err = NewSlot(opened);
  if (!err.ok()) return err.error();
  null_ = std::move(opened);
  out_slot_ = std::move(out).value();
  err_slot_ = std::move(err).value();
  int highest = HighestInherited();
  if (highest >= 0) {
    // One past the highest number to keep: with 2 inherited and the others at 3, 4 and 5, the cut
    // is 6. An unlisted table leaves it at 0, a whole copy.
    keep_below_ = std::max({highest, null_.get(), out_slot_.get(), err_slot_.get()}) + 1;
  }
  return Error();
}

Result<ChildDescriptors::Placement> ChildDescriptors::Place(int out, int err) {
  Placement placement(*this);
  // If the second dup3 fails, the destructor of placement also undoes the first.
  if (::dup3(out, out_slot_.get(), O_CLOEXEC) < 0 || ::dup3(err, err_slot_.get(), O_CLOEXEC) < 0) {
    return Error("cannot place the streams of a child: " + ErrnoText(errno));
  }
  return placement;
}

void ChildDescriptors::StopCutting() {
  std::lock_guard<std::mutex> hold(mu_);
  keep_below_ = 0;
}

Result<ChildDescriptors*> ProcessChildDescriptors() {
  static std::mutex mu;
  static ChildDescriptors* made = nullptr;  // never destroyed: starts may run until exit
  std::lock_guard<std::mutex> hold(mu);
  if (made == nullptr) {
    // Held by a unique_ptr until Open succeeds, so a failure frees it and leaves made null for the
    // next call.
    std::unique_ptr<ChildDescriptors> fresh(new ChildDescriptors());
    if (Error e = fresh->Open()) return e;
    made = fresh.release();
  }
  return made;
}

}  // namespace tandor
