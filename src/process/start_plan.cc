#include "process/start_plan.h"

#include <utility>

#include "base/fs.h"
#include "process/runtime.h"
#include "process/slurm_start_plan.h"

namespace tandor {
namespace {

// A tool on this machine: its command as given, its exchange folder in the
// system's temporary folder, bounded by the tool-run slots (TANDOR_JOBS).
class LocalStartPlan : public StartPlan {
 public:
  explicit LocalStartPlan(ToolRunSlots& slots) : slots_(slots) {}
  ToolRunSlots& slots() const override { return slots_; }
  const std::string& exchange_root() const override { return exchange_root_; }
  std::chrono::milliseconds read_back_patience() const override {
    return std::chrono::milliseconds(0);
  }
  std::vector<std::string> CommandLine(std::vector<std::string> tool_command) const override {
    return tool_command;
  }
  OutputSink ErrorSink(OutputSink tool_errors, StartListener on_start) override {
    on_start(ToolStart{"local", std::nullopt});
    return tool_errors;
  }
  Error FinishErrors() override { return Error(); }
  Error Outcome(Error run) const override { return run; }

 private:
  ToolRunSlots& slots_;
  const std::string exchange_root_;
};

// Where a Slurm run's exchange folder is made: the configured folder, else
// ".tandor/exchange" of the working folder, which a cluster's nodes see
// when the working folder is on its shared file system.
std::string SlurmExchangeRoot(const ExecutorSettings& settings, const std::string& working_dir) {
  if (!settings.exchange_dir.empty()) return settings.exchange_dir;
  return JoinPath(JoinPath(working_dir, ".tandor"), "exchange");
}

}  // namespace

std::unique_ptr<StartPlan> PlanToolStart(const std::optional<ToolExecutor>& executor,
                                         const std::string& adapter_name,
                                         const std::string& working_dir, Runtime& runtime) {
  const ExecutorSettings& settings = runtime.executor_settings;
  ToolExecutor chosen = executor.value_or(ToolExecutor{settings.default_type, {}});
  if (chosen.type == ToolExecutor::Type::kLocal) {
    return std::make_unique<LocalStartPlan>(runtime.tool_run_slots);
  }
  return std::make_unique<SlurmStartPlan>(std::move(chosen.slurm), "tandor-" + adapter_name,
                                          SlurmExchangeRoot(settings, working_dir),
                                          runtime.slurm_job_slots);
}

}  // namespace tandor
