// EncodingUtils: the small chores around UTF-8 buffers that preprocessing, postprocessing,
// dictionaries and transliteration share: display widths and character counts, stepping and
// cutting by characters, decoding to code points and encoding back, Latin-1 and UCS-2
// conversions, tests for quotes, hyphens, apostrophes and ignorable characters, CJK and Thai
// tests, and an HTML entity escape.
//
//   int columns = EncodingUtils::UTF8StrWidth(text.data(), text.size());  // CJK counts 2
//   std::vector<int> code_points = EncodingUtils::DecodeUTF8(text);
//   if (EncodingUtils::IsUTF8Quote(p, n)) ...                             // exactly one quote
//
// Bad input never fails these functions: decoding yields U+FFFD (EF BF BD when encoding),
// counts and widths stop at the first character that does not decode, and the tests answer
// false. Negative lengths and null pointers with a non-zero length are programming errors and
// stop the process. Functions that take a zero-terminated string read up to its zero byte and
// never past it; the others read only the bytes they are given.
//
// All functions are static and thread-safe; the character sets are built once on first use.
#ifndef I18N_UTF8_ENCODINGUTILS_H_
#define I18N_UTF8_ENCODINGUTILS_H_

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"

class EncodingUtils {
 public:
  EncodingUtils() = delete;

  // ---- Widths and counts ----

  // Columns a code point takes on a terminal: 1 for Latin, Greek, Cyrillic (below U+04FA),
  // Hebrew, Arabic, Thai, the general punctuation and letterlike blocks and the half-width forms
  // (and any negative value); 2 for everything else.
  static int UnicodeCharWidth(int c);
  // Sum of the widths of the characters of the `len` bytes at `s`, up to the first character
  // that does not decode (an ill-formed or cut sequence). `len` < 0 is fatal.
  static int UTF8StrWidth(const char* s, int len);
  // The same over a zero-terminated string.
  static int UTF8StrWidth(const char* s);
  // The end of the longest prefix of the zero-terminated `s` whose width is at most `width`,
  // stopping at a character that does not decode; null for a null `s`.
  static const char* AdvanceUTF8Width(const char* s, int width);
  // Number of bytes that are not continuation bytes.
  static int UTF8StrLen(absl::string_view s);
  static int UTF8StrLen(const absl::Cord& s);
  // Characters decoded from the `len` bytes at `s`, up to a zero byte or a character that does
  // not decode.
  static int UTF8StrLen(const char* s, int len);

  // ---- Stepping and cutting ----

  // `p` plus the length its lead byte announces (1 to 4); reads only *p.
  static const char* AdvanceOneUTF8Character(const char* p);
  // `p` advanced `n` characters by their lead bytes, stopping at a zero byte (also one inside a
  // sequence, so a zero-terminated string is never passed).
  static const char* AdvanceUTF8Characters(const char* p, int n);
  // The last byte before `p` that is not a continuation byte, never before `begin`.
  static const char* BackUpOneUTF8Character(const char* begin, const char* p);
  // Keeps the first `n` characters of `*s` (a character is a byte that is not a continuation
  // byte and those that follow it). Returns false, leaving `*s`, when it has fewer than `n` bytes
  // or at most `n` characters.
  static bool TruncateUTF8String(std::string* s, int n);
  // Clips a zero-terminated string longer than `max` bytes to at most `max` bytes ending in
  // "...", cutting at white space within the last 12 bytes before the limit or else after the
  // last whole character that fits; the string is first made interchange valid ('?' for bad
  // bytes). A `max` of 3 or less empties it. Returns the new length.
  static int ClipUTF8String(char* s, int max);
  static int ClipUTF8String(std::string* s, int max);
  // Whether [begin, end) ends inside a character; `*cut` gets the bytes of that partial
  // character (0 when complete).
  static bool IsTruncatedUTF8(const char* begin, const char* end, int* cut);

  // ---- Validity, decoding and encoding ----

