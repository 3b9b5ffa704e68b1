#ifndef TANDOR_TESTING_BASE_ASSERT_OK_H_
#define TANDOR_TESTING_BASE_ASSERT_OK_H_

// EXPECT_OK(expr) / ASSERT_OK(expr): `expr` is an Error or a Result<T> that
// must hold no error. A failure names the expression and prints the error's
// message, so a test never has to stream it by hand. Further context can be
// streamed as with any assertion: EXPECT_OK(Parse(text)) << text;

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/result.h"

namespace tandor::test_support {

inline ::testing::AssertionResult IsOk(const char* expression, const Error& error) {
  if (error.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << " failed: " << error.message();
}

template <typename T>
::testing::AssertionResult IsOk(const char* expression, const Result<T>& result) {
  return IsOk(expression, result.error());
}

}  // namespace tandor::test_support

#define EXPECT_OK(expr) EXPECT_PRED_FORMAT1(::tandor::test_support::IsOk, expr)
#define ASSERT_OK(expr) ASSERT_PRED_FORMAT1(::tandor::test_support::IsOk, expr)

#endif  // TANDOR_TESTING_BASE_ASSERT_OK_H_
