#ifndef TANDOR_PROCESS_SECRET_MASK_H_
#define TANDOR_PROCESS_SECRET_MASK_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tandor {

// What stands in a masked stream where a secret was.
inline constexpr std::string_view kSecretMark = "***";

// Replaces each secret in an output stream given piece by piece with
// kSecretMark, also a secret that two pieces split between them.
//
// A secret is masked line by line: each of its non-empty lines is a secret of
// its own, so no secret spans a line end, and what a piece ends with is held
// back only up to its last line end and at most to the longest secret's
// length less one. A complete line therefore passes at once, as it came.
// Where two secrets start at the same place, the longer one is masked.
class SecretMask {
 public:
  explicit SecretMask(const std::vector<std::string>& secrets);

  // Whether there is anything to mask: without secrets, Add returns its
  // piece unchanged and holds nothing back.
  bool empty() const { return secrets_.empty(); }

  // The masked text that `data` completes. The view is valid until the next
  // call.
  std::string_view Add(std::string_view data);
  // The masked text held back: the stream has ended.
  std::string_view Finish();

 private:
  // Masks `pending_` from its start up to `end` into `out_` and keeps the
  // rest in `pending_`.
  std::string_view Release(size_t end);

  std::vector<std::string> secrets_;  // longest first
  std::string firsts_;                // the bytes a secret starts with
  size_t hold_ = 0;                   // the longest secret's length less one
  std::string pending_;
  std::string out_;
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_SECRET_MASK_H_
