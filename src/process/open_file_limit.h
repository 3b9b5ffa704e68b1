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

// The limit of open files the process was started with, when
// RaiseOpenFileLimit changed it.
std::optional<rlimit> ToolOpenFileLimit();

// How many tools may run at once so that the descriptors of their runs fit
// into the soft limit of open files beside those the rest of the process
// needs; at least one.
size_t ToolRunsWithinOpenFileLimit();

}  // namespace tandor

#endif  // TANDOR_PROCESS_OPEN_FILE_LIMIT_H_
