#ifndef TANDOR_FRONTEND_STARTUP_STEPS_H_
#define TANDOR_FRONTEND_STARTUP_STEPS_H_

#include "frontend/cli_option.h"
#include "frontend/command_line.h"
#include "frontend/run_settings.h"

namespace tandor {

// Runs the start-up steps that `line` asks for, in this order: a shortcut
// alone (its code ends the start-up, nothing else runs); else the error of an
// option short of arguments (9); else the options of pass 0 and pass 1, the
// extensions (LoadExtensions; 9), the TANDOR_ variables (a resource is set at
// once, a refused one only logged; TANDOR_ADAPTERS and the settings
// TANDOR_JOBS, TANDOR_SLURM_JOBS, TANDOR_EXECUTOR, TANDOR_EXCHANGE_DIR,
// TANDOR_CACHE, TANDOR_CACHE_SIZE wait), the options of pass 2, those waiting
// variables in the environment's order, and last the KEY=VALUE arguments
// (9 for a word without "=", a key or value that fails validateKey or
// validateValue, or a value the manager refuses). The first step that
// returns a code ends the start-up with it; nothing done before is undone.
// What the steps decide for the run goes to `settings`.
ExitCode RunStartupSteps(const StartupContext& run, RunSettings& settings, const CommandLine& line);

// Whether the run that `line` asks for may use cached results: it is a run
// (no shortcut, no error) and neither --no-cache nor TANDOR_CACHE=off turns
// the cache off. Read before the start-up steps run, so that the cache's
// preparations may begin meanwhile.
bool MayUseCache(const CommandLine& line);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_STARTUP_STEPS_H_
