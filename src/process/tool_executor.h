#ifndef TANDOR_PROCESS_TOOL_EXECUTOR_H_
#define TANDOR_PROCESS_TOOL_EXECUTOR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandor {

// What a tool run asks of Slurm. Each request that is given becomes an
// option of srun; none is checked against the cluster here (Slurm refuses
// what it cannot grant when the job is submitted).
struct SlurmRequests {
  std::optional<int64_t> cpus;    // --cpus-per-task
  std::string memory;             // --mem, e.g. "8G"; empty: not requested
  std::string time;               // --time, e.g. "00:30:00"; empty: not requested
  std::string partition;          // --partition; empty: the cluster's default
  std::vector<std::string> args;  // further srun options, appended as given
};

// Where a tool's process runs: on this machine, or as a job of a Slurm
// cluster started through srun.
struct ToolExecutor {
  enum class Type { kLocal, kSlurm };
  Type type = Type::kLocal;
  SlurmRequests slurm;  // only for kSlurm
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_TOOL_EXECUTOR_H_
