#ifndef TANDOR_PROCESS_RUNTIME_H_
#define TANDOR_PROCESS_RUNTIME_H_

#include <atomic>

#include "base/processors.h"
#include "base/temporary_paths.h"
#include "cache/tool_cache.h"
#include "process/child_descriptors.h"
#include "process/command_loop.h"
#include "process/interruption.h"
#include "process/open_file_limit.h"
#include "process/process_groups.h"
#include "process/start_plan.h"
#include "process/tool_run_slots.h"
#include "process/tool_starts.h"

namespace tandor {

// What the threads of one run share beyond the manager, one of each: its
// temporary paths, the process groups of the commands it starts and the run's
// interruption over them, the loop that follows every running command, the
// descriptors each command's child starts on, the slots that bound how many
// tools run at once, the tool runs on their way to a start, the executor
// settings and the cache of the tools' results. `main` makes one and hands it
// down by reference: through ManagerOptions to the manager, the executor and
// every adapter's State, and to each ProcessCommand. A test makes its own.
//
// Made once the open-file limit is what the run keeps (the tool-run slots
// are sized to it). Lifetime: it must outlive every thread that uses it. The
// program's one is never destroyed (main ends the process with it alive),
// because the signal watcher, the command loop and adapter tasks may still
// run while the process exits; a test destroys its own only once everything
// it started has ended, which ends the command loop's thread.
struct Runtime {
  // The run's temporary files and folders, which even an immediate exit
  // removes.
  TemporaryPaths temporary_paths;
  ProcessGroups groups;
  Interruption interruption{groups, temporary_paths};
  CommandLoop command_loop;
  ChildDescriptorsOnDemand child_descriptors;
  // As many as ToolRunsWithinOpenFileLimit; fewer with TANDOR_JOBS.
  ToolRunSlots tool_run_slots{ToolRunsWithinOpenFileLimit()};
  // A slot per Slurm job from its submission to its end, apart from the
  // tool-run slots: kDefaultSlurmJobs until TANDOR_SLURM_JOBS, never more
  // than the open-file limit allows.
  ToolRunSlots slurm_job_slots{ToolRunsWithinOpenFileLimit(), kDefaultSlurmJobs};
  // The tool runs between their slot and their program's start, which the
  // stage executor waits for before it starts more adapter tasks.
  ToolStarts tool_starts{ToolStartsBound(UsableProcessors())};
  // Set during start-up (TANDOR_EXECUTOR, TANDOR_EXCHANGE_DIR), only read
  // once tools run.
  ExecutorSettings executor_settings;
  // The reusable results of the run's tools, set up when the adapters start.
  ToolCache tool_cache{temporary_paths};
  // While the run starts up, a stop signal ends the process at once
  // (SetStartingUp in src/frontend/signal_watcher.h).
  std::atomic<bool> starting_up{false};
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_RUNTIME_H_
