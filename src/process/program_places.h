#ifndef TANDOR_PROCESS_PROGRAM_PLACES_H_
#define TANDOR_PROCESS_PROGRAM_PLACES_H_

#include <string>
#include <vector>

namespace tandor {

// The places a tool's start looks for `program`, in order: itself when it
// names a path, else each directory of PATH as it reads now (an empty entry
// is the working directory, an unset PATH the system's default). Empty for
// an empty name.
std::vector<std::string> ProgramPlaces(const std::string& program);

}  // namespace tandor

#endif  // TANDOR_PROCESS_PROGRAM_PLACES_H_
