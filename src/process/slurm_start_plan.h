#ifndef TANDOR_PROCESS_SLURM_START_PLAN_H_
#define TANDOR_PROCESS_SLURM_START_PLAN_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "process/srun_messages.h"
#include "process/start_plan.h"
#include "process/tool_executor.h"

namespace tandor {

// A tool run as a job of a Slurm cluster: the tool is started through srun
// (no shell between), which submits the job, waits while it is queued,
// relays the tool's output streams live and ends with the tool's exit
// status. The exchange folder is made where the cluster's nodes see it, and
// its data file may take a moment to show there after the tool ended.
class SlurmStartPlan : public StartPlan {
 public:
  // How long the data file of a finished job is read again: a shared file
  // system may show the tool's writes on this machine a little later.
  static constexpr std::chrono::milliseconds kReadBackPatience{5000};

  // `exchange_root`: a full path. `slots`: the run's Slurm job slots.
  SlurmStartPlan(SlurmRequests requests, std::string job_name, std::string exchange_root,
                 ToolRunSlots& slots);

  ToolRunSlots& slots() const override { return slots_; }
  const std::string& exchange_root() const override { return exchange_root_; }
  std::chrono::milliseconds read_back_patience() const override { return kReadBackPatience; }

  // srun --verbose --job-name=<job name>, an option for each request
  // (--cpus-per-task, --mem, --time, --partition), the requests' args as
  // given, then the tool's command. --verbose makes srun report the job's
  // id and the grant of its resources, which ErrorSink reads.
  std::vector<std::string> CommandLine(std::vector<std::string> tool_command) const override;
  // Keeps srun's own messages out of the tool's error output (SrunMessages).
  OutputSink ErrorSink(OutputSink tool_errors, StartListener on_start) override;
  Error FinishErrors() override;
  // A run whose job never got its resources fails with a text that says
  // Slurm and quotes srun's reason:
  //   "Slurm: srun cannot be started: <start error>" (srun missing from PATH);
  //   "Slurm: the controller cannot be reached: <srun's errors>";
  //   "Slurm refused the job: <srun's errors>" (the controller's refusal);
  //   "Slurm: srun failed before the job started: <srun's errors>" (anything
  //   else srun reported, such as a configuration it cannot find);
  // srun's errors joined by "; ".
  // Any other run's error is the tool's, unchanged: srun ends with the tool's
  // exit status.
  Error Outcome(Error run) const override;

 private:
  SlurmRequests requests_;
  std::string job_name_;
  std::string exchange_root_;
  ToolRunSlots& slots_;
  std::optional<SrunMessages> messages_;
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_SLURM_START_PLAN_H_
