#include "frontend/output.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "base/fs.h"
#include "base/mutex.h"

namespace tandor {
namespace {

// Writes to `fd`, one text at a time, so that texts of different threads
// never interleave even when a write comes back short.
Output::Sink DescriptorSink(int fd) {
  return [fd, mu = std::make_shared<Mutex>()](std::string_view text) {
    MutexLock lock(*mu);
    return WriteAll(fd, text);
  };
}

}  // namespace

Output::Output() : out_(DescriptorSink(STDOUT_FILENO)), err_(DescriptorSink(STDERR_FILENO)) {}

int Output::log(const std::vector<Value>& operands) const { return out_(JoinText(operands) + "\n"); }

int Output::logf(std::string_view format, const std::vector<Value>& args) const {
  return out_(FormatArgs(format, args));
}

void Output::logErr(const std::vector<Value>& operands) const { err_(JoinText(operands) + "\n"); }

void Output::logErrf(std::string_view format, const std::vector<Value>& args) const {
  err_(FormatArgs(format, args));
}

int Output::Printed(int err, int failed) const {
  if (err == 0) return 0;
  // A reader that went away chose to take no more (`tandor --schema | head`):
  // the code tells it, a message would only be noise.
  if (err != EPIPE) logErr({Value("write standard output: " + ErrnoText(err))});
  return failed;
}

}  // namespace tandor
