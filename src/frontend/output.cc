#include "frontend/output.h"

#include <cstdio>
#include <string>

namespace tandor {
namespace {

Output::Sink StreamSink(std::FILE* stream) {
  return [stream](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  };
}

}  // namespace

Output::Output() : out_(StreamSink(stdout)), err_(StreamSink(stderr)) {}

void Output::log(const std::vector<Value>& operands) const { out_(JoinText(operands) + "\n"); }

void Output::logf(std::string_view format, const std::vector<Value>& args) const {
  out_(FormatArgs(format, args));
}

void Output::logErr(const std::vector<Value>& operands) const { err_(JoinText(operands) + "\n"); }

void Output::logErrf(std::string_view format, const std::vector<Value>& args) const {
  err_(FormatArgs(format, args));
}

}  // namespace tandor
