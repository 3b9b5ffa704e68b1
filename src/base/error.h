#ifndef TANDOR_BASE_ERROR_H_
#define TANDOR_BASE_ERROR_H_

#include <string>
#include <string_view>

namespace tandor {

// The kinds of error that callers tell apart. Everything else is kGeneric.
enum class ErrorKind {
  kGeneric,
  kNotFound,                          // the store has no resource of that name
  kNotInitialized,                    // the resource exists and holds no value
  kRequiredResourcesNotAvailable,     // an adapter cannot run for want of inputs
  kModelConfigProcessing,             // an adapter's own schema entries were refused
  kTimeout,
  kNotRegularFile,                    // a path to read names a FIFO, device or folder
  kFileExists,                        // a file to create exists already
  kNotStarted,                        // a program could not be started
};

// An error value: a kind and the full text. A default-constructed Error is "no
// error". Errors cross subsystem boundaries as values; nothing is thrown.
// An Error that is returned must be looked at: a caller that has a reason to
// drop one says so with `(void)` and a comment.
class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kGeneric)
      : failed_(true), kind_(kind), message_(std::move(message)) {}

  // True when this holds an error (the way `err != nil` reads).
  explicit operator bool() const { return failed_; }
  bool ok() const { return !failed_; }

  ErrorKind kind() const { return kind_; }
  bool Is(ErrorKind kind) const { return failed_ && kind_ == kind; }
  const std::string& message() const { return message_; }

  // "context: message". The result is a plain (kGeneric) error: callers that
  // check a kind see only errors that were not wrapped.
  Error Wrap(std::string_view context) const {
    return Error(std::string(context) + ": " + message_);
  }

 private:
  bool failed_ = false;
  ErrorKind kind_ = ErrorKind::kGeneric;
  std::string message_;
};

}  // namespace tandor

#endif  // TANDOR_BASE_ERROR_H_
