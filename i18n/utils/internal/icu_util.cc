/*
 * Connects ICU errors to statuses and converts text between icu::UnicodeString and UTF-8, UTF-32
 * and UnicodeText. canonical_code maps codes at or below zero to OK. Positive codes go first
 * through a switch of named codes, then through three rule-syntax ranges, and otherwise become
 * UNKNOWN. MoveIcuErrorIntoStatus reads the code out of an icu::ErrorCode holder and resets it.
 * Its parse-error overload first adds FormatParseError's text to the message.
 * SpanStructurallyValid is the single scanner behind both the validity test and the in-place
 * repair loop of CoerceToStructurallyValid.
 */
#include "i18n/utils/internal/icu_util.h"

#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "base/vorpex_initializer.h"
#include "i18n/icu/error_code.h"
#include "unicode/bytestream.h"
#include "unicode/ustring.h"
#include "unicode/utf16.h"
#include "util/task/status.h"

namespace i18n_utils {
namespace {

// The canonical code of a positive ICU code with one; UNKNOWN otherwise.
absl::StatusCode CanonicalCodeOfFailure(int code) {
  // The switch runs before the range checks, so a named code keeps its own mapping even when its
  // value lies in one of the ranges below; the test has U_UNDEFINED_VARIABLE give UNKNOWN while
  // U_BAD_VARIABLE_DEFINITION gives INVALID_ARGUMENT.
  switch (code) {
    case U_MISSING_RESOURCE_ERROR:
    case U_INVALID_TABLE_FILE:
      return absl::StatusCode::kNotFound;
    case U_INTERNAL_PROGRAM_ERROR:
    case U_ENUM_OUT_OF_SYNC_ERROR:
    case U_INVARIANT_CONVERSION_ERROR:
    case U_INVALID_STATE_ERROR:
    case U_COLLATOR_VERSION_MISMATCH:
    case U_INTERNAL_TRANSLITERATOR_ERROR:
    case U_BRK_INTERNAL_ERROR:
    case U_REGEX_INTERNAL_ERROR:
      return absl::StatusCode::kInternal;
    case U_MEMORY_ALLOCATION_ERROR:
    case U_BUFFER_OVERFLOW_ERROR:
    case U_NO_SPACE_AVAILABLE:
    case U_VARIABLE_RANGE_EXHAUSTED:
    case U_REGEX_STACK_OVERFLOW:
    case U_REGEX_PATTERN_TOO_BIG:
      return absl::StatusCode::kResourceExhausted;
    case U_INDEX_OUTOFBOUNDS_ERROR:
    case U_PRIMARY_TOO_LONG_ERROR:
    case U_TOO_MANY_ALIASES_ERROR:
    case U_NUMBER_ARG_OUTOFBOUNDS_ERROR:
    case U_REGEX_NUMBER_TOO_BIG:
    case U_IDNA_LABEL_TOO_LONG_ERROR:
    case U_IDNA_DOMAIN_NAME_TOO_LONG_ERROR:
      return absl::StatusCode::kOutOfRange;
    case U_UNSUPPORTED_ERROR:
    case U_UNSUPPORTED_ESCAPE_SEQUENCE:
    case U_STATE_TOO_OLD_ERROR:
    case U_UNSUPPORTED_PROPERTY:
    case U_UNSUPPORTED_ATTRIBUTE:
    case U_REGEX_UNIMPLEMENTED:
      return absl::StatusCode::kUnimplemented;
    case U_BRK_INIT_ERROR:
    case U_REGEX_INVALID_STATE:
    case U_PLUGIN_TOO_HIGH:
    case U_PLUGIN_DIDNT_SET_LEVEL:
      return absl::StatusCode::kFailedPrecondition;
    case U_NO_WRITE_PERMISSION:
      return absl::StatusCode::kPermissionDenied;
    case U_REGEX_TIME_OUT:
      return absl::StatusCode::kDeadlineExceeded;
    case U_REGEX_STOPPED_BY_CALLER:
      return absl::StatusCode::kCancelled;
    case U_ILLEGAL_ARGUMENT_ERROR:
    case U_INVALID_FORMAT_ERROR:
    case U_MESSAGE_PARSE_ERROR:
    case U_PARSE_ERROR:
    case U_INVALID_CHAR_FOUND:
    case U_TRUNCATED_CHAR_FOUND:
    case U_ILLEGAL_CHAR_FOUND:
    case U_INVALID_TABLE_FORMAT:
    case U_RESOURCE_TYPE_MISMATCH:
    case U_ILLEGAL_ESCAPE_SEQUENCE:
    case U_CE_NOT_FOUND_ERROR:
    case U_USELESS_COLLATOR_ERROR:
    case U_REGEX_RULE_SYNTAX:
    case U_REGEX_BAD_ESCAPE_SEQUENCE:
    case U_REGEX_PROPERTY_SYNTAX:
    case U_REGEX_MISMATCHED_PAREN:
    case U_REGEX_BAD_INTERVAL:
    case U_REGEX_MAX_LT_MIN:
    case U_REGEX_INVALID_BACK_REF:
    case U_REGEX_INVALID_FLAG:
    case U_REGEX_LOOK_BEHIND_LIMIT:
    case U_REGEX_SET_CONTAINS_STRING:
    case U_REGEX_MISSING_CLOSE_BRACKET:
    case U_REGEX_INVALID_RANGE:
    case U_REGEX_INVALID_CAPTURE_GROUP_NAME:
    case U_STRINGPREP_PROHIBITED_ERROR:
    case U_STRINGPREP_UNASSIGNED_ERROR:
    case U_STRINGPREP_CHECK_BIDI_ERROR:
    case U_IDNA_STD3_ASCII_RULES_ERROR:
    case U_IDNA_ACE_PREFIX_ERROR:
    case U_IDNA_VERIFICATION_ERROR:
    case U_IDNA_ZERO_LENGTH_LABEL_ERROR:
      return absl::StatusCode::kInvalidArgument;
    case U_UNDEFINED_VARIABLE:
    case U_INVALID_RBT_SYNTAX:
      return absl::StatusCode::kUnknown;
    // Codes named nowhere above fall through to the range checks.
    default:
      break;
  }
  // Rule-syntax errors of transliterators, formats and break iterators; the codes of those
  // ranges with another meaning are handled above.
  const bool transliterator_rule = code >= U_BAD_VARIABLE_DEFINITION && code <= U_INVALID_FUNCTION;
  const bool format_syntax = code >= U_UNEXPECTED_TOKEN && code <= U_NUMBER_SKELETON_SYNTAX_ERROR;
  // Both ends of each range are inclusive: U_BRK_MALFORMED_RULE_TAG, the top of the break range,
  // maps to INVALID_ARGUMENT. U_REGEX_OCTAL_TOO_BIG is neither named nor in a range, so it ends as
  // UNKNOWN.
  const bool break_rule = code >= U_BRK_HEX_DIGITS_EXPECTED && code <= U_BRK_MALFORMED_RULE_TAG;
  if (transliterator_rule || format_syntax || break_rule) {
    return absl::StatusCode::kInvalidArgument;
  }
  // Any other positive value, such as 123456, reaches this line.
  return absl::StatusCode::kUnknown;
}

std::string ContextText(const UChar* context) {
  return StringFromUnicodeString(icu::UnicodeString(context, u_strlen(context)));
}

}  // namespace

absl::string_view IcuErrorSpaceImpl::space_name() { return "ICU"; }

std::string IcuErrorSpaceImpl::code_to_string(int code) {
  // ICU supplies the name, so code 7 gives "U_MEMORY_ALLOCATION_ERROR".
  return u_errorName(static_cast<UErrorCode>(code));
}

absl::StatusCode IcuErrorSpaceImpl::canonical_code(int code) {
  // U_ZERO_ERROR and ICU's warnings, which are negative, all count as success here.
  if (code <= 0) return absl::StatusCode::kOk;
  return CanonicalCodeOfFailure(code);
}

const util::ErrorSpace* IcuErrorSpace() { return IcuErrorSpaceImpl::GetBase(); }

absl::Status StatusFromUErrorCode(UErrorCode code, absl::string_view message) {
  // A warning is passed on as code 0, so StatusFromUErrorCode(U_USING_DEFAULT_WARNING, ...) is OK.
  return util::MakeStatus(IcuErrorSpace(), code > 0 ? code : 0, message);
}

absl::Status MoveIcuErrorIntoStatus(icu::ErrorCode* code, absl::string_view message) {
  CHECK(code != nullptr) << "code";
  // reset() hands back the held code and puts the holder back to success, so the caller can reuse
  // the same holder for the next ICU call.
  const UErrorCode value = code->reset();
  return StatusFromUErrorCode(value, message);
}

absl::Status MoveIcuErrorIntoStatus(icu::ErrorCode* code, absl::string_view message,
                                    const UParseError& parse_error) {
  CHECK(code != nullptr) << "code";
  const std::string where = FormatParseError(parse_error);
  // With an empty parse error the message stays as given; with offset 5 and pre-context "ab" it
  // becomes "m at offset: 5 pre-context: 'ab'".
  if (where.empty()) return MoveIcuErrorIntoStatus(code, message);
  return MoveIcuErrorIntoStatus(code, absl::StrCat(message, " at ", where));
}

std::string FormatParseError(const UParseError& parse_error) {
  std::vector<std::string> parts;
  // A line or offset of zero or below counts as absent, so a parse error with only an offset has
  // no "line:" part.
  if (parse_error.line > 0) parts.push_back(absl::StrCat("line: ", parse_error.line));
  if (parse_error.offset > 0) parts.push_back(absl::StrCat("offset: ", parse_error.offset));
  if (parse_error.preContext[0] != 0) {
    parts.push_back(absl::StrCat("pre-context: '", ContextText(parse_error.preContext), "'"));
  }
  if (parse_error.postContext[0] != 0) {
    parts.push_back(absl::StrCat("post-context: '", ContextText(parse_error.postContext), "'"));
  }
  // Parts are joined by single spaces; with no parts the result is empty.
  return absl::StrJoin(parts, " ");
}

icu::UnicodeString UnicodeStringFromUTF8(absl::string_view utf8) {
  // Ill-formed input still converts: "a\xFF" gives two units, 'a' and one replacement.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
}

icu::UnicodeString UnicodeStringFromStringPiece(absl::string_view utf8) {
  return UnicodeStringFromUTF8(utf8);
}

// char32_t and UChar32 are both 32-bit code-point units, so the data is passed through as is, with
// the count in code points.
icu::UnicodeString UnicodeStringFromUTF32(const std::u32string& utf32) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(utf32.data()),
                                       static_cast<int32_t>(utf32.size()));
}

