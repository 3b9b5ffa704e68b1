#ifndef TANDOR_FRONTEND_RUN_SETTINGS_H_
#define TANDOR_FRONTEND_RUN_SETTINGS_H_

#include <string>
#include <vector>

#include "cache/tool_cache.h"
#include "report/run_views.h"

namespace tandor {

// The default files of a run.
inline constexpr char kDefaultStateFile[] = "tandor_state.json";
inline constexpr char kDefaultLogFile[] = "tandor.log";

// What the start-up decides for the rest of the run: the defaults, changed
// by the options and the TANDOR_ variables in their order, then only read.
struct RunSettings {
  // Where the state file is written (--out).
  std::string state_file = kDefaultStateFile;
  // Where the log file is written (--log).
  std::string log_file = kDefaultLogFile;
  // The lower-cased names given with --stage, in order.
  std::vector<std::string> stages;
  // The files of --report, --trace and --graph: written at the end of every
  // run that gets past start-up, whatever its exit code.
  ViewFiles view_files;
  // TANDOR_JOBS as given, once applied.
  std::string jobs;
  // Where the run keeps its tools' results (--no-cache, TANDOR_CACHE,
  // TANDOR_CACHE_SIZE); the process's cache is set to it when the adapters
  // start.
  CacheSettings cache;
  // An adapter file could not be decoded whole: the run goes on with the
  // records that were read, and its code 0 becomes 1.
  bool adapter_file_undecodable = false;
};

}  // namespace tandor

#endif  // TANDOR_FRONTEND_RUN_SETTINGS_H_
