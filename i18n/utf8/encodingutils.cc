/*
 * UTF-8 helpers for display width, counting and stepping characters, cutting text to a length or a
 * byte budget with "...", validity checks, decoding to code points, encoding from code points,
 * Latin-1 or UCS-2 units, HTML numeric entities, and tests against small fixed sets such as quotes
 * and hyphens. Decoding goes through the rune library. Ill-formed input has a different outcome
 * per function: width and bounded counting stop at it, DecodeUTF8 turns each bad byte into
 * Runeerror, encoders write U+FFFD, and single-character tests give false. The fixed sets are
 * built on first use and shared.
 */
#include "i18n/utf8/encodingutils.h"

#include <string.h>

#include <algorithm>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "platform/cord_reader.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unicodeproperty.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unilib.h"

namespace {

// The three-byte UTF-8 encoding of U+FFFD, written without its terminating NUL.
constexpr char kReplacementUTF8[] = "\xEF\xBF\xBD";

// Byte length from the top four bits of a lead byte: 0x0-0xB give 1, so stray trail bytes also
// step by one, 0xC-0xD give 2, 0xE gives 3 and 0xF gives 4. For example, 0xE3 >> 4 is 0xE, so 3.
constexpr int kLengthByHighNibble[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};

int LengthByLeadByte(char lead) {
  return kLengthByHighNibble[static_cast<unsigned char>(lead) >> 4];
}

// Trail bytes have the form 10xxxxxx.
bool IsTrail(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Decodes the character at `s` (at most `len` bytes); 0 when it does not decode: cut short, or
// ill-formed (U+FFFD from anything but its own three-byte encoding).
int DecodeOrZero(const char* s, int len, Rune* rune) {
  const int n = charntorune(rune, s, len);
  if (n == 0 || (*rune == Runeerror && n != 3)) return 0;
  return n;
}

// Writes exactly 3 bytes and no NUL; `out` needs room for them.
int WriteReplacement(char* out) {
  memcpy(out, kReplacementUTF8, 3);
  return 3;
}

// Windows-1252 characters of the bytes 0x80-0x9F; the undefined positions map to themselves.
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr int kQuotes[] = {0x0022, 0x02BA, 0x030E, 0x2018, 0x2019, 0x201A, 0x201B,
                           0x201C, 0x201D, 0x201E, 0x201F, 0x2033, 0x2035, 0x275D,
                           0x275E, 0x301D, 0x301E, 0x301F, 0xFF02};
constexpr int kHyphens[] = {0x002D, 0x2010, 0x2011, 0x2012, 0x2013, 0x2014};
constexpr int kSoftHyphens[] = {0x00AD, 0x1806};
constexpr int kApostrophes[] = {0x0027, 0x2019};
// Includes both soft hyphens, so IsIgnore is true wherever IsSoftHyphen is.
constexpr int kIgnored[] = {0x00AD, 0x1806, 0x200C, 0x200D};

// Allocated on the heap and never deleted, so the set stays valid through static destruction. Each
// accessor below keeps its result in a function-local static, so each set is built once, even with
// concurrent first calls.
template <size_t N>
const UnicodeProperty& BuildOnce(const int (&codepoints)[N]) {
  return *new EnumeratedUnicodeProperty(codepoints, static_cast<int>(N));
}

const UnicodeProperty& Quotes() {
  static const UnicodeProperty& set = BuildOnce(kQuotes);
  return set;
}
const UnicodeProperty& Hyphens() {
  static const UnicodeProperty& set = BuildOnce(kHyphens);
  return set;
}
const UnicodeProperty& SoftHyphens() {
  static const UnicodeProperty& set = BuildOnce(kSoftHyphens);
  return set;
}
const UnicodeProperty& Apostrophes() {
  static const UnicodeProperty& set = BuildOnce(kApostrophes);
  return set;
}
const UnicodeProperty& Ignored() {
  static const UnicodeProperty& set = BuildOnce(kIgnored);
  return set;
}

// Whether the `len` bytes are exactly one structurally valid character that `set` holds.
bool IsOneCharOf(const char* s, int len, const UnicodeProperty& set) {
  // Rejects lengths that cannot be one character, and text whose first character does not span all
  // `len` bytes, so "''" is not a quote.
  if (len < 1 || len > UTFmax) return false;
  if (!UniLib::IsStructurallyValid(s, len)) return false;
  Rune rune;
  int consumed;
  if (!isvalidcharntorune(s, len, &rune, &consumed) || consumed != len) return false;
  return set.HoldsFor(rune);
}

}  // namespace

// ---- Widths and counts ----

int EncodingUtils::UnicodeCharWidth(int c) {
  // Width 1 for the listed ranges and for everything below 0x04FA, negative values included; width
  // 2 for anything else, including unassigned and out-of-range values. For example, 0x05D0 gives 1
  // and 0x4E00 gives 2.
  if (c < 0x04FA) return 1;
  if (c == 0x05BE || (c >= 0x05D0 && c <= 0x05EA) || (c >= 0x05F3 && c <= 0x05F4)) return 1;
  if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F)) return 1;
  if (c >= 0x0E00 && c <= 0x0E7F) return 1;
  if ((c >= 0x1E00 && c <= 0x20AF) || (c >= 0x2100 && c <= 0x213A)) return 1;
  if ((c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return 1;
  if (c >= 0xFF61 && c <= 0xFFDC) return 1;
  return 2;
}

int EncodingUtils::UTF8StrWidth(const char* s, int len) {
  // Sums widths up to the first character that does not decode, so it measures only the valid
  // prefix. For example, 'a' followed by the three bytes of U+4E00 gives 1 + 2 = 3.
  CHECK(len >= 0);
  int width = 0;
  for (int pos = 0; pos < len;) {
    Rune rune;
    const int n = DecodeOrZero(s + pos, len - pos, &rune);
    if (n == 0) break;
    width += UnicodeCharWidth(rune);
    pos += n;
  }
  return width;
}

// Needs a non-null, NUL-terminated string.
int EncodingUtils::UTF8StrWidth(const char* s) { return UTF8StrWidth(s, strlen(s)); }

// Returns the end of the longest prefix whose total width does not exceed `width`, stopping early
// at the NUL or at an ill-formed character. For example, with width 2 over "a" plus a wide
// character, 1 + 2 > 2, so it returns the address of the wide character.
const char* EncodingUtils::AdvanceUTF8Width(const char* s, int width) {
  if (s == nullptr) return nullptr;
  int used = 0;
  while (*s != '\0') {
    Rune rune;
    // chartorune has no length bound here; the NUL check in the loop condition is what keeps it
    // inside the string.
    const int n = chartorune(&rune, s);
    if (rune == Runeerror && n != 3) break;
    const int w = UnicodeCharWidth(rune);
    if (used + w > width) break;
    used += w;
    s += n;
  }
  return s;
}

// Counts every byte that is not a trail byte. This needs no validation, so a stray byte counts as
// one character.
int EncodingUtils::UTF8StrLen(absl::string_view s) {
  int count = 0;
  for (char c : s) count += !IsTrail(c);
  return count;
}

int EncodingUtils::UTF8StrLen(const absl::Cord& s) {
  // A flat cord is counted directly; otherwise each fragment is counted the same way, and the sum
  // is still right.
  if (absl::optional<absl::string_view> flat = s.TryFlat()) return UTF8StrLen(*flat);
  // Counting lead bytes needs no whole characters, so chunks may cut characters anywhere.
  int count = 0;
  NUVIOx_CordReader reader(&s);
  absl::string_view fragment;
  while (reader.ReadFragment(&fragment)) count += UTF8StrLen(fragment);
  return count;
}

// Unlike the string_view form, this decodes and stops at a NUL or at the first character that does
// not decode, so it counts only whole valid characters.
int EncodingUtils::UTF8StrLen(const char* s, int len) {
  int count = 0;
  for (int pos = 0; pos < len && s[pos] != '\0'; ++count) {
    Rune rune;
    const int n = DecodeOrZero(s + pos, len - pos, &rune);
    if (n == 0) break;
    pos += n;
  }
  return count;
}

// ---- Stepping and cutting ----

const char* EncodingUtils::AdvanceOneUTF8Character(const char* p) {
  // Trusts the lead byte alone and does not look at the bytes it skips or check for a NUL.
  return p + LengthByLeadByte(*p);
}

// Checks for the NUL at every byte, even inside a character, so it never steps past the
// terminator.
const char* EncodingUtils::AdvanceUTF8Characters(const char* p, int n) {
  for (int i = 0; i < n && *p != '\0'; ++i) {
    const int length = LengthByLeadByte(*p);
    for (int j = 0; j < length && *p != '\0'; ++j) ++p;
  }
  return p;
}

// Moves to the previous byte, then back over trail bytes to their lead. For example, from just
// after C3 A9 it returns the address of C3; it never goes before `begin`.
const char* EncodingUtils::BackUpOneUTF8Character(const char* begin, const char* p) {
  if (p <= begin) return begin;
  --p;
  while (p > begin && IsTrail(*p)) --p;
  return p;
}

// Keeps the first `n` characters, counted by lead bytes, and returns true only when something was
// erased. For example, with "héllo" and n = 2 it erases from the 'l' at byte 3. A byte size below
// n, a negative n, or a text of at most n characters leaves the string as it is and returns false.
bool EncodingUtils::TruncateUTF8String(std::string* s, int n) {
  if (n < 0 || s->size() < static_cast<size_t>(n)) return false;
  int characters = 0;
  for (size_t pos = 0; pos < s->size(); ++pos) {
    if (IsTrail((*s)[pos])) continue;
    if (characters == n) {
      s->erase(pos);
      return true;
    }
    ++characters;
  }
  return false;
}

namespace {

// Clips the `len` bytes at `s` (len > max) as ClipUTF8String describes, returning the length of
// the text before "..." or -1 when nothing is kept. Writes at most `max` bytes plus a NUL.
int ClipInPlace(char* s, int len, int max) {
  // Replaces bytes that are not interchange-valid with '?' in place, so the later steps by lead
  // byte see sound characters.
  UniLib::CoerceToInterchangeValid(s, len, '?', s, len);
  // Leaves room for "..." within `max`.
  const int limit = max - 3;
  // Starts the search up to 12 bytes before `max`, backed up to a lead byte. Walking forward, it
  // stops before the first whitespace or before the first character that would pass `limit`. For
  // example, with max 20, limit is 17 and the search starts at byte 8; a space at byte 12 makes
  // the cut at 12.
  int pos = max < 12 ? 0 : max - 12;
  while (pos > 0 && IsTrail(s[pos])) --pos;
  while (pos < len) {
    const int length = LengthByLeadByte(s[pos]);
    if (pos + length > limit) break;
    if (UnicodeProps::IsUTF8Whitespace(absl::string_view(s + pos, length))) break;
    pos += length;
  }
  if (pos == 0) return -1;
  // Copies the dots and the NUL, so at most limit + 4 = max + 1 bytes are written.
  memcpy(s + pos, "...", 4);
  return pos;
}

}  // namespace

// Text that already fits is left as it is. A budget of 3 or less, or a clip that keeps nothing,
// empties the string. Otherwise the result is the kept bytes plus three dots.
int EncodingUtils::ClipUTF8String(char* s, int max) {
  const int len = static_cast<int>(strlen(s));
  if (len <= max) return len;
  if (max <= 3) {
    s[0] = '\0';
    return 0;
  }
  const int kept = ClipInPlace(s, len, max);
  if (kept < 0) {
    s[0] = '\0';
    return 0;
  }
  return kept + 3;
}

int EncodingUtils::ClipUTF8String(std::string* s, int max) {
  const int len = static_cast<int>(s->size());
  if (len <= max) return len;
  // Same rules as the pointer form; the resize drops the NUL that ClipInPlace wrote.
  int kept = max <= 3 ? -1 : ClipInPlace(&(*s)[0], len, max);
  s->resize(kept < 0 ? 0 : kept + 3);
  return static_cast<int>(s->size());
}

bool EncodingUtils::IsTruncatedUTF8(const char* begin, const char* end, int* cut) {
  const int len = static_cast<int>(end - begin);
  *cut = len > 0 ? len - UniLib::CompleteCharLength(begin, len) : 0;
  return *cut > 0;
}

// ---- Validity, decoding and encoding ----

bool EncodingUtils::IsUTF8String(const char* s, int len) {
  return UniLib::IsStructurallyValid(s, len);
}

bool EncodingUtils::IsASCII7BIT(const char* text, int text_len) {
  CHECK(text_len >= 0);
  // An empty text is ASCII even with a null pointer; a negative length stops the process.
  if (text_len == 0) return true;
  CHECK(text != nullptr);
  for (int i = 0; i < text_len; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

bool EncodingUtils::HasBothASCIIAndNonASCIIChars(const char* text, int len) {
  CHECK(len >= 0);
  if (len == 0) return false;
  CHECK(text != nullptr);
  bool ascii = false;
  bool non_ascii = false;
  // Stops scanning as soon as both kinds have been seen; an empty text gives false.
  for (int i = 0; i < len && !(ascii && non_ascii); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ascii = true;
    } else {
      non_ascii = true;
    }
  }
  return ascii && non_ascii;
}

// The same test as GetUnicodeForUTF8Char, with the code point thrown away.
bool EncodingUtils::IsBeginWithUTF8Char(const char* begin, const char* end, int* len) {
  int code_point;
  return GetUnicodeForUTF8Char(begin, end, len, &code_point);
}

bool EncodingUtils::GetUnicodeForUTF8Char(const char* begin, const char* end, int* len,
                                          int* code_point) {
  *code_point = 0;
  if (end <= begin) {
    *len = 0;
    return false;
  }
  // Reads at most UTFmax bytes, however long the range is.
  const int available = static_cast<int>(std::min<ptrdiff_t>(end - begin, UTFmax));
  Rune rune;
  int consumed;
  if (!isvalidcharntorune(begin, available, &rune, &consumed) || consumed == 0) {
    *len = 1;
    return false;
  }
  *len = consumed;
  *code_point = rune;
  return true;
}

// Unbounded read. Bad input is not flagged here; callers see it only as Runeerror in `code_point`.
int EncodingUtils::DecodeUTF8Char(const char* s, int* code_point) {
  Rune rune;
  const int n = chartorune(&rune, s);
  *code_point = rune;
  return n;
}

int EncodingUtils::DecodeUTF8Char(const char* s, int len, int* code_point) {
  Rune rune;
  const int n = charntorune(&rune, s, len);
  *code_point = rune;
  return n;
}

// Clears the output first. Each byte that does not decode becomes one Runeerror, and decoding
// resumes at the next byte. For example, "a\xFFb" gives {'a', Runeerror, 'b'}.
void EncodingUtils::DecodeUTF8(const char* s, int len, std::vector<int>* code_points) {
  code_points->clear();
  for (int pos = 0; pos < len;) {
    Rune rune;
    const int n = DecodeOrZero(s + pos, len - pos, &rune);
    if (n == 0) {
      code_points->push_back(Runeerror);
      ++pos;
    } else {
      code_points->push_back(rune);
      pos += n;
    }
  }
}

void EncodingUtils::DecodeUTF8(absl::string_view s, std::vector<int>* code_points) {
  DecodeUTF8(s.data(), static_cast<int>(s.size()), code_points);
}

std::vector<int> EncodingUtils::DecodeUTF8(absl::string_view s) {
  std::vector<int> code_points;
  DecodeUTF8(s, &code_points);
  return code_points;
}

// Values UniLib::IsValidCodepoint rejects come out as U+FFFD. `out` needs UTFmax bytes.
int EncodingUtils::EncodeAsUTF8Char(int c, char* out) {
  if (!UniLib::IsValidCodepoint(c)) return WriteReplacement(out);
  const Rune rune = c;
  return runetochar(out, &rune);
}

std::string EncodingUtils::EncodeAsUTF8(const int* code_points, int count) {
  std::string out;
  // Every code point takes at least one byte, so `count` bytes is a lower bound.
  out.reserve(count > 0 ? count : 0);
  char buffer[UTFmax];
  for (int i = 0; i < count; ++i) out.append(buffer, EncodeAsUTF8Char(code_points[i], buffer));
  return out;
}

std::string EncodingUtils::EncodeAsUTF8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  char buffer[UTFmax];
  for (char32_t c : code_points) {
    // Values above INT_MAX wrap negative, which encodes as U+FFFD like any other bad value.
    out.append(buffer, EncodeAsUTF8Char(static_cast<int>(c), buffer));
  }
  return out;
}

int EncodingUtils::Latin1CharToUTF8Char(char byte, char* out) {
  // Bytes IsValidLatin1 rejects become U+FFFD. Others are encoded as the code point equal to their
  // unsigned value, so 0xE9 becomes C3 A9.
  if (!UniLib::IsValidLatin1(&byte, 1)) return WriteReplacement(out);
  return EncodeAsUTF8Char(static_cast<unsigned char>(byte), out);
}

std::string EncodingUtils::EncodeLatin1AsUTF8(const char* s, int len) {
  std::string out;
  out.reserve(len > 0 ? len : 0);
  char buffer[UTFmax];
  for (int i = 0; i < len; ++i) out.append(buffer, Latin1CharToUTF8Char(s[i], buffer));
  return out;
}

std::string EncodingUtils::EncodeLatin1AsUTF8(absl::string_view s) {
  return EncodeLatin1AsUTF8(s.data(), static_cast<int>(s.size()));
}

int EncodingUtils::UCS2CharToUTF8Char(uint16_t unit, char* out) {
  int c = unit;
  // Units 0x80-0x9F are taken as Windows-1252 bytes and remapped; for example, 0x85 becomes
  // kWindows1252[5]. Every other unit is used as a code point.
  if (c >= 0x80 && c <= 0x9F) c = kWindows1252[c - 0x80];
  return EncodeAsUTF8Char(c, out);
}

int EncodingUtils::UTF8CharToUCS2Char(const char* s, int len, uint16_t* unit) {
  // Returns the bytes used, or 0 for empty or bad input or a code point above 0xFFFF, which one
  // unit cannot hold; `unit` is left unchanged on failure.
  if (len <= 0) return 0;
  Rune rune;
  int consumed;
  if (!isvalidcharntorune(s, std::min(len, static_cast<int>(UTFmax)), &rune, &consumed) ||
      consumed == 0 || rune > 0xFFFF) {
    return 0;
  }
  *unit = static_cast<uint16_t>(rune);
  return consumed;
}

bool EncodingUtils::UTF8ToLatin1(const char* s, int len, char* byte) {
  if (len <= 0 || len > UTFmax) return false;
  Rune rune;
  int consumed;
  // The whole range must be one character at or below 0xFF that IsValidLatin1 also accepts.
  if (!isvalidcharntorune(s, len, &rune, &consumed) || consumed != len || rune > 0xFF) {
    return false;
  }
  const char candidate = static_cast<char>(rune);
  if (!UniLib::IsValidLatin1(&candidate, 1)) return false;
  *byte = candidate;
  return true;
}

void EncodingUtils::ConvertToHtmlEntityDetectCopyASCII(const char* s, int len,
                                                       std::string* out) {
  out->clear();
  std::string scratch;
  // Bytes that are not structurally valid become spaces first; `scratch` holds the coerced copy
  // when one is needed.
  const absl::string_view text = UniLib::MaybeCoerceToStructurallyValid(
      absl::string_view(s, len > 0 ? len : 0), &scratch, ' ');
  out->reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const unsigned char c = text[pos];
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    Rune rune;
    const int n = charntorune(&rune, text.data() + pos, static_cast<int>(text.size() - pos));
    // Non-ASCII characters become decimal entities; for example, é gives "&#233;".
    absl::StrAppend(out, "&#", rune, ";");
    // Guards against a zero-length decode so the loop always moves forward.
    pos += n > 0 ? n : 1;
  }
}

