#ifndef TANDOR_CACHE_PATH_PATTERNS_H_
#define TANDOR_CACHE_PATH_PATTERNS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tandor {

// Patterns of files relative to a root folder, segment by segment ("/"
// separates): "*" stands for any run of characters within a segment, "?" for
// one character, and a whole segment "**" for any number of folders, none
// included. Names are compared byte for byte (file systems tell case apart),
// and a wildcard matches names that begin with "." too.

// Why `pattern` cannot be used: empty, absolute, or with a ".." segment
// (it would reach out of the root). No error for a usable pattern.
Error CheckPathPattern(std::string_view pattern);

// Whether the name `name` matches the one-segment pattern `pattern`.
bool MatchSegment(std::string_view pattern, std::string_view name);

// Whether the relative path `path` matches `pattern` (both "/"-separated).
bool MatchPathPattern(std::string_view pattern, std::string_view path);

// The regular files below `root` that any of `patterns` matches (a link
// counts as what it points to), as paths relative to `root`, sorted byte-wise
// and each once. "**" does not descend through links to folders, so a link
// that points up cannot make the walk endless. The folders `skipped` (paths
// relative to `root`) are never entered. A pattern that matches nothing adds
// nothing. Errors: a folder on the way that cannot be read.
Result<std::vector<std::string>> ExpandPathPatterns(const std::string& root,
                                                    const std::vector<std::string>& patterns,
                                                    const std::vector<std::string>& skipped);

}  // namespace tandor

#endif  // TANDOR_CACHE_PATH_PATTERNS_H_
