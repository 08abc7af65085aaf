/*
 * Exercises icu_util through its public functions. The ICU error space is checked for name,
 * registry lookup and canonical mapping, using a table that covers each mapping group, the
 * rule-syntax ranges and unmatched codes. Other tests check that statuses are built from codes and
 * holders, with parse-error text appended and the holder reset. The rest cover round trips through
 * every text form and the surrogate scan and repair.
 */
#include "i18n/utils/internal/icu_util.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/icu/error_code.h"
#include "unicode/ustring.h"
#include "util/task/status.h"

namespace i18n_utils {
namespace {

TEST(IcuErrorSpaceTest, CodesTextsAndCanonicalCodes) {
  const util::ErrorSpace* space = IcuErrorSpace();
  EXPECT_EQ(space->SpaceName(), "ICU");
  // The space registers itself under "ICU", so a lookup by name returns the very same pointer.
  EXPECT_EQ(util::ErrorSpace::Find("ICU"), space);
  struct Case {
    int code;
    absl::StatusCode canonical;
  };
  // Success and a warning must give OK. The table also holds one named code from each group and
  // both range members and excluded codes. Values matched nowhere, such as 123456, must give
  // UNKNOWN.
  for (const Case& c : std::vector<Case>{
           {U_ZERO_ERROR, absl::StatusCode::kOk},
           {U_USING_DEFAULT_WARNING, absl::StatusCode::kOk},
           {U_MEMORY_ALLOCATION_ERROR, absl::StatusCode::kResourceExhausted},
           {4, absl::StatusCode::kUnknown},  // U_FILE_ACCESS_ERROR
           {65568, absl::StatusCode::kInternal},  // U_INTERNAL_TRANSLITERATOR_ERROR
           {66322, absl::StatusCode::kDeadlineExceeded},  // U_REGEX_TIME_OUT
           {U_MISSING_RESOURCE_ERROR, absl::StatusCode::kNotFound},
           {U_BAD_VARIABLE_DEFINITION, absl::StatusCode::kInvalidArgument},
           {U_UNDEFINED_VARIABLE, absl::StatusCode::kUnknown},
           {U_INVALID_RBT_SYNTAX, absl::StatusCode::kUnknown},
           {U_VARIABLE_RANGE_EXHAUSTED, absl::StatusCode::kResourceExhausted},
           {U_UNEXPECTED_TOKEN, absl::StatusCode::kInvalidArgument},
           {U_UNSUPPORTED_ATTRIBUTE, absl::StatusCode::kUnimplemented},
           {U_NUMBER_ARG_OUTOFBOUNDS_ERROR, absl::StatusCode::kOutOfRange},
           {U_BRK_MALFORMED_RULE_TAG, absl::StatusCode::kInvalidArgument},
           {U_BRK_INIT_ERROR, absl::StatusCode::kFailedPrecondition},
           {U_REGEX_OCTAL_TOO_BIG, absl::StatusCode::kUnknown},
           {U_REGEX_STOPPED_BY_CALLER, absl::StatusCode::kCancelled},
           {U_NO_WRITE_PERMISSION, absl::StatusCode::kPermissionDenied},
           {U_IDNA_ZERO_LENGTH_LABEL_ERROR, absl::StatusCode::kInvalidArgument},
           {123456, absl::StatusCode::kUnknown},
       }) {
    EXPECT_EQ(space->CanonicalCode(c.code), c.canonical) << "code " << c.code;
  }
  EXPECT_EQ(space->String(7), "U_MEMORY_ALLOCATION_ERROR");
}

TEST(IcuErrorSpaceTest, StatusFromUErrorCode) {
  // A warning yields OK, and the message is not kept.
  EXPECT_TRUE(StatusFromUErrorCode(U_USING_DEFAULT_WARNING, "ignored").ok());
  const absl::Status status = StatusFromUErrorCode(U_ILLEGAL_ARGUMENT_ERROR, "bad");
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "bad");
  // The status keeps the original ICU code in its space, not just the canonical code.
  EXPECT_TRUE(util::HasErrorCode(status, IcuErrorSpace(), U_ILLEGAL_ARGUMENT_ERROR));
}

UParseError MakeParseError(int line, int offset, const char16_t* pre, const char16_t* post) {
  // Zero-initialised, so fields not set stay 0 and the contexts are empty. pre and post are copied
  // with their terminator and must fit the fixed context arrays.
  UParseError error = {};
  error.line = line;
  error.offset = offset;
  u_strcpy(error.preContext, reinterpret_cast<const UChar*>(pre));
  u_strcpy(error.postContext, reinterpret_cast<const UChar*>(post));
  return error;
}

TEST(MoveIcuErrorIntoStatusTest, AddsParseErrorAndResetsHolder) {
  zellicu::ErrorCode error;
  error.set(U_PARSE_ERROR);
  const absl::Status status =
      MoveIcuErrorIntoStatus(&error, "m", MakeParseError(0, 5, u"ab", u""));
  EXPECT_EQ(status.message(), "m at offset: 5 pre-context: 'ab'");
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_TRUE(error.isSuccess());

  error.set(U_PARSE_ERROR);
  // With nothing in the parse error, " at " is not added.
  EXPECT_EQ(MoveIcuErrorIntoStatus(&error, "m", MakeParseError(0, 0, u"", u"")).message(), "m");
}

TEST(MoveIcuErrorIntoStatusTest, SuccessIsOk) {
  zellicu::ErrorCode error;
  // A fresh holder is success, so the status is OK.
  EXPECT_TRUE(MoveIcuErrorIntoStatus(&error, "m").ok());
}

TEST(MoveIcuErrorIntoStatusDeathTest, NullHolderDies) {
  // The CHECK's message "code" is what the death pattern matches.
  EXPECT_DEATH(static_cast<void>(MoveIcuErrorIntoStatus(nullptr, "m")), "code");
}

TEST(FormatParseErrorTest, AllParts) {
  EXPECT_EQ(FormatParseError(MakeParseError(3, 7, u"x\u00e9", u"yz")),
            "line: 3 offset: 7 pre-context: 'x\xC3\xA9' post-context: 'yz'");
  EXPECT_EQ(FormatParseError(MakeParseError(0, 0, u"", u"")), "");
}

TEST(ConversionTest, RoundTrips) {
  const std::string utf8 = "a\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80";
  const icu::UnicodeString text = UnicodeStringFromUTF8(utf8);
  EXPECT_EQ(text.length(), 5);  // the emoji is a surrogate pair
  EXPECT_EQ(StringFromUnicodeString(text), utf8);
  const std::u32string utf32 = UTF32FromUnicodeString(text);
  // Four code points, the emoji as a single value.
  EXPECT_EQ(utf32, (std::u32string{U'a', 0xE9, 0x4E00, 0x1F600}));
  EXPECT_EQ(UnicodeStringFromUTF32(utf32), text);
  UnicodeText unicode_text;
  unicode_text.CopyUTF8(utf8.data(), static_cast<int>(utf8.size()));
  // Goes through the lenient UTF-8 path and must match the strict one.
  EXPECT_EQ(UnicodeStringFromUnicodeText(unicode_text), text);
  const UnicodeText back = UnicodeTextFromUnicodeString(text);
  EXPECT_EQ(std::string(back.utf8_data(), back.utf8_length()), utf8);
}

TEST(ConversionTest, EmptyAndInvalid) {
  // A zero-capacity buffer still gives an empty UnicodeText.
  const UnicodeText empty = UnicodeTextFromUnicodeString(icu::UnicodeString());
  EXPECT_TRUE(empty.empty());
  icu::UnicodeString lone;
  lone.append(static_cast<UChar>(0xD800));
  // A lone lead surrogate becomes the three UTF-8 bytes of U+FFFD.
  EXPECT_EQ(StringFromUnicodeString(lone), "\xEF\xBF\xBD");
  EXPECT_EQ(UnicodeStringFromUTF8("a\xFF").length(), 2);
}

TEST(StructuralValidityTest, SpansAndRepairs) {
  icu::UnicodeString text;
  for (UChar unit : {0x0061, 0xD800, 0x0062, 0xDC00}) text.append(unit);
  // The lead at index 1 is followed by 'b', not a trail.
  EXPECT_EQ(SpanStructurallyValid(text), 1);
  EXPECT_EQ(SpanStructurallyValid(text, 2), 3);
  EXPECT_FALSE(IsStructurallyValid(text));
  // Both stray units are replaced in place, so the length stays 4.
  CoerceToStructurallyValid(&text, 0xFFFD);
  icu::UnicodeString want;
  for (UChar unit : {0x0061, 0xFFFD, 0x0062, 0xFFFD}) want.append(unit);
  EXPECT_EQ(text, want);
  EXPECT_TRUE(IsStructurallyValid(text));

  icu::UnicodeString pair;
  pair.append(static_cast<UChar>(0xD83D)).append(static_cast<UChar>(0xDE00));
  EXPECT_TRUE(IsStructurallyValid(pair));
  pair.append(static_cast<UChar>(0xD83D));
  // A lead in the last position fails the check that a following unit exists.
  EXPECT_EQ(SpanStructurallyValid(pair), 2);
}

TEST(StructuralValidityDeathTest, SurrogateReplacementDies) {
  icu::UnicodeString text("a");
  // A surrogate as the replacement is rejected by the CHECK before any repair.
  EXPECT_DEATH(CoerceToStructurallyValid(&text, 0xD800),
               "replace_char must be a non-surrogate BMP code point");
}

}  // namespace
}  // namespace i18n_utils
