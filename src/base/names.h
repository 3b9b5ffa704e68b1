#ifndef TANDOR_BASE_NAMES_H_
#define TANDOR_BASE_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace tandor {

// Name and pattern matching shared by the store, the manager, the stage
// executor and the console listener. None of these functions keeps state; all
// scan from the first element and stop at the first hit, and an empty container
// never matches.

// Exact, case-sensitive membership: true when one element equals `target`.
bool Contains(const std::vector<std::string>& container, std::string_view target);

// True when one element equals `target` ignoring letter case (Unicode simple
// case folding); no other normalisation, so "_" and "." stay different.
bool ContainsInStringSlice(const std::vector<std::string>& container,
                           std::string_view target);

// True when the two names or patterns match segment by segment. Both sides are
// compared the way the store keys resources: letter case is ignored and "_"
// counts as "." (so a consumer that declares "my_tool.url" matches the
// resource "my.tool.url"). Segments are split at every delimiter and empty
// segments count ("a..b" has three; "" is one empty segment). The names must
// have the same number of segments, and each position must be equal or "*" on
// either side: "*" stands for exactly one whole segment, never for none or
// several, and "proj*" is compared literally. The relation is symmetric.
bool MatchesPattern(std::string_view a, std::string_view b);

// True when MatchesPattern(element, target) holds for one element.
bool MatchesPatternInList(const std::vector<std::string>& container,
                          std::string_view target);

// The pieces of `name` between its dots; empty pieces count ("a..b" has three,
// "" has one). The views point into `name`.
std::vector<std::string_view> Segments(std::string_view name);

// `text` with every letter lowered by the Unicode lower-case mapping (ASCII
// letters always; other letters through the C.UTF-8 character tables). Bytes
// that are not valid UTF-8 are kept as they are.
std::string ToLowerText(std::string_view text);

// The key under which names are stored and compared: every "_" replaced by "."
// and every letter lowered. "Project_Name", "PROJECT.name" and "project.name"
// are one resource.
std::string FoldName(std::string_view name);

// True when the two texts are equal ignoring letter case (compared by their
// lower-case forms).
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace tandor

#endif  // TANDOR_BASE_NAMES_H_
