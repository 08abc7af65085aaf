// Glue between ICU and the rest of the library: the error space "ICU", which turns an ICU error
// code into a status with the right canonical code; moving an ICU error (and a rule-parse error)
// into a status; conversions between `icu::UnicodeString`, UTF-8, UTF-32 and UnicodeText; and
// validity and repair of UTF-16 strings.
//
//   zellicu::ErrorCode error;
//   auto* transliterator = icu::Transliterator::createFromRules(id, rules, dir, parse_error, error);
//   absl::Status status =
//       i18n_utils::MoveIcuErrorIntoStatus(&error, "bad rules", parse_error);
//
// Conversions never fail on text: unpaired surrogates become U+FFFD on the way to UTF-8 and
// ill-formed UTF-8 becomes U+FFFD on the way to UTF-16. All functions are thread-safe.
#ifndef I18N_UTILS_INTERNAL_ICU_UTIL_H_
#define I18N_UTILS_INTERNAL_ICU_UTIL_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "unicode/errorcode.h"
#include "unicode/parseerr.h"
#include "unicode/unistr.h"
#include "unicode/utypes.h"
#include "util/task/error_space.h"
#include "util/utf8/internal/unicode_text.h"

namespace i18n_utils {

// The error space "ICU": codes are `UErrorCode` values, texts their ICU names. Codes <= 0
// (success and warnings) map to OK; positive codes to the canonical code of their kind, UNKNOWN
// for any code without one.
class IcuErrorSpaceImpl : public util::ErrorSpaceImpl<IcuErrorSpaceImpl> {
 public:
  static absl::string_view space_name();
  static std::string code_to_string(int code);
  static absl::StatusCode canonical_code(int code);
};
const util::ErrorSpace* IcuErrorSpace();

// A status in the ICU space with `code` and `message`; OK for a code <= 0.
absl::Status StatusFromUErrorCode(UErrorCode code, absl::string_view message);
// The status of `*code` (which must not be null) with `message`; the holder is reset to success.
absl::Status MoveIcuErrorIntoStatus(icu::ErrorCode* code, absl::string_view message);
// As above; when `parse_error` shows anything, the message gets " at " and its text.
absl::Status MoveIcuErrorIntoStatus(icu::ErrorCode* code, absl::string_view message,
                                    const UParseError& parse_error);
// "line: L offset: O pre-context: '...' post-context: '...'", with each part only when present
// (numbers above 0, contexts not empty); empty when nothing is.
std::string FormatParseError(const UParseError& parse_error);

icu::UnicodeString UnicodeStringFromUTF8(absl::string_view utf8);
icu::UnicodeString UnicodeStringFromStringPiece(absl::string_view utf8);
icu::UnicodeString UnicodeStringFromUTF32(const std::u32string& utf32);
icu::UnicodeString UnicodeStringFromUnicodeText(const UnicodeText& text);
std::string StringFromUnicodeString(const icu::UnicodeString& text);
std::u32string UTF32FromUnicodeString(const icu::UnicodeString& text);
// An owning UnicodeText of `text`'s UTF-8 form.
UnicodeText UnicodeTextFromUnicodeString(const icu::UnicodeString& text);

// The index of the first unpaired surrogate unit at or after `start`, or the length.
int SpanStructurallyValid(const icu::UnicodeString& text, int start = 0);
bool IsStructurallyValid(const icu::UnicodeString& text);
// Replaces every unpaired surrogate unit of `*text` with `replace_char`, which must be a BMP code
// point that is not a surrogate (fatal otherwise).
void CoerceToStructurallyValid(icu::UnicodeString* text, UChar32 replace_char);

}  // namespace i18n_utils

#endif  // I18N_UTILS_INTERNAL_ICU_UTIL_H_