// ---- Character classes ----

bool EncodingUtils::IsUTF8Quote(const char* s, int len) { return IsOneCharOf(s, len, Quotes()); }
// Like every UTF8 class test here, the text must be exactly one valid character.
bool EncodingUtils::IsUTF8Hyphen(const char* s, int len) {
  return IsOneCharOf(s, len, Hyphens());
}
bool EncodingUtils::IsUTF8SoftHyphen(const char* s, int len) {
  return IsOneCharOf(s, len, SoftHyphens());
}
bool EncodingUtils::IsUTF8Apostrophe(const char* s, int len) {
  return IsOneCharOf(s, len, Apostrophes());
}
bool EncodingUtils::IsUTF8Ignore(const char* s, int len) {
  return IsOneCharOf(s, len, Ignored());
}
bool EncodingUtils::IsUTF8Whitespace(const char* s, int len) {
  return IsOneCharOf(s, len, *UnicodeProps::Whitespace());
}

// The code-point forms test set membership only and do no validation.
bool EncodingUtils::IsQuote(int c) { return Quotes().HoldsFor(c); }
bool EncodingUtils::IsHyphen(int c) { return Hyphens().HoldsFor(c); }
bool EncodingUtils::IsSoftHyphen(int c) { return SoftHyphens().HoldsFor(c); }
bool EncodingUtils::IsApostrophe(int c) { return Apostrophes().HoldsFor(c); }
bool EncodingUtils::IsIgnore(int c) { return Ignored().HoldsFor(c); }

