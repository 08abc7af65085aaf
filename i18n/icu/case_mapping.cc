/*
 * Wraps ICU's UTF-8 case mapping so each call returns a new std::string. The locale is copied into
 * a NUL-terminated string for ICU, output goes through a byte sink that appends to the result, and
 * an error holder logs any ICU failure when it goes out of scope.
 */
#include "i18n/icu/case_mapping.h"

#include <cstdint>
#include <string>

#include "i18n/icu/error_code.h"
#include "unicode/bytestream.h"
#include "unicode/casemap.h"
#include "unicode/stringoptions.h"

namespace zellicu {
namespace {

// Title-case the text as one unit, without lower-casing the letters after the first.
constexpr uint32_t kTitleFirstOptions = U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE;
// Fails the build if the values of ICU's title-casing option bits ever change.
static_assert(kTitleFirstOptions == 0x120, "ICU title-casing option bits moved");

icu::StringPiece Piece(absl::string_view text) {
  // ICU's StringPiece takes an int32_t length, so the size is cast.
  return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

std::string ToLower(absl::string_view locale, absl::string_view text) {
  const std::string locale_id(locale);
  std::string result;
  icu::StringByteSink<std::string> sink(&result);
  ErrorCode error;
  // Options 0 and no edits record request plain locale-sensitive lower-casing.
  icu::CaseMap::utf8ToLower(locale_id.c_str(), 0, Piece(text), sink, nullptr, error);
  return result;
}

std::string ToUpper(absl::string_view locale, absl::string_view text) {
  const std::string locale_id(locale);
  std::string result;
  icu::StringByteSink<std::string> sink(&result);
  ErrorCode error;
  icu::CaseMap::utf8ToUpper(locale_id.c_str(), 0, Piece(text), sink, nullptr, error);
  return result;
}

std::string ToTitleFirst(absl::string_view locale, absl::string_view text) {
  const std::string locale_id(locale);
  std::string result;
  icu::StringByteSink<std::string> sink(&result);
  ErrorCode error;
  // With the whole-string option the text is one title-casing unit, so no break iterator is
  // passed.
  icu::CaseMap::utf8ToTitle(locale_id.c_str(), kTitleFirstOptions, nullptr, Piece(text), sink,
                            nullptr, error);
  return result;
}

// The result is built in a new string and then assigned, because ICU reads from `*text` while it
// writes.
void ToTitleFirst(absl::string_view locale, std::string* text) {
  *text = ToTitleFirst(locale, absl::string_view(*text));
}

std::string Fold(absl::string_view text) {
  std::string result;
  icu::StringByteSink<std::string> sink(&result);
  ErrorCode error;
  // Options 0 select the default folding; no locale is taken.
  icu::CaseMap::utf8Fold(0, Piece(text), sink, nullptr, error);
  return result;
}

}  // namespace zellicu
