#ifndef TANDOR_REPORT_RUN_FACTS_H_
#define TANDOR_REPORT_RUN_FACTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "report/run_record.h"

namespace tandor {

// What the views of a run show beside its events, given by the front end
// once the run is over.
struct RunFacts {
  int exit_code = 0;
  std::string version;
  // The arguments after the program name, the values of sensitive
  // resources replaced by "***".
  std::vector<std::string> command_line;
  std::vector<std::string> stages;
  std::string jobs;  // TANDOR_JOBS as given; empty when not set
  std::string working_dir;  // where the run kept its files
  Micros ended = 0;  // when the run was over
};

// What an exit code of a run means, in a few words.
std::string_view ExitCodeMeaning(int code);

// "2027-01-02 05:15:29.123 UTC".
std::string UtcText(Micros at);

}  // namespace tandor

#endif  // TANDOR_REPORT_RUN_FACTS_H_
