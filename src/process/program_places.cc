/*
 * Splits PATH at its colons to list the candidate paths for a program, in search order.
 */
#include "process/program_places.h"

#include <cstdlib>

#include "base/fs.h"

namespace tandor {

std::vector<std::string> ProgramPlaces(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  if (program.empty()) return {};
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> places;
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    // The last entry has no colon after it, so npos as the length takes the rest: "/bin::/x" gives
    // "/bin", "" and "/x".
    std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
    places.push_back(JoinPath(dir.empty() ? "." : dir, program));
    if (colon == std::string::npos) return places;
    start = colon + 1;
  }
}

}  // namespace tandor
