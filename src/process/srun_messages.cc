/*
 * Splits the error stream of srun into the tool's lines, which go on to the sink, and srun's own,
 * which are read for the grant and the errors before it. Add runs a small state machine over
 * pieces of any size: at a line's start it compares bytes with the prefix, then stays in the
 * tool's or srun's state until the line end. The state lives in members, so a line may be spread
 * over many calls, and Finish settles what the last one left open.
 */
#include "process/srun_messages.h"

#include <algorithm>
#include <utility>

namespace tandor {
namespace {

constexpr std::string_view kPrefix = "srun: ";
// srun's messages are short; a longer one is cut, so that a stream that
// claims to be srun's cannot make memory grow.
constexpr size_t kMaxMessageBytes = 64 * 1024;

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

SrunMessages::SrunMessages(OutputSink tool_errors, AllocationListener on_allocation)
    : tool_errors_(std::move(tool_errors)), on_allocation_(std::move(on_allocation)) {}

Error SrunMessages::PassHeld() {
  std::string held = std::move(held_);
  // A moved-from string has no promised content, so it is cleared. This happens before the sink is
  // called, so a failing sink does not get the same bytes again.
  held_.clear();
  return held.empty() ? Error() : tool_errors_(held);
}

Error SrunMessages::Add(std::string_view data) {
  while (!data.empty()) {
    if (state_ == LineState::kStart) {
      // Hold the line's first bytes while they may still begin srun's prefix.
      while (!data.empty() && held_.size() < kPrefix.size() &&
             data.front() == kPrefix[held_.size()]) {
        held_ += data.front();
        data.remove_prefix(1);
      }
      // Three outcomes: the full prefix is dropped; a differing byte gives the held bytes to the
      // tool, as "srun:" before the "x" of "srun:x"; and if the data ran out first, they stay held
      // for the next call.
      if (held_.size() == kPrefix.size()) {
        held_.clear();
        state_ = LineState::kSrun;
      } else if (!data.empty()) {
        state_ = LineState::kTool;
        if (Error e = PassHeld()) return e;
      }
      continue;
    }
    size_t end = data.find('\n');
    std::string_view piece = data.substr(0, end == std::string_view::npos ? data.size() : end + 1);
    data.remove_prefix(piece.size());
    if (state_ == LineState::kTool) {
      // The piece includes its line end here, so the next byte starts a new line.
      if (end != std::string_view::npos) state_ = LineState::kStart;
      if (Error e = tool_errors_(piece)) return e;
      continue;
    }
    if (end != std::string_view::npos) piece.remove_suffix(1);
    // With 65,530 bytes gathered, only 6 more are kept. The rest of the line was already taken off
    // `data`, so it is skipped and not mistaken for the tool's.
    message_.append(piece.substr(0, kMaxMessageBytes - std::min(message_.size(), kMaxMessageBytes)));
    if (end != std::string_view::npos) {
      ReadMessage(message_);
      message_.clear();
      state_ = LineState::kStart;
    }
  }
  return Error();
}

// A message without a line end is read as if complete, while a partial prefix such as "sru" turns
// out to be the tool's. At most one of the two is pending.
Error SrunMessages::Finish() {
  if (state_ == LineState::kSrun) {
    ReadMessage(message_);
    message_.clear();
  }
  state_ = LineState::kStart;
  return PassHeld();
}

void SrunMessages::ReadMessage(std::string_view message) {
  if (!heard_) {
    heard_ = true;
    first_message_ = std::chrono::steady_clock::now();
  }
  // After the grant nothing more is read: a later error is about the running task, and a second
  // "jobid" must not call the listener again.
  if (allocated_) return;
  if (StartsWith(message, "jobid ")) {
    ReadAllocation(message.substr(6));
  } else if (StartsWith(message, "error: ") || StartsWith(message, "fatal: ")) {
    errors_.emplace_back(message.substr(7));
  }
}

// "<id>: nodes(<count>):`<nodes>', cpu counts: ...", the message that srun
// prints once the job has its resources.
void SrunMessages::ReadAllocation(std::string_view rest) {
  // The id must be digits followed by ": nodes(": "x: nodes(1)" stops at 0 and "12 nodes" lacks
  // the colon, so neither is a grant.
  size_t id_end = rest.find_first_not_of("0123456789");
  if (id_end == 0 || id_end == std::string_view::npos || !StartsWith(rest.substr(id_end), ": nodes(")) {
    return;
  }
  SlurmAllocation allocation;
  allocation.job_id = std::string(rest.substr(0, id_end));
  // In "37: nodes(1):`vm'" the quotes are at 13 and 16, which gives the two characters "vm".
  // Without both quotes the grant still counts, with empty nodes.
  size_t open = rest.find('`', id_end);
  size_t close = open == std::string_view::npos ? open : rest.find('\'', open + 1);
  if (close != std::string_view::npos) {
    allocation.nodes = std::string(rest.substr(open + 1, close - open - 1));
  }
  // ReadMessage has set the first time by now, even if this is srun's first message; the wait is
  // then close to zero.
  allocation.queue_wait = std::chrono::steady_clock::now() - first_message_;
  allocated_ = true;
  if (on_allocation_) on_allocation_(allocation);
}

}  // namespace tandor
