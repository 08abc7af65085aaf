/*
 * Drives RETURN_IF_ERROR and ASSIGN_OR_RETURN through small helpers that fail or succeed on
 * demand, then checks their results, which side effects ran, and the messages and trails they
 * return. It also covers the guard against else binding, parenthesised left sides containing
 * commas, move-only values, and adaptors for functions that return void or bool.
 */
#include "util/task/status_macros.h"

#include <memory>
#include <string>
#include <utility>

#include "absl/status/statusor.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/task/status_trail.h"

namespace {

absl::Status Fail(absl::string_view message) { return absl::NotFoundError(message); }
absl::StatusOr<int> Value(bool ok) {
  if (!ok) return absl::InvalidArgumentError("no value");
  return 7;
}

// reached counts calls that got past the macro, so a failing call leaves it unchanged.
absl::Status ReturnIfErrorPlain(const absl::Status& status, int* reached) {
  RETURN_IF_ERROR(status);
  ++*reached;
  return absl::OkStatus();
}

absl::Status ReturnIfErrorWithContext() {
  RETURN_IF_ERROR(Fail("inner")) << "outer";
  return absl::OkStatus();
}

absl::StatusOr<std::string> ReturnIfErrorFromBuilder() {
  RETURN_IF_ERROR(util::UnavailableErrorBuilder() << "down");
  return std::string("unreached");
}

TEST(StatusMacrosTest, ReturnIfError) {
  int reached = 0;
  EXPECT_TRUE(ReturnIfErrorPlain(absl::OkStatus(), &reached).ok());
  EXPECT_EQ(reached, 1);
  const absl::Status failed = ReturnIfErrorPlain(Fail("x"), &reached);
  EXPECT_EQ(failed.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(reached, 1);
  // The macro's location joins the trail.
  EXPECT_EQ(util::GetSourceLocations(failed).size(), 1u);

  // Streamed context joins the returned status with '; '.
  EXPECT_EQ(ReturnIfErrorWithContext().message(), "inner; outer");
  // A builder passed as expr is returned as the StatusOr's error, keeping the message 'down'.
  const absl::StatusOr<std::string> from_builder = ReturnIfErrorFromBuilder();
  EXPECT_EQ(from_builder.status().code(), absl::StatusCode::kUnavailable);
  EXPECT_EQ(from_builder.status().message(), "down");
}

// RETURN_IF_ERROR must not capture a following else.
absl::Status ElseBinding(bool condition, int* branch) {
  // Without the macro's switch guard, this else would bind to the macro's hidden if, and for
  // condition false the assignment would never run.
  if (condition)
    RETURN_IF_ERROR(absl::OkStatus());
  else
    *branch = 2;
  return absl::OkStatus();
}

TEST(StatusMacrosTest, ElseBindsToTheCallersIf) {
  int branch = 0;
  ASSERT_TRUE(ElseBinding(false, &branch).ok());
  EXPECT_EQ(branch, 2);
}

absl::StatusOr<int> AssignTwice(bool first_ok, bool second_ok) {
  ASSIGN_OR_RETURN(int a, Value(first_ok));
  // The third argument rewrites the failure: _ is the builder holding the failed status, so 'no
  // value' becomes 'no value; second'.
  ASSIGN_OR_RETURN(const int b, Value(second_ok), _ << "second");
  return a + b;
}

absl::Status AssignToParenthesised() {
  // The parentheses let the declaration contain a comma; the macro strips them before assigning.
  ASSIGN_OR_RETURN((std::pair<int, int> pair),
                   (absl::StatusOr<std::pair<int, int>>(std::make_pair(1, 2))));
  if (pair.second != 2) return absl::InternalError("wrong");
  std::unique_ptr<int> owned;
  // Assigning to an existing variable also works, and the value is moved out of the StatusOr, so a
  // move-only unique_ptr is accepted.
  ASSIGN_OR_RETURN(owned, absl::StatusOr<std::unique_ptr<int>>(std::make_unique<int>(4)));
  return *owned == 4 ? absl::OkStatus() : absl::InternalError("wrong");
}

TEST(StatusMacrosTest, AssignOrReturn) {
  // When both calls succeed the result is 7 + 7 = 14; when the first fails, the function returns
  // before the second call.
  EXPECT_EQ(*AssignTwice(true, true), 14);
  EXPECT_EQ(AssignTwice(false, true).status().message(), "no value");
  EXPECT_EQ(AssignTwice(true, false).status().message(), "no value; second");
  EXPECT_TRUE(AssignToParenthesised().ok());
}

void ReturnsVoid(const absl::Status& status, bool* reached) {
  RETURN_IF_ERROR(status).With(status_macros::ReturnVoid());
  *reached = true;
}

bool ReturnsBool(const absl::Status& status) {
  // ReturnImpl makes the enclosing function return false on failure.
  RETURN_IF_ERROR(status).With(status_macros::internal_return::ReturnImpl<bool>(false));
  return true;
}

TEST(StatusMacrosTest, AdaptorsForPlainReturnTypes) {
  bool reached = false;
  ReturnsVoid(Fail("x"), &reached);
  EXPECT_FALSE(reached);
  ReturnsVoid(absl::OkStatus(), &reached);
  EXPECT_TRUE(reached);
  EXPECT_FALSE(ReturnsBool(Fail("x")));
  EXPECT_TRUE(ReturnsBool(absl::OkStatus()));
}

}  // namespace
