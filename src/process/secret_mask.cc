/*
 * Secrets are first cut into single lines and sorted, and the stream is then masked against them
 * as it arrives. Add appends each piece to pending_, works out how much of it is decided and has
 * Release mask that part. Finish must be the last call, since it gives out the tail that Add could
 * not yet decide.
 */
#include "process/secret_mask.h"

#include <algorithm>

namespace tandor {

SecretMask::SecretMask(const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    size_t start = 0;
    while (start <= secret.size()) {
      size_t end = std::min(secret.find('\n', start), secret.size());
      if (end > start) secrets_.push_back(secret.substr(start, end - start));
      start = end + 1;
    }
  }
  // Longest first lets the find_if in Release stop at the longer of two matches. The tie order
  // puts equal secrets side by side, which std::unique needs.
  std::sort(secrets_.begin(), secrets_.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  secrets_.erase(std::unique(secrets_.begin(), secrets_.end()), secrets_.end());
  for (const std::string& secret : secrets_) {
    if (firsts_.find(secret.front()) == std::string::npos) firsts_.push_back(secret.front());
  }
  if (!secrets_.empty()) hold_ = secrets_.front().size() - 1;
}

std::string_view SecretMask::Add(std::string_view data) {
  if (secrets_.empty()) return data;
  pending_.append(data);
  // Every place before the last line end, or at least the longest secret's
  // length from the end, is decided: a secret that starts there fits in what
  // came, or cannot match.
  size_t line_end = pending_.rfind('\n');
  size_t decided = pending_.size() > hold_ ? pending_.size() - hold_ : 0;
  if (line_end != std::string::npos) decided = std::max(decided, line_end + 1);
  return Release(decided);
}

std::string_view SecretMask::Finish() {
  if (secrets_.empty()) return {};
  return Release(pending_.size());
}

std::string_view SecretMask::Release(size_t end) {
  out_.clear();
  std::string_view text = pending_;
  size_t i = 0;
  while (i < end) {
    size_t next = std::min(text.find_first_of(firsts_, i), end);
    out_.append(text.substr(i, next - i));
    i = next;
    if (i == end) break;
    auto found = std::find_if(secrets_.begin(), secrets_.end(), [&](const std::string& secret) {
      return text.substr(i).starts_with(secret);
    });
    if (found != secrets_.end()) {
      out_.append(kSecretMark);
      i += found->size();
    } else {
      out_.push_back(text[i]);
      ++i;
    }
  }
  // A match may run past `end`: with the secret "hunter2" and "token hunter2" pending, `end` is 7,
  // but the match at 6 moves i to 13, so all 13 bytes are dropped.
  pending_.erase(0, i);
  return out_;
}

}  // namespace tandor
