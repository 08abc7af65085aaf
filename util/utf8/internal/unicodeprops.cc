/*
 * Exposes the fixed character classes as shared UTF8StateTableProperty objects, each built on
 * first call from its generated property, scan and optional scan-not machines. The class accessor
 * then returns that same pointer forever. The Is, IsUTF8, Span and SpanNot wrappers delegate to
 * the accessor; their string_view overloads clamp the length to int. A few wrappers answer ASCII
 * cases before calling the machine. The whitespace-look span and phrase-delimiter test call
 * generic machine functions directly, and script lookup goes through ICU.
 */
#include "util/utf8/internal/unicodeprops.h"

#include <string.h>

#include <climits>

#include "i18n/icu/error_code.h"
#include "i18n/icu/icu_utf8.h"
#include "unicode/uscript.h"
#include "unicode/utf8.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unicodeprops_tables.h"
#include "util/utf8/proptables/script_enum.h"

namespace {

// The machine type is taken from the first two arguments, so a null scan-not machine needs no cast.
template <typename Machine>
struct SameType {
  using type = Machine;
};

// Allocates with new and never deletes. Each caller keeps the result in a function-local static,
// so a class is built once and lives until the process exits.
template <typename Machine>
const UTF8StateTableProperty* MakeProperty(const Machine* property, const Machine* scan,
                                           const typename SameType<Machine>::type* scan_not) {
  return new UTF8StateTableProperty(property, scan, scan_not);
}

// Spans take an int length, so a text longer than INT_MAX bytes is examined only up to its first
// INT_MAX bytes.
int ClampedLength(absl::string_view text) {
  return text.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size());
}

// Whether the first character of `text` (not empty) is well-formed UTF-8, so that a property
// machine, which trusts its input, may read it.
bool FirstCharacterIsWellFormed(absl::string_view text) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = 0;
  UChar32 c;
  // U8_NEXT reads no further than the clamped length and leaves c negative for an ill-formed or
  // cut-off sequence.
  U8_NEXT(s, i, ClampedLength(text), c);
  return c >= 0;
}

}  // namespace

const UTF8StateTableProperty* UnicodeProps::Whitespace() {
  // C++ initializes a function-local static once, even with concurrent first calls, so all threads
  // share one property.
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_whitespace, &utf8scan_whitespace, &utf8scannot_whitespace);
  return property;
}

