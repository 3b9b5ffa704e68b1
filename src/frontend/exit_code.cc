#include "frontend/exit_code.h"

#include <utility>

namespace tandor {

int ExitCodeFor(const RunOutcome& outcome) {
  // In order of precedence: the first fact that holds gives the code.
  const std::pair<bool, int> precedence[] = {
      {outcome.break_requested, 8},
      {outcome.ended_early != 0, outcome.ended_early},
      {outcome.adapter_failed, 2},
      {outcome.files_not_written, 3},
      {outcome.adapter_file_undecodable, 1},
      {outcome.stopped, 2},
      {outcome.log_lost, 1},
  };
  for (const auto& [holds, code] : precedence) {
    if (holds) return code;
  }
  return 0;
}

}  // namespace tandor
