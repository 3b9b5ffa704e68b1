/*
 * Trims the front only once the text exceeds twice the limit, so that small pieces don't each
 * shift the buffer.
 */
#include "process/output_tail.h"

namespace tandor {

void OutputTail::Add(std::string_view data) {
  kept_.append(data);
  if (kept_.size() > 2 * limit_) {
    kept_.erase(0, kept_.size() - limit_);
    cut_ = true;
  }
}

std::string OutputTail::text() const {
  if (!cut_ && kept_.size() <= limit_) return kept_;
  std::string_view tail(kept_);
  tail.remove_prefix(tail.size() - limit_);
  const size_t line_end = tail.find('\n');
  // Cutting after a newline at the very end would leave nothing.
  if (line_end != std::string_view::npos && line_end + 1 < tail.size()) {
    tail.remove_prefix(line_end + 1);
  }
  return "...\n" + std::string(tail);
}

}  // namespace tandor
