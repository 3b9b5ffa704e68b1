/*
 * Cuts path patterns into segments, then either compares them with a path as plain text or walks
 * the file system for the files they match. The walk carries a folder relative to the root and an
 * index into the segments: From uses up one segment per step, while AnyDepth keeps its index as it
 * goes down. Both append to one vector shared by all patterns, which is sorted and rid of
 * duplicates at the end. The first folder that cannot be read ends the whole expansion.
 */
#include "cache/path_patterns.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/fs.h"

namespace tandor {
namespace {

constexpr std::string_view kAnyDepth = "**";

// The segments of `pattern`, without empty and "." ones.
std::vector<std::string> Segments(std::string_view pattern) {
  std::vector<std::string> segments;
  size_t start = 0;
  // The bound includes the size itself, so an empty pattern or a trailing "/" gives one last empty
  // segment, which is dropped below. "./dist//x.tgz" gives "dist" and "x.tgz".
  while (start <= pattern.size()) {
    size_t end = pattern.find('/', start);
    if (end == std::string_view::npos) end = pattern.size();
    std::string_view segment = pattern.substr(start, end - start);
    if (!segment.empty() && segment != ".") segments.emplace_back(segment);
    start = end + 1;
  }
  return segments;
}

bool HasWildcard(std::string_view segment) {
  return segment.find_first_of("*?") != std::string_view::npos;
}

enum class EntryKind { kNone, kFile, kFolder };

struct Entry {
  std::string name;
  EntryKind kind = EntryKind::kNone;
  bool is_link = false;
};

// What `path` is, following links: only regular files and folders count.
EntryKind KindOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return EntryKind::kNone;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  return EntryKind::kNone;
}

// Takes in the whole listing and closes the folder before returning, so a deep walk does not hold
// one open folder per level.
Result<std::vector<Entry>> ReadFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Error("open " + path + ": " + ErrnoText(errno));
  std::vector<Entry> entries;
  while (const dirent* item = ::readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{std::string(name)};
    // The type in the listing spares a stat call for plain files and folders.
    switch (item->d_type) {
      case DT_REG:
        entry.kind = EntryKind::kFile;
        break;
      case DT_DIR:
        entry.kind = EntryKind::kFolder;
        break;
      case DT_LNK:
      case DT_UNKNOWN:
        entry.is_link = item->d_type == DT_LNK;
        entry.kind = KindOf(JoinPath(path, name));
        break;
      // Other kinds, such as pipes and sockets, keep kNone: they are listed, but the walk neither
      // collects nor enters them.
      default:
        break;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

// One pattern's walk: collects matches into `found`.
class Walk {
 public:
  Walk(const std::string& root, const std::vector<std::string>& skipped,
       std::vector<std::string>& found)
      : root_(root), skipped_(skipped), found_(found) {}

  // Matches segments[at..] below the folder `rel`, where "" is the root. Only the last segment may
  // collect a file, and only earlier ones may enter a folder.
  Error From(const std::string& rel, const std::vector<std::string>& segments, size_t at) {
    // Reached only by a pattern without segments, which so matches nothing.
    if (at == segments.size()) return Error();
    const std::string& segment = segments[at];
    bool last = at + 1 == segments.size();
    // Tested before HasWildcard, which would also accept "**". A segment such as "a**" is not
    // equal to it and is matched as an ordinary name pattern.
    if (segment == kAnyDepth) return AnyDepth(rel, segments, at);
    // A literal name is looked up directly, without listing its folder. If it does not exist, the
    // pattern just finds nothing and there is no error.
    if (!HasWildcard(segment)) {
      std::string path = Join(rel, segment);
      EntryKind kind = KindOf(JoinPath(root_, path));
      if (last && kind == EntryKind::kFile) found_.push_back(path);
      if (!last && kind == EntryKind::kFolder && !Skipped(path)) return From(path, segments, at + 1);
      return Error();
    }
    Result<std::vector<Entry>> entries = ReadFolder(JoinPath(root_, rel.empty() ? "." : rel));
    if (!entries.ok()) return entries.error();
    for (const Entry& entry : entries.value()) {
      if (!MatchSegment(segment, entry.name)) continue;
      std::string path = Join(rel, entry.name);
      if (last && entry.kind == EntryKind::kFile) found_.push_back(path);
      // Links to folders are entered here, unlike in AnyDepth: each step uses up a segment, so the
      // pattern's length bounds the depth.
      if (!last && entry.kind == EntryKind::kFolder && !Skipped(path)) {
        if (Error e = From(path, segments, at + 1)) return e;
      }
    }
    return Error();
  }

 private:
  // "**" at `at`: the rest of the pattern from this folder, then from every
  // folder below it.
  Error AnyDepth(const std::string& rel, const std::vector<std::string>& segments, size_t at) {
    bool last = at + 1 == segments.size();
    if (!last) {
      if (Error e = From(rel, segments, at + 1)) return e;
    }
    Result<std::vector<Entry>> entries = ReadFolder(JoinPath(root_, rel.empty() ? "." : rel));
    if (!entries.ok()) return entries.error();
    for (const Entry& entry : entries.value()) {
      std::string path = Join(rel, entry.name);
      if (last && entry.kind == EntryKind::kFile) found_.push_back(path);
      if (entry.kind == EntryKind::kFolder && !entry.is_link && !Skipped(path)) {
        // Passes the same `at`, so "**" stays in force one folder further down, and that call
        // tries the rest of the pattern there.
        if (Error e = AnyDepth(path, segments, at)) return e;
      }
    }
    return Error();
  }

  static std::string Join(const std::string& rel, std::string_view name) {
    return rel.empty() ? std::string(name) : rel + "/" + std::string(name);
  }

  bool Skipped(const std::string& path) const {
    // Compares the whole relative path as text, so a skipped folder must be spelled as Join builds
    // it, without "./" or a trailing "/".
    return std::find(skipped_.begin(), skipped_.end(), path) != skipped_.end();
  }

  // The walk owns none of these; all three must outlive it.
  const std::string& root_;
  const std::vector<std::string>& skipped_;
  std::vector<std::string>& found_;
};

}  // namespace

Error CheckPathPattern(std::string_view pattern) {
  if (pattern.empty()) return Error("a pattern is empty");
  if (pattern.front() == '/') return Error("pattern \"" + std::string(pattern) + "\" is absolute");
  for (size_t start = 0; start <= pattern.size();) {
    size_t end = pattern.find('/', start);
    if (end == std::string_view::npos) end = pattern.size();
    // Only a whole segment counts, so "a..b/c" and "..a" pass.
    if (pattern.substr(start, end - start) == "..") {
      return Error("pattern \"" + std::string(pattern) + "\" climbs out of the working folder");
    }
    start = end + 1;
  }
  // Catches patterns such as "." and "./", whose segments are all dropped.
  if (Segments(pattern).empty()) {
    return Error("pattern \"" + std::string(pattern) + "\" names no file");
  }
  return Error();
}

bool MatchSegment(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtrack point, the last "*" seen.
  size_t p = 0, n = 0, star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and retries what follows it. For "a*b*c" and
      // "aXbYbZc", the second "*" grows over "Y", "b" and "Z" until "c" fits. Earlier stars need
      // no retry, as the later one can take up whatever they would have.
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchPathPattern(std::string_view pattern, std::string_view path) {
  std::vector<std::string> pat = Segments(pattern);
  std::vector<std::string> segs = Segments(path);
  // match[i][j]: pat[i..] matches segs[j..].
  std::vector<std::vector<char>> match(pat.size() + 1, std::vector<char>(segs.size() + 1, 0));
  match[pat.size()][segs.size()] = 1;
  // Filled from the ends backwards, because each cell reads only row i + 1 or the cell to its
  // right. The last column stands for a used-up path, where only "**" can still match.
  for (size_t i = pat.size(); i-- > 0;) {
    for (size_t j = segs.size() + 1; j-- > 0;) {
      if (pat[i] == kAnyDepth) {
        match[i][j] = match[i + 1][j] || (j < segs.size() && match[i][j + 1]);
      } else {
        match[i][j] = j < segs.size() && MatchSegment(pat[i], segs[j]) && match[i + 1][j + 1];
      }
    }
  }
  return match[0][0] != 0;
}

Result<std::vector<std::string>> ExpandPathPatterns(const std::string& root,
                                                    const std::vector<std::string>& patterns,
                                                    const std::vector<std::string>& skipped) {
  std::vector<std::string> found;
  Walk walk(root, skipped, found);
  for (const std::string& pattern : patterns) {
    if (Error e = walk.From("", Segments(pattern), 0)) return e;
  }
  // Sorting must come first, as unique drops only neighbouring duplicates. A file can be found
  // twice, by two patterns or by one that holds several "**".
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace tandor
