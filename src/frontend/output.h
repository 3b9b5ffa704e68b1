#ifndef TANDOR_FRONTEND_OUTPUT_H_
#define TANDOR_FRONTEND_OUTPUT_H_

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/value.h"

namespace tandor {

// The front end's direct output on standard output and standard error, outside
// the event stream: help, version, the schema listing, the get mode, the
// console listener's event lines and the few errors written before or without
// a log. Each operation hands its whole text to the sink in one call, so a
// line written by one thread is never split by a line of another.
class Output {
 public:
  // Receives one piece of text; must be safe to call from several threads.
  // Returns 0 when the whole text was written, else the errno of the write
  // that failed: EPIPE once the stream's reader has gone away (nothing
  // written there can arrive any more), ENOSPC on a full disk.
  using Sink = std::function<int(std::string_view)>;

  // Descriptors 1 and 2, written with write(2) as each text comes, so that a
  // user watching a pipe sees each line as it happens. No stdio buffer is
  // involved: a writer blocked on a stalled reader holds no lock that the
  // exit of the process needs.
  Output();
  Output(Sink out, Sink err) : out_(std::move(out)), err_(std::move(err)) {}

  // One line on standard output: the operands in their default text form,
  // separated by single blanks, then a line end. Returns what the sink gave.
  int log(const std::vector<Value>& operands) const;
  // `format` filled printf-style with `args` on standard output; no line end
  // is added. `format` is always the program's own text. Returns what the
  // sink gave.
  int logf(std::string_view format, const std::vector<Value>& args) const;
  // The same two for standard error.
  void logErr(const std::vector<Value>& operands) const;
  void logErrf(std::string_view format, const std::vector<Value>& args) const;

  // Text written unchanged on standard output; returns what the sink gave.
  int Write(std::string_view text) const { return out_(text); }

  // The exit code of a mode whose whole product is what it printed (help,
  // version, the schema listing, a value of --get): 0 when `err`, the result
  // of its writes, is 0; otherwise `failed`, so that a script never takes a
  // missing text for a success. The reason goes to standard error unless it
  // is EPIPE (the reader went away).
  int Printed(int err, int failed) const;

 private:
  Sink out_;
  Sink err_;
};

}  // namespace tandor

#endif  // TANDOR_FRONTEND_OUTPUT_H_