icu::UnicodeString UnicodeStringFromUnicodeText(const UnicodeText& text) {
  icu::UnicodeString result;
  // Valid UTF-8 never needs more UTF-16 units than it has bytes, so utf8_length() + 1 units are
  // enough.
  const int32_t capacity = text.utf8_length() + 1;
  UChar* buffer = result.getBuffer(capacity);
  int32_t length = 0;
  zellicu::ErrorCode error;
  u_strFromUTF8Lenient(buffer, capacity, &length, text.utf8_data(), text.utf8_length(), error);
  // If the conversion fails, a length of 0 is released and the result is empty.
  result.releaseBuffer(error.isSuccess() ? length : 0);
  return result;
}

std::string StringFromUnicodeString(const icu::UnicodeString& text) {
  std::string result;
  // One unit never needs more than 3 UTF-8 bytes, and a surrogate pair needs 4 for its 2 units, so
  // 3 * length bytes is a bound for the whole string.
  result.reserve(3 * static_cast<size_t>(text.length()));
  text.toUTF8String(result);
  return result;
}

std::u32string UTF32FromUnicodeString(const icu::UnicodeString& text) {
  const int32_t count = text.countChar32();
  std::u32string result(count, U'\0');
  zellicu::ErrorCode error;
  text.toUTF32(reinterpret_cast<UChar32*>(&result[0]), count, error);
  return result;
}

