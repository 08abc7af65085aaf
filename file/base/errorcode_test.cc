/*
 * Checks the file error space: the texts and canonical codes of in-range and out-of-range file
 * codes, its registration under the name "file", and conversions from canonical statuses to file
 * codes and back. Expected values are written as literals, so any change to the tables shows up
 * here as a mismatch.
 */
#include "file/base/errorcode.h"

#include "absl/status/status.h"
#include "gtest/gtest.h"
#include "util/task/error_space.h"
#include "util/task/status.h"

namespace file {
namespace {

TEST(ErrorCodeTest, TextsOfKnownAndUnknownCodes) {
  EXPECT_EQ(ErrorToString(ErrorCode::kNotFound), "not found");
  EXPECT_EQ(ErrorToString(ErrorCode::kNotPropagated),
            "error occurred but not propagated correctly to fileop.");
  // 17 is one past the last code and -1 is below the first; both get the generic text with the
  // value.
  EXPECT_EQ(ErrorToString(static_cast<ErrorCode>(17)), "unknown error code 17");
  EXPECT_EQ(ErrorToString(static_cast<ErrorCode>(-1)), "unknown error code -1");
  EXPECT_EQ(FileOpErrorSpace::code_to_string(16), "failed precondition");
  // For unknown codes the space's wording differs from ErrorToString's.
  EXPECT_EQ(FileOpErrorSpace::code_to_string(17), "Unknown error code: 17");
  EXPECT_EQ(FileOpErrorSpace::code_to_string(-3), "Unknown error code: -3");
}

TEST(ErrorCodeTest, CanonicalCodes) {
  EXPECT_EQ(FileOpErrorSpace::canonical_code(ErrorCode::kWrongType),
            absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(FileOpErrorSpace::canonical_code(ErrorCode::kDirectoryNotEmpty),
            absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(FileOpErrorSpace::canonical_code(ErrorCode::kPastEndOfFile),
            absl::StatusCode::kOutOfRange);
  EXPECT_EQ(FileOpErrorSpace::canonical_code(17), absl::StatusCode::kUnknown);
  EXPECT_EQ(FileOpErrorSpace::canonical_code(-1), absl::StatusCode::kUnknown);
}

TEST(ErrorCodeTest, SpaceIsRegisteredUnderItsName) {
  EXPECT_EQ(util::ErrorSpace::Find("file"), ErrorSpace());
  EXPECT_EQ(ErrorSpace()->SpaceName(), "file");
}

TEST(ErrorCodeTest, FileStatusKeepsItsCodeAndCanonicalCode) {
  const absl::Status status = util::MakeStatus(ErrorSpace(), ErrorCode::kWrongType, "a dir");
  // The canonical code comes from the table, kWrongType reading as kFailedPrecondition, yet the
  // file code is recovered intact.
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(status.message(), "a dir");
  EXPECT_EQ(CanonicalStatusToFileError(status), ErrorCode::kWrongType);
  // The text is prefixed with the space name and the code's text.
  EXPECT_EQ(util::StatusToString(status), "file::wrong type: a dir");
}

TEST(ErrorCodeTest, FileSpaceCodesAbove15ReadAsUnknown) {
  EXPECT_EQ(CanonicalStatusToFileError(util::MakeStatus(ErrorSpace(), 15, "x")),
            ErrorCode::kNotPropagated);
  // 15 is the last code kept as it is; 16, even though it is kFailedPrecondition, reads as
  // kUnknownError.
  EXPECT_EQ(CanonicalStatusToFileError(util::MakeStatus(ErrorSpace(), 16, "x")),
            ErrorCode::kUnknownError);
}

TEST(ErrorCodeTest, CanonicalStatusesMapToFileCodes) {
  struct Case {
    absl::StatusCode canonical;
    ErrorCode want;
  };
  // One row for each canonical code except kOk; codes with no file counterpart map to
  // kUnknownError.
  const Case cases[] = {
      {absl::StatusCode::kCancelled, ErrorCode::kUnknownError},
      {absl::StatusCode::kUnknown, ErrorCode::kUnknownError},
      {absl::StatusCode::kInvalidArgument, ErrorCode::kInvalidArgument},
      {absl::StatusCode::kDeadlineExceeded, ErrorCode::kDeadlineExceeded},
      {absl::StatusCode::kNotFound, ErrorCode::kNotFound},
      {absl::StatusCode::kAlreadyExists, ErrorCode::kAlreadyExists},
      {absl::StatusCode::kPermissionDenied, ErrorCode::kPermissionDenied},
      {absl::StatusCode::kResourceExhausted, ErrorCode::kOutOfSpace},
      {absl::StatusCode::kFailedPrecondition, ErrorCode::kFailedPrecondition},
      {absl::StatusCode::kAborted, ErrorCode::kUnknownError},
      {absl::StatusCode::kOutOfRange, ErrorCode::kPastEndOfFile},
      {absl::StatusCode::kUnimplemented, ErrorCode::kNotSupported},
      {absl::StatusCode::kInternal, ErrorCode::kInternalError},
      {absl::StatusCode::kUnavailable, ErrorCode::kTemporaryError},
      {absl::StatusCode::kDataLoss, ErrorCode::kDataLoss},
      {absl::StatusCode::kUnauthenticated, ErrorCode::kPermissionDenied},
  };
  EXPECT_EQ(CanonicalStatusToFileError(absl::OkStatus()), ErrorCode::kNoError);
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalStatusToFileError(absl::Status(c.canonical, "m")), c.want)
        << absl::StatusCodeToString(c.canonical);
  }
  // 42 lies past the last canonical code, so no table entry is read.
  EXPECT_EQ(CanonicalStatusToFileError(absl::Status(static_cast<absl::StatusCode>(42), "m")),
            ErrorCode::kUnknownError);
}

TEST(ErrorCodeTest, CanonicalStatusToFileStatusRoundTrips) {
  const absl::Status file_status = CanonicalStatusToFileStatus(absl::NotFoundError("gone"));
  // The result carries the file code, while its canonical code stays NotFound.
  EXPECT_TRUE(util::HasErrorCode(file_status, ErrorSpace(), ErrorCode::kNotFound));
  EXPECT_EQ(file_status.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(file_status.message(), "canonical: gone");
  EXPECT_EQ(CanonicalStatusToFileError(file_status), ErrorCode::kNotFound);
  EXPECT_TRUE(CanonicalStatusToFileStatus(absl::OkStatus()).ok());
}

}  // namespace
}  // namespace file
