/*
 * Classifies characters as letters and changes their case. The letter set is ASCII letters,
 * digits, '+' and '_' plus Unicode letters, with a separate CJK test. Case changes work on whole
 * strings and on single characters. The file also compares and fingerprints text ignoring case,
 * classifies the capitalisation pattern of a string, and converts between full-width and
 * half-width forms. Character lengths come from the lead byte through a nibble table, and decoding
 * goes through isvalidcharntorune capped at UTFmax bytes. Lower-casing of strings and single
 * characters goes through UniLib::ToLowerHack with the ja_normalize flag, while the
 * case-insensitive comparator and fingerprint use UniLib::ToLower.
 */
#include "i18n/utf8/letters_and_case.h"

#include <string.h>

#include <algorithm>

#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/strings/str_format.h"
#include "platform/fingerprint_interleaved.h"
#include "strings/escaping.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unilib.h"

// Read on each lower-casing call through JaNormalize and passed to ToLowerHack; it has no help
// text.
ABSL_FLAG(bool, ja_normalize, true, "");

namespace {

// Indexed by a byte's high four bits: bytes below 0xC0 (ASCII and continuation bytes alike) give
// 1, C and D give 2, E gives 3 and F gives 4, so a stray continuation byte steps a single byte.
constexpr int kLengthByHighNibble[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};

int LengthByLeadByte(char lead) {
  return kLengthByHighNibble[static_cast<unsigned char>(lead) >> 4];
}

// Continuation bytes have the bit form 10xxxxxx.
bool IsTrail(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }

// The 65 ASCII letters: '+', '0'-'9', 'A'-'Z', '_', 'a'-'z'.
bool IsAsciiLetter(int c) {
  return c == '+' || c == '_' || IsAsciiDigit(c) || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

bool JaNormalize() { return absl::GetFlag(FLAGS_ja_normalize); }

// Keeps a very long span from wrapping to a negative int; a negative difference passes through,
// and DecodeFirst treats it as empty.
int ClampToInt(ptrdiff_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int>(n); }

// Decodes the first character of the `len` bytes at `s` and returns its length; 0 when it is
// cut short or ill-formed.
int DecodeFirst(const char* s, int len, Rune* rune) {
  if (len <= 0) return 0;
  int consumed;
  // Capping at UTFmax limits the decoder to one character's worth of bytes; a sequence cut by len
  // fails instead of reading past it.
  if (!isvalidcharntorune(s, std::min(len, static_cast<int>(UTFmax)), rune, &consumed)) return 0;
  return consumed;
}

// The first character of a zero-terminated string: its length is capped by the zero byte.
int LengthToZeroByte(const char* s) { return static_cast<int>(strnlen(s, UTFmax)); }

}  // namespace

// ---- Letters ----

bool IsVorpexLetter(int c) {
  // ASCII uses this file's own set, so '+', '_' and digits count and other ASCII punctuation never
  // does; all other values are left to UnicodeProps.
  if (c >= 0 && c < 128) return IsAsciiLetter(c);
  return UnicodeProps::IsLetter(c);
}

// *is_cjk is always written; a CJK letter returns true at once, and the non-CJK test would reject
// it anyway.
bool IsVorpexLetter(int c, bool* is_cjk) {
  *is_cjk = UnicodeProps::IsCJKLetter(c);
  return *is_cjk || IsVorpexNonCJKCharacter(c);
}

bool IsVorpexCJKCharacter(int c) { return UnicodeProps::IsCJKLetter(c); }

// CJK letters are excluded before the general letter test.
bool IsVorpexNonCJKCharacter(int c) {
  if (c >= 0 && c < 128) return IsAsciiLetter(c);
  if (UnicodeProps::IsCJKLetter(c)) return false;
  return UnicodeProps::IsLetter(c);
}

// The core of the IsVorpexUTF8Letter overloads. code_point and length are always written, even for
// non-letters, so callers can step through text by *length. An empty range gives length 0 and
// Runeerror; otherwise length is at least 1.
bool IsVorpexUTF8Letter(const char* begin, const char* end, int* code_point, int* length,
                        bool* is_cjk) {
  if (is_cjk != nullptr) *is_cjk = false;
  if (begin >= end) {
    *code_point = Runeerror;
    *length = 0;
    return false;
  }
  const unsigned char first = *begin;
  // ASCII takes a fast path, and code_point holds the byte even for a non-letter, which
  // LeadingVorpexUTF8Term uses for its digit test.
  if (first < 0x80) {
    *code_point = first;
    *length = 1;
    return IsAsciiLetter(first);
  }
  Rune rune;
  int consumed;
  const int available = ClampToInt(end - begin);
  if (isvalidcharntorune(begin, std::min(available, static_cast<int>(UTFmax)), &rune,
                         &consumed) &&
      consumed > 0) {
    *code_point = rune;
    *length = consumed;
    // The CJK answer is reported only when asked for; with a null is_cjk, a CJK letter is judged
    // by IsLetter alone.
    if (is_cjk != nullptr && UnicodeProps::IsCJKLetter(rune)) {
      *is_cjk = true;
      return true;
    }
    return UnicodeProps::IsLetter(rune);
  }
  // An ill-formed or cut sequence is skipped together with the continuation bytes after its first
  // byte: FF 80 80 'a' gives length 3, and the next call starts at 'a'.
  int bad = 1;
  while (bad < available && IsTrail(begin[bad])) ++bad;
  *code_point = Runeerror;
  *length = bad;
  return false;
}

bool IsVorpexUTF8Letter(const char* begin, const char* end, int* code_point, int* length) {
  return IsVorpexUTF8Letter(begin, end, code_point, length, nullptr);
}

bool IsVorpexUTF8Letter(const char* begin, const char* end, int* length) {
  int code_point;
  return IsVorpexUTF8Letter(begin, end, &code_point, length, nullptr);
}

bool IsVorpexUTF8Letter(const char* begin, const char* end) {
  int code_point, length;
  return IsVorpexUTF8Letter(begin, end, &code_point, &length, nullptr);
}

// The zero-terminated forms run strlen over the whole string first, then judge only its first
// character.
bool IsVorpexUTF8Letter(const char* s, int* code_point, int* length) {
  return IsVorpexUTF8Letter(s, s + strlen(s), code_point, length, nullptr);
}

bool IsVorpexUTF8Letter(const char* s, int* length) {
  int code_point;
  return IsVorpexUTF8Letter(s, s + strlen(s), &code_point, length, nullptr);
}

bool IsVorpexUTF8Letter(const char* s) {
  int code_point, length;
  return IsVorpexUTF8Letter(s, s + strlen(s), &code_point, &length, nullptr);
}

// Decodes at most UTFmax bytes of [p, end) and returns false for empty, cut or ill-formed input,
// without reporting a length.
bool IsVorpexUTF8LetterKnownLength(const char* p, const char* end) {
  Rune rune;
  return DecodeFirst(p, ClampToInt(end - p), &rune) > 0 && IsVorpexLetter(rune);
}

bool IsVorpexUTF8LetterKnownLength(const char* p, const char* end, bool* is_cjk) {
  *is_cjk = false;
  Rune rune;
  return DecodeFirst(p, ClampToInt(end - p), &rune) > 0 && IsVorpexLetter(rune, is_cjk);
}

// Skips characters until one starts a term, then takes the run of such characters. Each step uses
// the length the letter test wrote, which is at least 1 while p < end, so both loops advance. For
// "  ab1 c" the term is "ab1" and the result is 5, the offset just past it. With no term, the term
// is empty and the result is 0.
int LeadingVorpexUTF8Term(absl::string_view text, absl::string_view* term) {
  const char* const end = text.data() + text.size();
  const char* p = text.data();
  int code_point, length;
  const auto starts_term = [&](const char* at) {
    const bool letter = IsVorpexUTF8Letter(at, end, &code_point, &length, nullptr);
    return letter || IsAsciiDigit(code_point);
  };
  while (p < end && !starts_term(p)) p += length;
  if (p >= end) {
    *term = absl::string_view();
    return 0;
  }
  const char* const start = p;
  while (p < end && starts_term(p)) p += length;
  *term = absl::string_view(start, p - start);
  return static_cast<int>(p - text.data());
}

// ---- Case of whole strings ----

std::string UTF8ToUpper(absl::string_view text) { return UniLib::ToUpper(text); }

void UTF8UpperString(std::string* s) { *s = UniLib::ToUpper(*s); }

std::string UTF8ToLower(absl::string_view text) {
  return util_utf8_deprecated::UTF8LowerString(text);
}

void UTF8LowerString(std::string* s) { util_utf8_deprecated::UTF8LowerString(s); }

namespace util_utf8_deprecated {

// A negative len is treated as empty text.
std::string UTF8ToLower(const char* text, int len, OffsetMap* offsets) {
  return UniLib::ToLowerHack(absl::string_view(text, len > 0 ? len : 0), JaNormalize(), offsets);
}

std::string UTF8LowerString(absl::string_view text, OffsetMap* offsets) {
  return UniLib::ToLowerHack(text, JaNormalize(), offsets);
}

void UTF8ToLower(std::string* s, OffsetMap* offsets) {
  *s = UniLib::ToLowerHack(*s, JaNormalize(), offsets);
}

void UTF8LowerString(std::string* s, OffsetMap* offsets) { UTF8ToLower(s, offsets); }

void UTF8ToLower(const char* text, int len, char* out, int out_size, int* written) {
  int consumed;
  // The bytes consumed from text are discarded; only the count written to out is reported.
  UniLib::ToLowerHack(text, len, JaNormalize(), out, out_size, &consumed, written);
}

void UTF8ToLower(char* buffer, int len, int* new_len) {
  const std::string lower = UTF8ToLower(buffer, len);
  if (static_cast<int64_t>(lower.size()) > len) {
    // Widening half-width katakana or repairing bad bytes can lengthen the text; the buffer
    // has no room, so it keeps the original rather than a cut result.
    LOG(ERROR) << "Lower-cased text of " << lower.size() << " bytes does not fit the buffer of "
               << len << " bytes; left unchanged";
    *new_len = len;
    return;
  }
  // Only the first *new_len bytes are rewritten; the bytes after them keep their old contents and
  // no zero byte is added.
  memcpy(buffer, lower.data(), lower.size());
  *new_len = static_cast<int>(lower.size());
}

}  // namespace util_utf8_deprecated

// ---- Case of one character ----

void UTF8CharConvertCase(const char* src, char* out, int src_len, int out_space, int* consumed,
                         int* written, int direction) {
  *consumed = 0;
  *written = 0;
  // Both counts stay 0 when there is no input or no room.
  if (src_len < 1 || out_space < 1) return;
  const int n = LengthByLeadByte(*src);
  // The lead byte fixes how many bytes form the character; a character running past src_len, or
  // one that is not structurally valid, falls to the replacement below.
  if (src_len >= n && UniLib::IsStructurallyValid(src, n)) {
    if (direction == kUTF8ToUpper) {
      UniLib::ToUpper(src, n, out, out_space, consumed, written);
    } else {
      UniLib::ToLowerHack(src, n, JaNormalize(), out, out_space, consumed, written);
    }
    return;
  }
  const absl::string_view bytes(src, src_len);
  LOG(ERROR) << absl::StrFormat("Invalid UTF-8: [%s]  Hex: [%s]", bytes,
                                NUVIOx_strings::b2a_hex(bytes));
  // Bad input becomes one space for one byte, so a caller looping on *consumed always advances.
  out[0] = ' ';
  *consumed = 1;
  *written = 1;
}

void UTF8CharToUpper(const char* src, char* out, int len, int space, int* consumed,
                     int* written) {
  UTF8CharConvertCase(src, out, len, space, consumed, written, kUTF8ToUpper);
}

void UTF8CharToLower(const char* src, char* out, int len, int space, int* consumed,
                     int* written) {
  UTF8CharConvertCase(src, out, len, space, consumed, written, kUTF8ToLower);
}

void UTF8CharToLower(const unsigned char* src, unsigned char* out, int len, int space,
                     int* consumed, int* written) {
  UTF8CharConvertCase(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(out), len,
                      space, consumed, written, kUTF8ToLower);
}

// This form assumes out has room for 4 bytes.
void UTF8CharToLower(const char* src, char* out, int len, int* consumed, int* written) {
  UTF8CharConvertCase(src, out, len, 4, consumed, written, kUTF8ToLower);
}

void UTF8CharToLower(const unsigned char* src, unsigned char* out, int len, int* consumed,
                     int* written) {
  UTF8CharToLower(src, out, len, 4, consumed, written);
}

void UTF8UpperFirstChar(std::string* s) {
  if (s->empty()) return;
  char upper[4];
  int consumed, written;
  // upper holds one character of up to 4 bytes. The first consumed bytes are replaced by written
  // bytes, so the string may grow or shrink, and an invalid first byte becomes a space.
  UTF8CharToUpper(s->data(), upper, ClampToInt(s->size()), sizeof upper, &consumed, &written);
  s->replace(0, consumed, upper, written);
}

// The zero-terminated forms look at no more than UTFmax bytes and stop at the zero byte, so a
// string shorter than its first character's announced length fails to decode.
bool UTF8IsFirstCharUpper(const char* s) {
  return UTF8IsFirstCharUpper(s, LengthToZeroByte(s));
}

bool UTF8IsFirstCharUpper(const char* s, int len) {
  Rune rune;
  return DecodeFirst(s, len, &rune) > 0 && UnicodeProps::IsUpper(rune);
}

bool UTF8IsFirstCharLower(const char* s) {
  return UTF8IsFirstCharLower(s, LengthToZeroByte(s));
}

bool UTF8IsFirstCharLower(const char* s, int len) {
  Rune rune;
  const int length = DecodeFirst(s, len, &rune);
  // Lower case is judged on the character's bytes through IsUTF8Lower, whereas the upper and title
  // tests judge the decoded rune.
  return length > 0 && UnicodeProps::IsUTF8Lower(absl::string_view(s, length));
}

bool UTF8IsFirstCharTitlecase(const char* s) {
  return UTF8IsFirstCharTitlecase(s, LengthToZeroByte(s));
}

bool UTF8IsFirstCharTitlecase(const char* s, int len) {
  Rune rune;
  return DecodeFirst(s, len, &rune) > 0 && UnicodeProps::IsTitle(rune);
}

// Only the lead byte is read: the count is what it announces, not checked against the following
// bytes or the zero byte.
int UTF8FirstLetterNumBytes(const char* s) {
  if (*s == '\0') return 0;
  return LengthByLeadByte(*s);
}

int UTF8FirstLetterNumBytes(const char* s, int len) {
  if (len <= 0) return 0;
  // Clamped to len, so a character cut by the end of the buffer gives the bytes that remain.
  return std::min(LengthByLeadByte(*s), len);
}

// Returns the index where the last character starts, provided that character ends exactly at len.
// For 'a' C3 A9 with len 3 the result is 1, since 1 + 2 == 3. For 'a' C3 with len 2 the lead byte
// announces 2 bytes but only 1 remains, so the result is -1. A buffer of only continuation bytes
// also gives -1.
int PreviousUTF8CharInBuffer(const char* buf, int len) {
  if (len <= 0) return -1;
  int i = len - 1;
  while (i > 0 && IsTrail(buf[i])) --i;
  if (IsTrail(buf[i])) return -1;
  return i + LengthByLeadByte(buf[i]) == len ? i : -1;
}

// ---- Comparison, fingerprints, capitalisation ----

int UTF8CompareIgnoreCase(absl::string_view a, absl::string_view b) {
  UTF8IgnoreCaseComparator first(a);
  UTF8IgnoreCaseComparator second(b);
  return first.Compare(&second);
}

// Both sides consume a character before either is compared, because each current_ may point into
// its own buffer_. The side that runs out first sorts first, and equal exhaustion gives 0.
int UTF8IgnoreCaseComparator::Compare(UTF8IgnoreCaseComparator* other) {
  while (true) {
    const bool has_first = ConsumeOneUTF8Character();
    const bool has_second = other->ConsumeOneUTF8Character();
    if (!has_first) return has_second ? -1 : 0;
    if (!has_second) return 1;
    // Characters are ordered by the length of their lower-case encoding before their bytes, so the
    // 1-byte 'z' sorts before the 2-byte é; only the sign of the result is meaningful.
    const int order = CompareLowerCharacter(*other);
    if (order != 0) return order;
  }
}

bool UTF8IgnoreCaseComparator::ConsumeOneUTF8Character() {
  // Once empty, current_ is cleared and stays cleared on further calls.
  if (rest_.empty()) {
    current_ = absl::string_view();
    return false;
  }
  // A character cut short by the end of the text is taken as its one lead byte.
  size_t length = LengthByLeadByte(rest_[0]);
  if (length > rest_.size()) length = 1;
  const absl::string_view character = rest_.substr(0, length);
  rest_.remove_prefix(length);
  // A character already in lower case is used in place without copying; others are lowered into
  // buffer_, so current_ is valid only until the next call.
  if (UnicodeProps::IsUTF8Lower(character)) {
    current_ = character;
    return true;
  }
  int consumed, written;
  UniLib::ToLower(character.data(), static_cast<int>(character.size()), buffer_,
                  sizeof buffer_, &consumed, &written);
  current_ = absl::string_view(buffer_, written);
  return true;
}

int UTF8IgnoreCaseComparator::CompareLowerCharacter(
    const UTF8IgnoreCaseComparator& other) const {
  if (current_.size() != other.current_.size()) {
    return static_cast<int>(current_.size()) - static_cast<int>(other.current_.size());
  }
  return memcmp(current_.data(), other.current_.data(), current_.size());
}

uint64_t UTF8FingerprintIgnoreCase(const char* text, int len) {
  // A negative len is treated as empty text.
  return UTF8FingerprintIgnoreCase(absl::string_view(text, len > 0 ? len : 0));
}

uint64_t UTF8FingerprintIgnoreCase(absl::string_view text) {
  // Lowers with UniLib::ToLower rather than ToLowerHack, so ja_normalize plays no part; texts that
  // are equal after lowering get equal fingerprints.
  return FingerprintInterleavedImplementation(UniLib::ToLower(text));
}

namespace {

enum class LetterCase { kNone, kLower, kUpper, kTitle };

// Lower is tested before upper and title, so a character that passes more than one test is counted
// as lower.
LetterCase CaseOf(absl::string_view character) {
  if (UnicodeProps::IsUTF8Lower(character)) return LetterCase::kLower;
  if (UnicodeProps::IsUTF8Upper(character)) return LetterCase::kUpper;
  if (UnicodeProps::IsUTF8Title(character)) return LetterCase::kTitle;
  return LetterCase::kNone;
}

// Walks valid UTF-8 one character at a time, yielding the case of each cased one.
class CasedCharacters {
 public:
  explicit CasedCharacters(absl::string_view text) : rest_(text) {}
  // Characters without case are skipped; lengths come from the lead byte clamped to what is left,
  // which is why the caller repairs bad input first.
  bool Next(LetterCase* letter_case) {
    while (!rest_.empty()) {
      const size_t length = std::min<size_t>(LengthByLeadByte(rest_[0]), rest_.size());
      *letter_case = CaseOf(rest_.substr(0, length));
      rest_.remove_prefix(length);
      if (*letter_case != LetterCase::kNone) return true;
    }
    return false;
  }

