#ifndef TANDOR_BASE_RESULT_H_
#define TANDOR_BASE_RESULT_H_

#include <cassert>
#include <utility>
#include <variant>

#include "base/error.h"

namespace tandor {

// A value or an error. Construct from either; check ok() before value().
// Like Error, a returned Result must be looked at.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : data_(std::move(error)) {  // NOLINT: implicit by design
    assert(!std::get<Error>(data_).ok());
  }

  bool ok() const { return std::holds_alternative<T>(data_); }
  const T& value() const& { return std::get<T>(data_); }
  T& value() & { return std::get<T>(data_); }
  // By value, so that `for (auto& x : F().value())` does not dangle.
  T value() && { return std::get<T>(std::move(data_)); }
  // The error; a "no error" Error when ok().
  Error error() const { return ok() ? Error() : std::get<Error>(data_); }

 private:
  std::variant<T, Error> data_;
};

}  // namespace tandor

#endif  // TANDOR_BASE_RESULT_H_