  // Whether the bytes are structurally valid UTF-8.
  static bool IsUTF8String(const char* s, int len);
  // Whether every byte is below 0x80 (true when empty).
  static bool IsASCII7BIT(const char* text, int text_len);
  // Whether there is a byte below 0x80 and one of 0x80 or above.
  static bool HasBothASCIIAndNonASCIIChars(const char* text, int len);
  // Whether a valid character starts at `begin`; `*len` gets its length, 1 when none decodes,
  // 0 for an empty buffer.
  static bool IsBeginWithUTF8Char(const char* begin, const char* end, int* len);
  // The same, also storing the code point (0 when none decodes).
  static bool GetUnicodeForUTF8Char(const char* begin, const char* end, int* len,
                                    int* code_point);
  // Decodes one character (chartorune / charntorune rules) and returns its length.
  static int DecodeUTF8Char(const char* s, int* code_point);
  static int DecodeUTF8Char(const char* s, int len, int* code_point);
  // Replaces `*code_points` by the code points of the text; each ill-formed or cut sequence
  // gives U+FFFD for its first byte and decoding goes on with the next byte.
  static void DecodeUTF8(const char* s, int len, std::vector<int>* code_points);
  static void DecodeUTF8(absl::string_view s, std::vector<int>* code_points);
  static std::vector<int> DecodeUTF8(absl::string_view s);
  // Writes 1 to 4 bytes (room for 4) and returns the count; surrogates, negative values and
  // values above U+10FFFF are written as EF BF BD.
  static int EncodeAsUTF8Char(int c, char* out);
  static std::string EncodeAsUTF8(const int* code_points, int count);
  static std::string EncodeAsUTF8(std::u32string_view code_points);
  // The byte as a Latin-1 character (tab, LF, FF, CR, 0x20-0x7E, 0xA0-0xFF), else EF BF BD.
  static int Latin1CharToUTF8Char(char byte, char* out);
  static std::string EncodeLatin1AsUTF8(const char* s, int len);
  static std::string EncodeLatin1AsUTF8(absl::string_view s);
  // A UCS-2 code unit, with 0x80-0x9F read as Windows-1252 (0x80 is the euro sign; its five
  // undefined positions stay as they are); surrogate units give EF BF BD.
  static int UCS2CharToUTF8Char(uint16_t unit, char* out);
  // Decodes one character into `*unit` and returns its length; 0 when it does not decode or
  // lies above U+FFFF.
  static int UTF8CharToUCS2Char(const char* s, int len, uint16_t* unit);
  // Whether the `len` bytes are exactly one character below U+0100 that is valid Latin-1,
  // stored in `*byte`.
  static bool UTF8ToLatin1(const char* s, int len, char* byte);
  // Replaces `*out` by the text with ASCII bytes copied and every other character written as
  // "&#<decimal code point>;"; invalid bytes are first turned into spaces.
  static void ConvertToHtmlEntityDetectCopyASCII(const char* s, int len, std::string* out);

  // ---- Character classes ----

  // Whether the `len` bytes are exactly one valid character of the set.
  static bool IsUTF8Quote(const char* s, int len);
  static bool IsUTF8Hyphen(const char* s, int len);
  static bool IsUTF8SoftHyphen(const char* s, int len);
  static bool IsUTF8Apostrophe(const char* s, int len);
  static bool IsUTF8Ignore(const char* s, int len);
  static bool IsUTF8Whitespace(const char* s, int len);
  // Membership of one code point: the quotes (", U+2018-U+201F, U+301D-U+301F, U+FF02 and a
  // few more), hyphens (-, U+2010-U+2014), soft hyphens (U+00AD, U+1806), apostrophes (',
  // U+2019) and characters to ignore (the soft hyphens and U+200C, U+200D).
  static bool IsQuote(int c);
  static bool IsHyphen(int c);
  static bool IsSoftHyphen(int c);
  static bool IsApostrophe(int c);
  static bool IsIgnore(int c);
  // Whether any character is a CJK (Thai) letter.
  static bool HasCJKChars(const char* s, int len);
  static bool HasThaiChars(const char* s, int len);
  // Whether the first (last) character within the `len` bytes is a valid CJK letter; false for
  // `len` <= 0.
  static bool IsFirstLetterCJK(const char* s, int len);
  static bool IsLastLetterCJK(const char* s, int len);
};

#endif  // I18N_UTF8_ENCODINGUTILS_H_