bool UnicodeProps::IsWhitespace(int c) {
  // Plain space, the most common case, is answered without consulting the machine.
  if (c == ' ') return true;
  return Whitespace()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8Whitespace(absl::string_view text) {
  // A leading ASCII space byte is always a whole character, so it needs no decoding.
  if (!text.empty() && text[0] == ' ') return true;
  return Whitespace()->HoldsFor(text);
}

bool UnicodeProps::IsUTF8Whitespace(const char* text) {
  // strnlen caps the scan at UTFmax bytes, so a text without a NUL is never read past one
  // character's length; an earlier NUL shortens the text.
  return IsUTF8Whitespace(absl::string_view(text, strnlen(text, UTFmax)));
}

int UnicodeProps::SpanUTF8Whitespace(const char* s, int len) {
  return Whitespace()->Span(s, len);
}

int UnicodeProps::SpanUTF8Whitespace(absl::string_view text) {
  // The clamped length keeps the int argument non-negative for very large views.
  return Whitespace()->Span(text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotWhitespace(const char* s, int len) {
  // SpanNot passes ill-formed bytes, since they decode as U+FFFD, which this class does not hold.
  return Whitespace()->SpanNot(s, len);
}

int UnicodeProps::SpanUTF8NotWhitespace(absl::string_view text) {
  return Whitespace()->SpanNot(text.data(), ClampedLength(text));
}

const UTF8StateTableProperty* UnicodeProps::HorizWhitespace() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_horiz_whitespace, &utf8scan_horiz_whitespace, &utf8scannot_horiz_whitespace);
  return property;
}

bool UnicodeProps::IsHorizWhitespace(int c) {
  return HorizWhitespace()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8HorizWhitespace(absl::string_view text) {
  return HorizWhitespace()->HoldsFor(text);
}

int UnicodeProps::SpanUTF8HorizWhitespace(const char* s, int len) {
  return HorizWhitespace()->Span(s, len);
}

int UnicodeProps::SpanUTF8HorizWhitespace(absl::string_view text) {
  return HorizWhitespace()->Span(text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotHorizWhitespace(const char* s, int len) {
  return HorizWhitespace()->SpanNot(s, len);
}

const UTF8StateTableProperty* UnicodeProps::CJKLetter() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_cjk_letter, &utf8scan_cjk_letter, &utf8scannot_cjk_letter);
  return property;
}

bool UnicodeProps::IsCJKLetter(int c) {
  // Any value below 0x80, negatives included, returns false without a lookup.
  if (c < 0x80) return false;
  return CJKLetter()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8CJKLetter(absl::string_view text) {
  // An empty text or one starting with an ASCII byte returns false before the machine reads
  // anything.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0x80) return false;
  return CJKLetter()->HoldsFor(text);
}

int UnicodeProps::SpanUTF8CJKLetter(const char* s, int len) {
  return CJKLetter()->Span(s, len);
}

int UnicodeProps::SpanUTF8CJKLetter(absl::string_view text) {
  return CJKLetter()->Span(text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotCJKLetter(const char* s, int len) {
  return CJKLetter()->SpanNot(s, len);
}

const UTF8StateTableProperty* UnicodeProps::ChineseLetter() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_chinese_letter, &utf8scan_chinese_letter, &utf8scannot_chinese_letter);
  return property;
}

bool UnicodeProps::IsChineseLetter(int c) {
  return ChineseLetter()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8ChineseLetter(absl::string_view text) {
  return ChineseLetter()->HoldsFor(text);
}

int UnicodeProps::SpanUTF8ChineseLetter(const char* s, int len) {
  return ChineseLetter()->Span(s, len);
}

int UnicodeProps::SpanUTF8ChineseLetter(absl::string_view text) {
  return ChineseLetter()->Span(text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotChineseLetter(const char* s, int len) {
  return ChineseLetter()->SpanNot(s, len);
}

const UTF8StateTableProperty* UnicodeProps::JapaneseLetter() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_japanese_letter, &utf8scan_japanese_letter, &utf8scannot_japanese_letter);
  return property;
}

bool UnicodeProps::IsJapaneseLetter(int c) {
  return JapaneseLetter()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8JapaneseLetter(absl::string_view text) {
  return JapaneseLetter()->HoldsFor(text);
}

int UnicodeProps::SpanUTF8JapaneseLetter(const char* s, int len) {
  return JapaneseLetter()->Span(s, len);
}

int UnicodeProps::SpanUTF8JapaneseLetter(absl::string_view text) {
  return JapaneseLetter()->Span(text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotJapaneseLetter(const char* s, int len) {
  return JapaneseLetter()->SpanNot(s, len);
}

const UTF8StateTableProperty* UnicodeProps::KoreanLetter() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_korean_letter, &utf8scan_korean_letter, &utf8scannot_korean_letter);
  return property;
}

bool UnicodeProps::IsKoreanLetter(int c) {
  return KoreanLetter()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8KoreanLetter(absl::string_view text) {
  return KoreanLetter()->HoldsFor(text);
}

int UnicodeProps::SpanUTF8KoreanLetter(const char* s, int len) {
  return KoreanLetter()->Span(s, len);
}

int UnicodeProps::SpanUTF8KoreanLetter(absl::string_view text) {
  return KoreanLetter()->Span(text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotKoreanLetter(const char* s, int len) {
  return KoreanLetter()->SpanNot(s, len);
}

const UTF8StateTableProperty* UnicodeProps::KoreanSyllable() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_korean_syllable, &utf8scan_korean_syllable, &utf8scannot_korean_syllable);
  return property;
}

bool UnicodeProps::IsKoreanSyllable(int c) {
  return KoreanSyllable()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8KoreanSyllable(absl::string_view text) {
  return KoreanSyllable()->HoldsFor(text);
}

int UnicodeProps::SpanUTF8KoreanSyllable(const char* s, int len) {
  return KoreanSyllable()->Span(s, len);
}

int UnicodeProps::SpanUTF8KoreanSyllable(absl::string_view text) {
  return KoreanSyllable()->Span(text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotKoreanSyllable(const char* s, int len) {
  return KoreanSyllable()->SpanNot(s, len);
}

const UTF8StateTableProperty* UnicodeProps::Letter() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_letter, &utf8scan_letter, &utf8scannot_letter);
  return property;
}

bool UnicodeProps::IsLetter(int c) {
  return Letter()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8Letter(absl::string_view text) {
  return Letter()->HoldsFor(text);
}

int UnicodeProps::SpanUTF8Letter(const char* s, int len) {
  return Letter()->Span(s, len);
}

int UnicodeProps::SpanUTF8Letter(absl::string_view text) {
  return Letter()->Span(text.data(), ClampedLength(text));
}

int UnicodeProps::SpanUTF8NotLetter(const char* s, int len) {
  return Letter()->SpanNot(s, len);
}

const UTF8StateTableProperty* UnicodeProps::Upper() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_upper, &utf8scan_upper, nullptr);
  return property;
}

bool UnicodeProps::IsUpper(int c) {
  return Upper()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8Upper(absl::string_view text) {
  return Upper()->HoldsFor(text);
}

int UnicodeProps::SpanUTF8Upper(const char* s, int len) {
  return Upper()->Span(s, len);
}

int UnicodeProps::SpanUTF8Upper(absl::string_view text) {
  return Upper()->Span(text.data(), ClampedLength(text));
}

const UTF8StateTableProperty* UnicodeProps::Title() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_title, &utf8scan_title, nullptr);
  return property;
}

bool UnicodeProps::IsTitle(int c) {
  return Title()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8Title(absl::string_view text) {
  return Title()->HoldsFor(text);
}

int UnicodeProps::SpanUTF8Title(const char* s, int len) {
  return Title()->Span(s, len);
}

int UnicodeProps::SpanUTF8Title(absl::string_view text) {
  return Title()->Span(text.data(), ClampedLength(text));
}

const UTF8StateTableProperty* UnicodeProps::Lower() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_lower, &utf8scan_lower, nullptr);
  return property;
}

bool UnicodeProps::IsLower(int c) {
  return Lower()->HoldsFor(c);
}

bool UnicodeProps::IsUTF8Lower(absl::string_view text) {
  return Lower()->HoldsFor(text);
}

bool UnicodeProps::IsUTF8Lower(const char* text) {
  // Like the NUL-terminated whitespace test, it examines at most UTFmax bytes, but has no ASCII
  // shortcut.
  return IsUTF8Lower(absl::string_view(text, strnlen(text, UTFmax)));
}

int UnicodeProps::SpanUTF8Lower(const char* s, int len) {
  return Lower()->Span(s, len);
}

int UnicodeProps::SpanUTF8Lower(absl::string_view text) {
  return Lower()->Span(text.data(), ClampedLength(text));
}

const UTF8StateTableProperty* UnicodeProps::ThaiLetter() {
  static const UTF8StateTableProperty* const property =
      MakeProperty(&utf8prop_thai_letter, &utf8scan_thai_letter, nullptr);
  return property;
}

int UnicodeProps::SpanUTF8WhitespaceLook(const char* s, int len) {
  // Returning early for zero or negative lengths also prevents a negative int from becoming a huge
  // string_view size.
  if (len <= 0) return 0;
  size_t consumed = 0;
  // Only the byte count written through consumed is used; it cannot exceed len, so the cast back
  // to int is exact.
  UTF8GenericScan(&utf8scan_whitespace_look, absl::string_view(s, len), &consumed);
  return static_cast<int>(consumed);
}

int UnicodeProps::SpanUTF8WhitespaceLook(absl::string_view text) {
  return SpanUTF8WhitespaceLook(text.data(), ClampedLength(text));
}

bool UnicodeProps::IsUTF8PhraseDelimiter(absl::string_view text) {
  if (text.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  // The ASCII double quote is a delimiter; every other ASCII byte is not, so the machine is only
  // consulted for non-ASCII lead bytes.
  if (first == '"') return true;
  if (first < 0x80) return false;
  // No phrase delimiter is U+FFFD, so an ill-formed first character is not one.
  return FirstCharacterIsWellFormed(text) &&
         UTF8HasGenericProperty(utf8prop_phrase_delimiter, text.data());
}

int UnicodeProps::GetScriptNum(int c) {
  // Negative values, surrogates and values above U+10FFFF get Common without calling ICU.
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return UScript_Common;
  zellicu::ErrorCode error;
  // ICU's script code is mapped into the UnicodeScript numbering that callers expect.
  return UnicodeScriptFromIcuScriptCode(uscript_getScript(c, error));
}

int UnicodeProps::GetUTF8ScriptNum(absl::string_view text) {
  // Any value FirstCodePoint returns goes through the range check in GetScriptNum.
  return GetScriptNum(zellicu::FirstCodePoint(text));
}
