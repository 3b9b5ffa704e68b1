#ifndef TANDOR_PROCESS_START_PLAN_H_
#define TANDOR_PROCESS_START_PLAN_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "process/process.h"
#include "process/srun_messages.h"
#include "process/tool_executor.h"
#include "process/tool_run_slots.h"

namespace tandor {

// Where a tool started: its executor ("local", "slurm") and, for a Slurm
// job, the grant of its resources.
struct ToolStart {
  std::string executor;
  std::optional<SlurmAllocation> job;
};
using StartListener = std::function<void(const ToolStart&)>;

// How one run of a tool is started, as its executor decides: which slots
// bound it, where its private exchange folder is made, the command line that
// starts it, how the started program's error stream and result are read, and
// how long its data file may take to appear. The rest of a tool run is the
// same for every executor.
//
// Every executor's program is stopped the same way, by the process layer:
// SIGTERM to its process group at an interruption or at its time limit,
// SIGKILL after the grace. For srun, SIGTERM is the signal that makes Slurm
// cancel the job (SIGINT only makes srun print the job's state).
class StartPlan {
 public:
  virtual ~StartPlan() = default;

  // Bounds how many runs of this executor go at once.
  virtual ToolRunSlots& slots() const = 0;
  // The folder in which the run's exchange folder is made; empty: the
  // system's temporary folder.
  virtual const std::string& exchange_root() const = 0;
  // How long a data file that is missing or not yet whole after the tool
  // ended is read again before that is an error.
  virtual std::chrono::milliseconds read_back_patience() const = 0;

  // The command line that runs `tool_command` (program first).
  virtual std::vector<std::string> CommandLine(std::vector<std::string> tool_command) const = 0;
  // The sink of the started program's error stream, which passes the tool's
  // own error output on to `tool_errors`. Call once, right before the start;
  // the sink refers to the plan. `on_start` is called once the tool has
  // started: right away for a local tool, and for a Slurm job when srun
  // reports the grant of its resources (from the thread that feeds the sink);
  // never for a job that was not granted.
  virtual OutputSink ErrorSink(OutputSink tool_errors, StartListener on_start) = 0;
  // The error stream has ended: passes on what the sink still holds.
  virtual Error FinishErrors() = 0;
  // The run's error as the tool's adapter reports it, given the program's.
  virtual Error Outcome(Error run) const = 0;
};

// The run's executor settings, from its environment. Set during start-up,
// before any tool runs; only read afterwards.
struct ExecutorSettings {
  // The executor of adapters that name none (TANDOR_EXECUTOR).
  ToolExecutor::Type default_type = ToolExecutor::Type::kLocal;
  // Where the exchange folders of Slurm runs are made (TANDOR_EXCHANGE_DIR),
  // a full path; empty: ".tandor/exchange" of the working folder.
  std::string exchange_dir;
};

struct Runtime;

// The plan for a run of the tool of adapter `adapter_name` with `executor`
// (none: the default of the runtime's executor settings), the run's working
// folder being `working_dir`, taking its slot from the runtime's tool-run or
// Slurm job slots.
std::unique_ptr<StartPlan> PlanToolStart(const std::optional<ToolExecutor>& executor,
                                         const std::string& adapter_name,
                                         const std::string& working_dir, Runtime& runtime);

}  // namespace tandor

#endif  // TANDOR_PROCESS_START_PLAN_H_
