#ifndef TANDOR_BASE_WRITE_TARGET_H_
#define TANDOR_BASE_WRITE_TARGET_H_

#include <string>

#include "base/result.h"

namespace tandor {

// The name that a write which replaces or creates `path` reaches: `path` with
// each symbolic link on the way (in its folders and at its end) replaced by
// what it points to, resolved as the system does, and "." and ".." taken
// away. It stays relative when `path` is and no link points to a full path,
// so that it follows the working folder wherever that goes. From the first
// name that does not exist on, the rest is kept as written (a dangling link
// gives the name it points to, the file to create).
//
// A link in a sticky folder that all may write is followed only when this
// user or the folder's owner owns it, as the system's protection of such
// links has it: otherwise another user could point the write at any file this
// one may write. Such a link fails with "open <path>: a symbolic link of
// another user in a sticky folder that all may write is not followed"; a
// chain of more than 40 links with "open <path>: too many levels of symbolic
// links".
Result<std::string> WriteTarget(const std::string& path);

}  // namespace tandor

#endif  // TANDOR_BASE_WRITE_TARGET_H_
