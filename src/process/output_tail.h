#ifndef TANDOR_PROCESS_OUTPUT_TAIL_H_
#define TANDOR_PROCESS_OUTPUT_TAIL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tandor {

// The end of an output stream, given piece by piece: at most `limit` bytes
// are kept (and twice that while pieces arrive), however long the stream is.
class OutputTail {
 public:
  explicit OutputTail(size_t limit) : limit_(limit) {}

  void Add(std::string_view data);

  // The whole stream when it was at most `limit` bytes long. Otherwise "...",
  // a newline and the stream's last whole lines within `limit` bytes (its
  // last `limit` bytes when they hold no line start).
  std::string text() const;

 private:
  size_t limit_;
  std::string kept_;
  bool cut_ = false;
};

}  // namespace tandor

#endif  // TANDOR_PROCESS_OUTPUT_TAIL_H_
