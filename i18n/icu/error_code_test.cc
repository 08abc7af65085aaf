/*
 * Checks which error codes the holder logs, and at what severity.
 */
#include "i18n/icu/error_code.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace zellicu {
namespace {

TEST(ErrorCodeTest, UnhandledFailureIsLoggedAtError) {
  testing_util::ScopedLogCollector log;
  {
    ErrorCode error;
    error.set(U_ILLEGAL_ARGUMENT_ERROR);
  }
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              testing::ElementsAre("U_ILLEGAL_ARGUMENT_ERROR"));
}

TEST(ErrorCodeTest, SuccessAndResetLogNothing) {
  testing_util::ScopedLogCollector log;
  {
    ErrorCode ok;
    ErrorCode handled;
    handled.set(U_BUFFER_OVERFLOW_ERROR);
    // reset() returns the holder to success, so its destructor logs nothing.
    handled.reset();
    ErrorCode warning;
    // A warning code is not a failure, so it is not logged.
    warning.set(U_USING_DEFAULT_WARNING);
  }
  EXPECT_TRUE(log.texts().empty());
}

TEST(ErrorCodeDeathTest, AssertedFailureIsFatal) {
  EXPECT_DEATH(
      {
        ErrorCode error;
        error.set(U_MEMORY_ALLOCATION_ERROR);
        error.assertSuccess();
      },
      "U_MEMORY_ALLOCATION_ERROR");
}

}  // namespace
}  // namespace zellicu
