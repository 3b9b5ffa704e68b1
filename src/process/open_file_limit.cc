#include "process/open_file_limit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace tandor {
namespace {

// Descriptors that one tool run holds at most: two log files, both ends of
// two pipes and their copies on a start slot while the tool starts; later a
// process handle, the exchange file when it is read back and its folder
// while it is removed.
constexpr rlim_t kDescriptorsPerToolRun = 8;
// Descriptors kept for the rest of the process: the standard streams, the
// log file, the files read at start and at the end.
constexpr rlim_t kDescriptorsOutsideToolRuns = 32;

// Written once by RaiseOpenFileLimit before any other thread starts.
std::optional<rlimit> original_limit;

}  // namespace

void RaiseOpenFileLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) original_limit = limit;
}

void GrowDescriptorTable() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t entries = std::min<rlim_t>(limit.rlim_cur, kLargestDescriptorTable);
  if (entries == 0) return;
  // A copy at the highest number makes the kernel size the table for it.
  int highest = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(entries - 1));
  if (highest >= 0) ::close(highest);
}

std::optional<rlimit> ToolOpenFileLimit() { return original_limit; }

size_t ToolRunsWithinOpenFileLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  if (limit.rlim_cur <= kDescriptorsOutsideToolRuns + kDescriptorsPerToolRun) return 1;
  return static_cast<size_t>((limit.rlim_cur - kDescriptorsOutsideToolRuns) /
                             kDescriptorsPerToolRun);
}

}  // namespace tandor