 private:
  absl::string_view rest_;
};

}  // namespace

// Looks only at cased characters and returns a code for the pattern they form. No cased character
// gives 4, and a single one gives 0 if lower, else 1. Traced: "hello" gives 0, "HELLO" 1, "Hello"
// 2, "hELLO" 3, and "HeLLo" 3 because an upper letter follows the lower second one.
int GetCapitalizationFromUTF8String(const char* s, int len) {
  const absl::string_view raw(s, len > 0 ? len : 0);
  std::string repaired;
  // Ill-formed input is repaired with ' ' as the replacement argument, and the log is limited to
  // once a minute.
  if (!UniLib::IsStructurallyValid(raw)) {
    LOG_EVERY_N_SEC(ERROR, 60) << "GetCapitalizationFromUTF8String: ill-formed UTF-8 encountered";
    repaired = UniLib::CoerceToStructurallyValid(raw.data(), static_cast<int>(raw.size()), ' ');
  }
  CasedCharacters characters(repaired.empty() ? raw : absl::string_view(repaired));
  LetterCase letter_case;
  if (!characters.Next(&letter_case)) return 4;
  const bool first_is_lower = letter_case == LetterCase::kLower;
  if (!characters.Next(&letter_case)) return first_is_lower ? 0 : 1;
  // The second cased character sets the expected case of the rest; title case counts as upper
  // here.
  const bool rest_is_upper = letter_case != LetterCase::kLower;
  if (first_is_lower && rest_is_upper) return 3;
  // Title-case characters after the second never trigger the mixed result 3.
  while (characters.Next(&letter_case)) {
    if (letter_case == LetterCase::kUpper && !rest_is_upper) return 3;
    if (letter_case == LetterCase::kLower && rest_is_upper) return 3;
  }
  if (!first_is_lower && !rest_is_upper) return 2;
  return rest_is_upper ? 1 : 0;
}

// ---- Width ----

void UTF8FullWidthASCIIToHalfWidth(absl::string_view text, bool escape, std::string* out) {
  *out = UniLib::FullwidthToHalfwidth(text, !escape);
}

void UTF8FullWidthAlphaNumToHalfWidth(std::string* s) {
  // Never lengthens the text; the rewrite cannot run over its own input, so it goes through a
  // second buffer.
  *s = UniLib::FullwidthAlphanumToHalfwidth(*s);
}

void UTF8FullWidthKatakanaToHalfWidth(absl::string_view text, std::string* out) {
  *out = UniLib::FullwidthKatakanaToHalfwidth(text);
}

namespace {

// Full-width forms of U+FF61-U+FF9F: punctuation, katakana in the half-width block's order, and
// the spacing sound marks.
constexpr uint16_t kFullWidthOfHalfWidth[0xFF9F - 0xFF61 + 1] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7,  // FF61-6A
    0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8,  // FF6B-74
    0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB,  // FF75-7E
    0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD,  // FF7F-88
    0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1,  // FF89-92
    0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF,  // FF93-9C
    0x30F3, 0x309B, 0x309C};                                                         // FF9D-9F

constexpr int kHalfWidthVoicedMark = 0xFF9E;
constexpr int kHalfWidthSemiVoicedMark = 0xFF9F;

// The half-width katakana or mark encoded by the three bytes at `p`, or 0.
int HalfWidthKanaAt(const unsigned char* p) {
  // Maps EF BD A1-BF to U+FF61-U+FF7F and EF BE 80-9F to U+FF80-U+FF9F, so any non-zero result
  // indexes kFullWidthOfHalfWidth within its 0x3F entries. Reads three bytes, and callers check
  // that they exist.
  if (p[0] != 0xEF) return 0;
  if (p[1] == 0xBD && p[2] >= 0xA1 && p[2] <= 0xBF) return 0xFF40 + (p[2] - 0x80);
  if (p[1] == 0xBE && p[2] >= 0x80 && p[2] <= 0x9F) return 0xFF80 + (p[2] - 0x80);
  return 0;
}

bool HasVoicedForm(int kana) {
  return (kana >= 0xFF76 && kana <= 0xFF84) || (kana >= 0xFF8A && kana <= 0xFF8E) ||
         kana == 0xFF73;
}

bool HasSemiVoicedForm(int kana) { return kana >= 0xFF8A && kana <= 0xFF8E; }

// runetochar writes up to UTFmax bytes and returns how many, and exactly those are appended.
void AppendCodePoint(int c, std::string* out) {
  char buffer[UTFmax];
  const Rune rune = c;
  out->append(buffer, runetochar(buffer, &rune));
}

}  // namespace

