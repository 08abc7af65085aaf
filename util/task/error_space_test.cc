/*
 * Checks the registry and the built-in spaces. Test spaces are constexpr records whose name and
 * mapping functions the test picks, so each can be told apart by address or canonical code. Three
 * namespace-scope Register calls run in declaration order during static initialisation, before any
 * test calls Find. The tests cover which record Find returns for duplicate, reserved and late
 * names, the texts and mappings of the generic, POSIX and unknown spaces, and the util::error code
 * helpers.
 */
#include "util/task/error_space.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/task/codes.h"
#include "util/task/status.h"

namespace {

using util::ErrorSpace;

// Spaces made from plain records, so that the test controls exactly when each registers.
class TestSpace : public ErrorSpace {
 public:
  // Only the name and the mapping vary; every test space shares the same code text.
  constexpr TestSpace(SpaceNameFunction name, CanonicalCodeFunction canonical)
      : ErrorSpace(name, &CodeText, canonical) {}

 private:
  // Example: code 4 reads "code4".
  static std::string CodeText(const ErrorSpace*, int code) { return "code" + std::to_string(code); }
};

// The name functions ignore their record, so records that share DuplicateName differ only by
// address.
absl::string_view DuplicateName(const ErrorSpace*) { return "test::Duplicate"; }
absl::string_view GenericName(const ErrorSpace*) { return "generic"; }
absl::string_view LateName(const ErrorSpace*) { return "test::Late"; }
absl::string_view DynamicName(const ErrorSpace*) { return "test::Dynamic"; }
absl::StatusCode MapsToInternal(const ErrorSpace*, int) { return absl::StatusCode::kInternal; }
absl::StatusCode MapsToAborted(const ErrorSpace*, int) { return absl::StatusCode::kAborted; }

// Constexpr records are constant-initialised, so the factories below can return them whatever
// order static initialisation takes.
constexpr TestSpace kFirstDuplicate(&DuplicateName, &MapsToInternal);
constexpr TestSpace kSecondDuplicate(&DuplicateName, &MapsToAborted);
constexpr TestSpace kFakeGeneric(&GenericName, &MapsToAborted);
constexpr TestSpace kLate(&LateName, &MapsToInternal);
constexpr TestSpace kDynamic(&DynamicName, &MapsToAborted);

// Static registrations, in this order, before any lookup.
const bool first_registered =
    ErrorSpace::Register([]() -> const ErrorSpace* { return &kFirstDuplicate; });
// Within one translation unit this runs after first_registered, so kSecondDuplicate is the later
// registration.
const bool second_registered =
    ErrorSpace::Register([]() -> const ErrorSpace* { return &kSecondDuplicate; });
// A static registration under "generic", which Find must ignore.
const bool fake_generic_registered =
    ErrorSpace::Register([]() -> const ErrorSpace* { return &kFakeGeneric; });

TEST(ErrorSpaceTest, GenericIsFoundBeforeAnyOtherLookup) {
  // A fresh process (the threadsafe death-test style re-runs the binary), so no lookup has built
  // the table of static spaces yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The result travels as the child's exit status, 0 when Find gives the generic space.
  EXPECT_EXIT(std::exit(ErrorSpace::Find("generic") == util::CanonicalErrorSpace() ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

TEST(ErrorSpaceTest, FindsBuiltInSpaces) {
  EXPECT_EQ(ErrorSpace::Find("generic"), util::CanonicalErrorSpace());
  EXPECT_EQ(ErrorSpace::Find("util::PosixErrorSpace"), util::PosixErrorSpace());
  // UnknownErrorSpace is itself registered, so it can be found by name.
  const ErrorSpace* unknown = ErrorSpace::Find("UnknownErrorSpace");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown, util::status_internal::UnknownErrorSpace());
  EXPECT_EQ(unknown->String(0), "OK");
  EXPECT_EQ(unknown->String(7), "UNKNOWN (code=7)");
  EXPECT_EQ(unknown->CanonicalCode(0), absl::StatusCode::kOk);
  EXPECT_EQ(unknown->CanonicalCode(7), absl::StatusCode::kUnknown);
  // A null result here is what ErrorSpaceAndCode turns into UnknownErrorSpace.
  EXPECT_EQ(ErrorSpace::Find("nobody::Registered"), nullptr);
}

TEST(ErrorSpaceTest, RegistrationPrecedence) {
  // Two static registrations of one name: the later wins.
  EXPECT_EQ(ErrorSpace::Find("test::Duplicate"), &kSecondDuplicate);
  // A space registered as "generic" is never returned.
  EXPECT_EQ(ErrorSpace::Find("generic"), util::CanonicalErrorSpace());
  ErrorSpace::Register("generic", &kFakeGeneric);
  EXPECT_EQ(ErrorSpace::Find("generic"), util::CanonicalErrorSpace());
  // The same name statically and dynamically: the static one wins.
  ErrorSpace::Register("test::Duplicate", &kFirstDuplicate);
  // The static table is consulted before run-time registrations, so kFirstDuplicate registered by
  // name stays hidden.
  EXPECT_EQ(ErrorSpace::Find("test::Duplicate"), &kSecondDuplicate);
  // Dynamic registration by name, replaced by a later one.
  ErrorSpace::Register("test::ByName", &kLate);
  ErrorSpace::Register("test::ByName", &kDynamic);
  EXPECT_EQ(ErrorSpace::Find("test::ByName"), &kDynamic);
}

TEST(ErrorSpaceTest, StaticRegistrationAfterFirstLookupIsFound) {
  // This Find builds the static table if no earlier test did, so the Register below takes the
  // already-built path and calls its factory at once.
  ASSERT_EQ(ErrorSpace::Find("test::Late"), nullptr);
  ErrorSpace::Register([]() -> const ErrorSpace* { return &kLate; });
  EXPECT_EQ(ErrorSpace::Find("test::Late"), &kLate);
}

TEST(ErrorSpaceTest, GenericSpaceTexts) {
  const ErrorSpace* generic = util::CanonicalErrorSpace();
  EXPECT_EQ(generic->SpaceName(), "generic");
  struct Case {
    int code;
    std::string text;
    absl::StatusCode canonical;
  };
  // Example cases: 20 is reserved and reads "unknown". 17 and -5 lie outside 0..16, so they print
  // as decimal numbers and both map to UNKNOWN.
  for (const Case& c :
       std::vector<Case>{{0, "OK", absl::StatusCode::kOk},
                         {3, "invalid_argument", absl::StatusCode::kInvalidArgument},
                         {13, "internal", absl::StatusCode::kInternal},
                         {16, "unauthenticated", absl::StatusCode::kUnauthenticated},
                         {20, "unknown", absl::StatusCode::kUnknown},
                         {17, "17", absl::StatusCode::kUnknown},
                         {-5, "-5", absl::StatusCode::kUnknown}}) {
    EXPECT_EQ(generic->String(c.code), c.text) << c.code;
    EXPECT_EQ(generic->CanonicalCode(c.code), c.canonical) << c.code;
  }
}

TEST(ErrorSpaceTest, PosixSpace) {
  const ErrorSpace* posix = util::PosixErrorSpace();
  EXPECT_EQ(posix->SpaceName(), "util::PosixErrorSpace");
  EXPECT_EQ(posix->String(ENOENT), "No such file or directory");
  EXPECT_EQ(posix->CanonicalCode(ENOENT), absl::StatusCode::kNotFound);
  EXPECT_EQ(util::ErrnoToCanonicalCode(EACCES), absl::StatusCode::kPermissionDenied);
}

TEST(CodesTest, ValidityNamesAndParsing) {
  // 20 is valid although it is above 16, while 17 to 19 and 21 are not.
  for (int invalid : {-1, 17, 18, 19, 21}) EXPECT_FALSE(util::error::Code_IsValid(invalid));
  for (int valid : {0, 5, 16, 20}) EXPECT_TRUE(util::error::Code_IsValid(valid));
  EXPECT_EQ(util::error::Code_Name(util::error::NOT_FOUND), "NOT_FOUND");
  // A number with no enumerator gets an empty name.
  EXPECT_EQ(util::error::Code_Name(static_cast<util::error::Code>(17)), "");
  util::error::Code code = util::error::OK;
  EXPECT_TRUE(util::error::Code_Parse("DATA_LOSS", &code));
  EXPECT_EQ(code, util::error::DATA_LOSS);
  EXPECT_TRUE(util::error::Code_Parse(
      "DO_NOT_USE_RESERVED_FOR_FUTURE_EXPANSION_USE_DEFAULT_IN_SWITCH_INSTEAD_", &code));
  // The reserved enumerator's name parses to 20.
  EXPECT_EQ(code, 20);
  // Parsing is case-sensitive; the lower-case name is rejected.
  EXPECT_FALSE(util::error::Code_Parse("data_loss", &code));
  EXPECT_EQ(util::ToAbslStatusCode(util::error::ABORTED), absl::StatusCode::kAborted);
  EXPECT_EQ(util::ToUtilErrorCode(absl::StatusCode::kAborted), util::error::ABORTED);
}

}  // namespace
