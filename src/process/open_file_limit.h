#ifndef TANDOR_PROCESS_OPEN_FILE_LIMIT_H_
#define TANDOR_PROCESS_OPEN_FILE_LIMIT_H_

#include <sys/resource.h>

#include <cstddef>
#include <optional>

namespace tandor {

// Raises the soft limit of open files to the hard limit, so that many tools
// can run at once, and remembers the limit the process was started with,
// which every tool gets back (a program that uses select() breaks above
// 1024 descriptors). Call once at start, before any other thread exists.
void RaiseOpenFileLimit();

// Grows the table of descriptors to the soft limit of open files (at most
// kLargestDescriptorTable entries) in one step. Call once at start, after
// RaiseOpenFileLimit and before any other thread exists: while threads share
// the table, each growth (the kernel doubles it as descriptors are opened)
// waits until every thread has left the old table, and every thread that
// opens a file, pipe or pidfd meanwhile waits with it, milliseconds each time
// with many tools starting. With one thread a growth costs microseconds.
// Best effort: without a free descriptor the table is left as it is.
void GrowDescriptorTable();

// The largest table GrowDescriptorTable makes: room for thousands of tools
// running at once, and a table of 512 KiB of the kernel's memory.
inline constexpr int kLargestDescriptorTable = 65536;

// The limit of open files the process was started with, when
// RaiseOpenFileLimit changed it.
std::optional<rlimit> ToolOpenFileLimit();

// How many tools may run at once so that the descriptors of their runs fit
// into the soft limit of open files beside those the rest of the process
// needs; at least one.
size_t ToolRunsWithinOpenFileLimit();

}  // namespace tandor

#endif  // TANDOR_PROCESS_OPEN_FILE_LIMIT_H_