bool EncodingUtils::HasCJKChars(const char* s, int len) {
  // True when the leading run SpanNot reports for the CJK letter set is shorter than the text;
  // empty text gives false.
  return len > 0 && UnicodeProps::CJKLetter()->SpanNot(s, len) < len;
}

bool EncodingUtils::HasThaiChars(const char* s, int len) {
  return len > 0 && UnicodeProps::ThaiLetter()->SpanNot(s, len) < len;
}

bool EncodingUtils::IsFirstLetterCJK(const char* s, int len) {
  // Decodes only the first character, at most UTFmax bytes, and tests just its bytes.
  if (len <= 0) return false;
  Rune rune;
  int consumed;
  if (!isvalidcharntorune(s, std::min(len, static_cast<int>(UTFmax)), &rune, &consumed) ||
      consumed == 0) {
    return false;
  }
  return UnicodeProps::IsUTF8CJKLetter(absl::string_view(s, consumed));
}

bool EncodingUtils::IsLastLetterCJK(const char* s, int len) {
  if (len <= 0) return false;
  // Backs up from the end to the last lead byte and tests the tail as a first letter; for example,
  // a text ending in a three-byte character tests its last 3 bytes.
  const char* last = BackUpOneUTF8Character(s, s + len);
  return IsFirstLetterCJK(last, static_cast<int>(s + len - last));
}