UnicodeText UnicodeTextFromUnicodeString(const icu::UnicodeString& text) {
  const int capacity = 3 * text.length();
  // The same 3-per-unit bound applies; the checked sink stops at capacity rather than writing past
  // it. An empty string gives capacity 0 and an empty result.
  char* buffer = new char[capacity];
  icu::CheckedArrayByteSink sink(buffer, capacity);
  text.toUTF8(sink);
  UnicodeText result;
  // The UnicodeText takes ownership of buffer, keeping only the bytes actually written as its
  // length.
  result.TakeOwnershipOfUTF8(buffer, sink.NumberOfBytesWritten(), capacity);
  return result;
}

// A negative start is treated as 0. A trail unit found on its own stops the scan, a lead unit
// stops it unless a trail follows, and a full pair is stepped over as two units. For a, D800, b,
// DC00 the result is 1; from start 2 it is 3.
int SpanStructurallyValid(const icu::UnicodeString& text, int start) {
  const int length = text.length();
  int i = start < 0 ? 0 : start;
  while (i < length) {
    const UChar unit = text.charAt(i);
    if (U16_IS_TRAIL(unit)) return i;
    if (U16_IS_LEAD(unit)) {
      if (i + 1 >= length || !U16_IS_TRAIL(text.charAt(i + 1))) return i;
      i += 2;
      continue;
    }
    ++i;
  }
  return length;
}

bool IsStructurallyValid(const icu::UnicodeString& text) {
  return SpanStructurallyValid(text) == text.length();
}

// The value must fit one UChar and must not be a surrogate itself, otherwise a replacement could
// form a new pair or another unpaired unit.
void CoerceToStructurallyValid(icu::UnicodeString* text, UChar32 replace_char) {
  CHECK(U_IS_BMP(replace_char) && !U_IS_SURROGATE(replace_char))
      << "replace_char must be a non-surrogate BMP code point";
  // Each repair writes a single unit, so the length does not change. The unit at i is no longer a
  // surrogate, so the next scan from i moves past it.
  for (int i = SpanStructurallyValid(*text); i < text->length();
       i = SpanStructurallyValid(*text, i)) {
    text->setCharAt(i, static_cast<UChar>(replace_char));
  }
}

}  // namespace i18n_utils

// Other initialisers may declare this one as a dependency to run after the ICU glue is linked in.
REGISTER_MODULE_INITIALIZER(icu_error_space, {});
