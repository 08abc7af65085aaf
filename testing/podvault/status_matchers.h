// gMock matchers for statuses that ignore payloads (such as the source-location trail that the
// status builder records), for the model storage tests.
//
//   EXPECT_THAT(status, StatusIs(absl::StatusCode::kNotFound, "file:/x not found"));
//   EXPECT_THAT(statusor.status(), StatusIs(absl::StatusCode::kInternal, HasSubstr("zip")));
#ifndef TESTING_PODVAULT_STATUS_MATCHERS_H_
#define TESTING_PODVAULT_STATUS_MATCHERS_H_

#include <string>

#include "absl/status/status.h"
#include "gmock/gmock.h"

namespace podvault_testing {

MATCHER_P2(StatusIs, code, message_matcher,
           "has code " + absl::StatusCodeToString(code) + " and a message that " +
               ::testing::DescribeMatcher<std::string>(message_matcher)) {
  if (arg.code() != code) {
    *result_listener << "whose status is " << arg;
    return false;
  }
  return ::testing::ExplainMatchResult(message_matcher, std::string(arg.message()),
                                       result_listener);
}

}  // namespace podvault_testing

#endif  // TESTING_PODVAULT_STATUS_MATCHERS_H_
