#include "base/unused_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tandor {
namespace {

constexpr size_t kDeepBytes = 64 * 1024;

// Fills kDeepBytes of stack below the caller and gives the address of the
// lowest byte it touched (as a number: the frame is gone once it returns).
[[gnu::noinline]] void GoDeep(uintptr_t* lowest) {
  volatile char deep[kDeepBytes];
  for (size_t i = 0; i < kDeepBytes; i += 512) deep[i] = 1;
  *lowest = reinterpret_cast<uintptr_t>(&deep[0]);
}

bool Resident(uintptr_t address) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  unsigned char in_core = 0;
  void* start = reinterpret_cast<void*>(address & ~(page - 1));
  return ::mincore(start, page, &in_core) == 0 && (in_core & 1) != 0;
}

// The pages a thread touched deep down are given back, and the caller's own
// frame keeps its data.
TEST(ReleaseUnusedStackTest, GivesBackThePagesBelowAndKeepsTheCallersData) {
  bool deep_before = false, deep_after = true, kept = false;
  std::thread([&] {
    char mine[256];
    std::memset(mine, 'x', sizeof mine);
    uintptr_t deep = 0;
    GoDeep(&deep);
    deep_before = Resident(deep);
    ReleaseUnusedStack();
    deep_after = Resident(deep);
    kept = std::vector<char>(mine, mine + sizeof mine) == std::vector<char>(sizeof mine, 'x');
  }).join();
  EXPECT_TRUE(deep_before);
  EXPECT_FALSE(deep_after);
  EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace tandor
