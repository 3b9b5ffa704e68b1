#ifndef TANDOR_PROCESS_SRUN_MESSAGES_H_
#define TANDOR_PROCESS_SRUN_MESSAGES_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "process/process.h"

namespace tandor {

// A Slurm job that has been granted its resources.
struct SlurmAllocation {
  std::string job_id;
  std::string nodes;  // as srun names them, e.g. "vm" or "node[1-2]"
  // From srun's first message (its start) to the grant.
  std::chrono::steady_clock::duration queue_wait{};
};

// Reads the error stream of `srun --verbose`, on which srun relays the
// tool's standard error together with its own messages. srun relays the
// tool's output line by line and writes each of its own messages as a whole
// line that begins with "srun: ", so the two never mix within a line. The
// tool's lines go on to `tool_errors` unchanged and as they come (only the
// first bytes of a line are held until they tell whose line it is); srun's
// lines are kept out of it and read: the grant of the job's resources, and
// the errors srun reported before it. Not thread-safe: one stream, one
// thread.
class SrunMessages {
 public:
  using AllocationListener = std::function<void(const SlurmAllocation&)>;

  // `on_allocation` is called once, when srun reports the grant.
  SrunMessages(OutputSink tool_errors, AllocationListener on_allocation);

  // Takes the next bytes of the stream. Errors: the first of `tool_errors`.
  Error Add(std::string_view data);
  // The stream has ended: passes on or reads what is held of a last,
  // unfinished line.
  Error Finish();

  // Whether the job was granted its resources.
  bool allocated() const { return allocated_; }
  // The texts of srun's "error:" and "fatal:" messages before the grant, in
  // order, without srun's prefix: why a job was never started.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  enum class LineState { kStart, kTool, kSrun };

  Error PassHeld();
  void ReadMessage(std::string_view message);
  void ReadAllocation(std::string_view rest);

  OutputSink tool_errors_;
  AllocationListener on_allocation_;
  LineState state_ = LineState::kStart;
  std::string held_;     // the start of a line that may still be srun's
  std::string message_;  // srun's line so far, without the prefix
  bool heard_ = false;  // srun's first message has come
  bool allocated_ = false;
  std::chrono::steady_clock::time_point first_message_;
  std::vector<std::string> errors_;
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_SRUN_MESSAGES_H_