// Rebuilds out from empty. Bytes that are not half-width kana pass through unchanged, one byte at
// a time, or a whole EF-led sequence at a time.
void UTF8HalfWidthKatakanaToFullWidth(absl::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t left = text.size() - pos;
    // Fewer than 3 remaining bytes cannot hold a half-width character.
    const int kana = left >= 3 ? HalfWidthKanaAt(p + pos) : 0;
    if (kana == 0) {
      // Another three-byte sequence led by EF is copied whole (as far as the text goes).
      const size_t length = p[pos] == 0xEF ? std::min<size_t>(3, left) : 1;
      out->append(text.data() + pos, length);
      pos += length;
      continue;
    }
    // kana is at least U+FF61 here, so the index runs from 0 to 0x3E.
    const int full = kFullWidthOfHalfWidth[kana - 0xFF61];
    // A following voiced or semi-voiced mark combines with the kana into one full-width character,
    // consuming all six bytes. This happens only for the kana that HasVoicedForm or
    // HasSemiVoicedForm accepts. U+FF73 takes a code point of its own; the others take the one
    // after (voiced) or two after (semi-voiced) their plain form. Otherwise the mark is converted
    // on the next round as a separate character.
    const int mark = left >= 6 ? HalfWidthKanaAt(p + pos + 3) : 0;
    if (mark == kHalfWidthVoicedMark && HasVoicedForm(kana)) {
      AppendCodePoint(kana == 0xFF73 ? 0x30F4 : full + 1, out);
      pos += 6;
    } else if (mark == kHalfWidthSemiVoicedMark && HasSemiVoicedForm(kana)) {
      AppendCodePoint(full + 2, out);
      pos += 6;
    } else {
      AppendCodePoint(full, out);
      pos += 3;
    }
  }
}
