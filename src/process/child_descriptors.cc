#include "process/child_descriptors.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/fs.h"
#include "base/mutex.h"
#include "base/processors.h"
#include "process/open_file_limit.h"

namespace tandor {
namespace {

// Slots lie above the standard streams, whatever is open there.
constexpr int kFirstSlot = 3;
// A child runs system calls only until its exec (see process.cc); a page
// below its stack is left inaccessible, so that an overflow faults at once.
constexpr size_t kChildStackBytes = 32 * 1024;
// More slots than processors would only hold memory and descriptors.
constexpr size_t kMostSlots = 256;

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

size_t PageBytes() {
  long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<size_t>(page) : 4096;
}

}  // namespace

struct ChildDescriptors::Slot {
  // Held by whoever uses the slot, from TakeSlot to the end of its Placement:
  // the hold moves with the Placement, which the thread-safety analysis
  // cannot follow, so this stays a plain std::mutex. It guards no member:
  // the descriptors and the stack are its holder's to use.
  std::mutex mu;
  UniqueFd out;
  UniqueFd err;
  void* stack = MAP_FAILED;  // the guard page, then kChildStackBytes
  size_t stack_bytes = 0;    // mapped in all

  ~Slot() {
    if (stack != MAP_FAILED) ::munmap(stack, stack_bytes);
  }
};

ChildDescriptors::Placement::Placement(ChildDescriptors& owner, Slot& slot,
                                       std::unique_lock<std::mutex> hold)
    : hold_(std::move(hold)),
      owner_(&owner),
      slot_(&slot),
      streams_{owner.null_.get(), slot.out.get(), slot.err.get(),
               owner.keep_below_.load(std::memory_order_relaxed)} {}

ChildDescriptors::Placement::Placement(Placement&& other) noexcept
    : hold_(std::move(other.hold_)),
      owner_(std::exchange(other.owner_, nullptr)),
      slot_(other.slot_),
      streams_(other.streams_) {}

ChildDescriptors::Placement::~Placement() {
  if (owner_ == nullptr) return;
  ::dup3(owner_->null_.get(), slot_->out.get(), O_CLOEXEC);
  ::dup3(owner_->null_.get(), slot_->err.get(), O_CLOEXEC);
}

char* ChildDescriptors::Placement::stack_top() const {
  return static_cast<char*>(slot_->stack) + slot_->stack_bytes;
}

ChildDescriptors::~ChildDescriptors() = default;

Error ChildDescriptors::Open(size_t slots) {
  UniqueFd opened(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!opened) return Error("cannot open /dev/null for a child: " + ErrnoText(errno));
  if (opened.get() < kFirstSlot) {
    Result<UniqueFd> moved = NewSlot(opened);
    if (!moved.ok()) return moved.error();
    opened = std::move(moved).value();
  }
  int highest = opened.get();
  const size_t page = PageBytes();
  for (size_t i = 0; i < slots; ++i) {
    auto slot = std::make_unique<Slot>();
    Result<UniqueFd> out = NewSlot(opened);
    if (!out.ok()) return out.error();
    Result<UniqueFd> err = NewSlot(opened);
    if (!err.ok()) return err.error();
    slot->out = std::move(out).value();
    slot->err = std::move(err).value();
    highest = std::max({highest, slot->out.get(), slot->err.get()});
    slot->stack_bytes = page + kChildStackBytes;
    slot->stack = ::mmap(nullptr, slot->stack_bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (slot->stack == MAP_FAILED || ::mprotect(slot->stack, page, PROT_NONE) != 0) {
      return Error("cannot make a stack for a child: " + ErrnoText(errno));
    }
    slots_.push_back(std::move(slot));
  }
  null_ = std::move(opened);
  int inherited = HighestInherited();
  if (inherited >= 0) keep_below_ = std::max(inherited, highest) + 1;
  return Error();
}

std::pair<ChildDescriptors::Slot*, std::unique_lock<std::mutex>> ChildDescriptors::TakeSlot() {
  int cpu = ::sched_getcpu();
  size_t first = cpu >= 0 ? static_cast<size_t>(cpu) % slots_.size() : 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = *slots_[(first + i) % slots_.size()];
    std::unique_lock<std::mutex> hold(slot.mu, std::try_to_lock);
    if (hold.owns_lock()) return {&slot, std::move(hold)};
  }
  Slot& slot = *slots_[first];
  return {&slot, std::unique_lock<std::mutex>(slot.mu)};
}

Result<ChildDescriptors::Placement> ChildDescriptors::Place(int out, int err) {
  auto [slot, hold] = TakeSlot();
  Placement placement(*this, *slot, std::move(hold));
  if (::dup3(out, slot->out.get(), O_CLOEXEC) < 0 || ::dup3(err, slot->err.get(), O_CLOEXEC) < 0) {
    return Error("cannot place the streams of a child: " + ErrnoText(errno));
  }
  return placement;
}

void ChildDescriptors::StopCutting() { keep_below_ = 0; }

Result<ChildDescriptors*> ChildDescriptorsOnDemand::Get() {
  if (ChildDescriptors* ready = made_.load(std::memory_order_acquire)) return ready;
  MutexLock hold(mu_);
  if (ChildDescriptors* ready = made_.load(std::memory_order_relaxed)) return ready;
  std::unique_ptr<ChildDescriptors> fresh(new ChildDescriptors());
  // A slot for each processor this process may run on, and no more slots
  // than tools may run at once: each takes two descriptors.
  size_t slots = std::min({UsableProcessors(), kMostSlots, ToolRunsWithinOpenFileLimit()});
  if (Error e = fresh->Open(slots)) return e;
  owned_ = std::move(fresh);
  made_.store(owned_.get(), std::memory_order_release);
  return owned_.get();
}

}  // namespace tandor
