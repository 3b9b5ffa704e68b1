/*
 * Wraps a tool's command in srun and sorts a failed run into Slurm's failures and the tool's own.
 * CommandLine builds the arguments. ErrorSink sets up the reader of srun's messages, whose
 * findings Outcome turns into the final error, so the calls go ErrorSink, FinishErrors after the
 * stream's last byte, then Outcome.
 */
#include "process/slurm_start_plan.h"

#include <utility>

namespace tandor {
namespace {

// What srun says when it cannot talk to the cluster's controller, and when
// the controller refused the job.
constexpr std::string_view kControllerUnreachable = "Unable to contact slurm controller";
constexpr std::string_view kRefused = "Unable to allocate resources";

std::string JoinReasons(const std::vector<std::string>& reasons) {
  std::string text;
  for (const std::string& reason : reasons) {
    if (!text.empty()) text += "; ";
    text += reason;
  }
  return text;
}

}  // namespace

SlurmStartPlan::SlurmStartPlan(SlurmRequests requests, std::string job_name,
                               std::string exchange_root, ToolRunSlots& slots)
    : requests_(std::move(requests)),
      job_name_(std::move(job_name)),
      exchange_root_(std::move(exchange_root)),
      slots_(slots) {}

std::vector<std::string> SlurmStartPlan::CommandLine(std::vector<std::string> tool_command) const {
  std::vector<std::string> line = {"srun", "--verbose", "--job-name=" + job_name_};
  if (requests_.cpus) line.push_back("--cpus-per-task=" + std::to_string(*requests_.cpus));
  if (!requests_.memory.empty()) line.push_back("--mem=" + requests_.memory);
  if (!requests_.time.empty()) line.push_back("--time=" + requests_.time);
  if (!requests_.partition.empty()) line.push_back("--partition=" + requests_.partition);
  line.insert(line.end(), requests_.args.begin(), requests_.args.end());
  // The tool comes last because srun takes the first word that is not an option as the program and
  // leaves the words after it to that program.
  line.insert(line.end(), std::make_move_iterator(tool_command.begin()),
              std::make_move_iterator(tool_command.end()));
  return line;
}

OutputSink SlurmStartPlan::ErrorSink(OutputSink tool_errors, StartListener on_start) {
  messages_.emplace(std::move(tool_errors),
                    [on_start = std::move(on_start)](const SlurmAllocation& allocation) {
                      on_start(ToolStart{"slurm", allocation});
                    });
  // The sink points into this plan, which must stay alive and in place while the sink is used.
  return [this](std::string_view data) { return messages_->Add(data); };
}

// An unfinished last message of srun becomes a reason only here. Without a call of ErrorSink there
// is nothing to finish.
Error SlurmStartPlan::FinishErrors() { return messages_ ? messages_->Finish() : Error(); }

Error SlurmStartPlan::Outcome(Error run) const {
  if (!run) return run;
  if (run.Is(ErrorKind::kNotStarted)) return run.Wrap("Slurm: srun cannot be started");
  // After the grant the failure is the tool's; without reasons, as after a timeout in the queue,
  // there is nothing to quote.
  if (!messages_ || messages_->allocated() || messages_->errors().empty()) return run;
  std::string reasons = JoinReasons(messages_->errors());
  // Looked for before the refusal because one message can hold both texts: "Unable to allocate
  // resources: Unable to contact slurm controller" would otherwise count as refused.
  if (reasons.find(kControllerUnreachable) != std::string::npos) {
    return Error("Slurm: the controller cannot be reached: " + reasons);
  }
  if (reasons.find(kRefused) != std::string::npos) return Error("Slurm refused the job: " + reasons);
  return Error("Slurm: srun failed before the job started: " + reasons);
}

}  // namespace tandor
