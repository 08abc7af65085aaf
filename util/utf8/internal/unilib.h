// UniLib: validity tests and repairs of UTF-8 buffers.
//
// Two levels of validity:
//   - structurally valid: well-formed UTF-8 (no overlong forms, surrogates, code points above
//     U+10FFFF, stray continuation bytes or truncated sequences), decided by protobuf's validator;
//   - interchange valid: structurally valid and free of the controls U+0000-U+0008, U+000B,
//     U+000E-U+001F, U+007F-U+009F and of noncharacters (U+FDD0-U+FDEF and every code point
//     ending in FFFE or FFFF); TAB, LF, FF and CR are allowed. Decided by the state table
//     utf8acceptinterchange.
// The coercions replace offending bytes (one printable ASCII byte each, so lengths never change)
// or ill-formed subparts (by U+FFFD).
//
// The rewrites (case mapping, width conversion) run the replace tables of utf8_tables.h. Invalid
// input never fails them: it is logged at ERROR ("Invalid UTF-8: " and the text C-escaped) and
// rewritten with each bad byte replaced by a space.
//
// All members are static, thread-safe and, except where a string is returned, allocation-free.
// Negative lengths and bad replacement characters are programming errors and stop the process.
#ifndef UTIL_UTF8_INTERNAL_UNILIB_H_
#define UTIL_UTF8_INTERNAL_UNILIB_H_

#include <stddef.h>

#include <string>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"

class OffsetMap;

class UniLib {
 public:
  UniLib() = delete;

  // ---- Structural validity ----
  static bool IsStructurallyValid(const char* buf, int byte_length);
  static bool IsStructurallyValid(absl::string_view text);
  static bool IsStructurallyValid(const absl::Cord& text);
  // Length of the longest structurally valid prefix.
  static int SpanStructurallyValid(const char* buf, int byte_length);
  static size_t SpanStructurallyValid(absl::string_view text);

  // ---- Interchange validity ----
  static bool IsInterchangeValid(const char* buf, int byte_length);
  static bool IsInterchangeValid(absl::string_view text);
  static bool IsInterchangeValid(const absl::Cord& text);
  // Whether one code point is interchange valid (false for surrogates and values out of range).
  static bool IsInterchangeValid(int codepoint);
  static int SpanInterchangeValid(const char* buf, int byte_length);
  static size_t SpanInterchangeValid(absl::string_view text);

  // 7-bit ASCII interchange validity: only 0x09, 0x0A, 0x0C, 0x0D and 0x20-0x7E.
  static bool IsInterchangeValid7BitAscii(const char* buf, int byte_length);
  static bool IsInterchangeValid7BitAscii(absl::string_view text);
  static int SpanInterchangeValid7BitAscii(const char* buf, int byte_length);
  static size_t SpanInterchangeValid7BitAscii(absl::string_view text);

  // Whether every byte is 0x09, 0x0A, 0x0C, 0x0D, 0x20-0x7E or 0xA0-0xFF (true when empty).
  static bool IsValidLatin1(const char* buf, int byte_length);
  static bool IsValidLatin1(absl::string_view text);

  // Whether `text` starts with a decodable character below U+D800 or in U+E000-U+10FFFF.
  static bool IsUTF8ValidCodepoint(absl::string_view text);
  // Whether `c` is a Unicode scalar value: 0-U+D7FF or U+E000-U+10FFFF.
  static bool IsValidCodepoint(int c) {
    return (c >= 0 && c < 0xD800) || (c >= 0xE000 && c <= 0x10FFFF);
  }

  // ---- Coercion ----
  // Copies `src` to `dst` (which may overlap it) with each byte that stops the structural scan
  // replaced by `replace_char` (0x20-0x7E). Requires dst_bytes >= src_bytes >= 0. Returns
  // src_bytes.
  static int CoerceToStructurallyValid(const char* src, int src_bytes, char replace_char, char* dst,
                                       int dst_bytes);
  static std::string CoerceToStructurallyValid(const char* src, int src_bytes, char replace_char);
  static void CoerceToStructurallyValid(std::string* text, char replace_char);
  // `text` itself when valid, else a view of a coerced copy kept in `*scratch`.
  static absl::string_view MaybeCoerceToStructurallyValid(absl::string_view text,
                                                          std::string* scratch, char replace_char);
  // Each maximal ill-formed subpart replaced by U+FFFD (EF BF BD), as the Unicode standard
  // recommends.
  static std::string CoerceToStructurallyValidWithFFFD(absl::string_view text);
  static void CoerceToStructurallyValidWithFFFD(std::string* text);
  // As CoerceToStructurallyValid for interchange validity: every byte that stops the scan is
  // replaced, so a rejected multi-byte character loses each of its bytes (U+0085 becomes two
  // replacement bytes).
  static int CoerceToInterchangeValid(const char* src, int src_bytes, char replace_char, char* dst,
                                      int dst_bytes);
  static std::string CoerceToInterchangeValid(const char* src, int src_bytes, char replace_char);
  static std::string CoerceToInterchangeValid(absl::string_view text, char replace_char);
  static void CoerceToInterchangeValid(std::string* text, char replace_char);

  // ---- Case mapping ----
  // Buffer forms rewrite `src` into `dst` (which must not overlap it) in one pass and report the
  // bytes consumed and written. When `dst` is too small the output stops at a character boundary;
  // when dst_bytes < src_bytes nothing is written. String forms return the whole rewrite.
  // Mappings of Unicode 15.1: simple lower, upper and title case, full case folding (which may
  // lengthen the text: U+00DF folds to "ss").
  static void ToLower(const char* src, int src_bytes, char* dst, int dst_bytes,
                      int* bytes_consumed, int* bytes_written, OffsetMap* offsets = nullptr);
  static std::string ToLower(const char* src, int src_bytes);
  static std::string ToLower(absl::string_view text);
  static void ToUpper(const char* src, int src_bytes, char* dst, int dst_bytes,
                      int* bytes_consumed, int* bytes_written);
  static std::string ToUpper(const char* src, int src_bytes);
  static std::string ToUpper(absl::string_view text);
  static void ToFolded(const char* src, int src_bytes, char* dst, int dst_bytes,
                       int* bytes_consumed, int* bytes_written);
  static std::string ToFolded(const char* src, int src_bytes);
  static std::string ToFolded(absl::string_view text);
  // Every character to its titlecase form (not only word starts).
  static std::string ToTitle(const char* src, int src_bytes);
  // Lower case by the older tables, which also turn full-width digits and Latin letters into
  // ASCII; with `widen_halfwidth_katakana`, half-width katakana become full-width, a following
  // half-width sound mark merging into its kana. `offsets`, when given, receives the edits.
  static void ToLowerHack(const char* src, int src_bytes, bool widen_halfwidth_katakana, char* dst,
                          int dst_bytes, int* bytes_consumed, int* bytes_written,
                          OffsetMap* offsets = nullptr);
  static std::string ToLowerHack(absl::string_view text, bool widen_halfwidth_katakana,
                                 OffsetMap* offsets = nullptr);

  // ---- Width conversion ----
  // Buffer forms as for case mapping. FullwidthToHalfwidth narrows U+3000, FF01-FF60 and
  // FFE0-FFE6 to their compatibility forms (FFE3 to U+00AF); unless `is_plain_text`, FF02, FF06,
  // FF07, FF1C and FF1E become "&quot;", "&amp;", "&apos;", "&lt;" and "&gt;".
  static void FullwidthToHalfwidth(const char* src, int src_bytes, char* dst, int dst_bytes,
                                   bool is_plain_text, int* bytes_consumed, int* bytes_written);
  static std::string FullwidthToHalfwidth(absl::string_view text, bool is_plain_text = true);
  // Only full-width digits and Latin letters, to ASCII (never lengthens the text).
  static void FullwidthAlphanumToHalfwidth(const char* src, int src_bytes, char* dst,
                                           int dst_bytes, int* bytes_consumed, int* bytes_written);
  static std::string FullwidthAlphanumToHalfwidth(absl::string_view text);
  // Full-width katakana and Japanese punctuation to half-width forms; a voiced kana becomes the
  // base kana and U+FF9E (U+30AC to U+FF76 U+FF9E), a semi-voiced one the base and U+FF9F.
  static void FullwidthKatakanaToHalfwidth(const char* src, int src_bytes, char* dst,
                                           int dst_bytes, int* bytes_consumed, int* bytes_written);
  static std::string FullwidthKatakanaToHalfwidth(absl::string_view text);

  // ---- Characters ----
  // Whether `c` is a UTF-8 continuation byte (10xxxxxx).
  static bool IsTrailByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
  // Length of the prefix of `buf` that ends on a character boundary, judged from the last lead
  // byte; 0 when len <= 0 or no lead byte is found.
  static int CompleteCharLength(const char* buf, int len);
  // Whether the first characters of `a` and `b` are the same bytes (over the length of a's first
  // character; comparison stops at the first difference).
  static bool UTF8CharEqual(const char* a, const char* b);

  // ---- Display ----
  // Escapes for display: LF, CR, TAB, '"', '\'' and '\\' as backslash sequences, other bytes
  // 0x20-0x7E as they are, other code points as \uXXXX or \UXXXXXXXX (upper-case hexadecimal).
  // Invalid input is first coerced with spaces. The buffer form stops before a character whose
  // escape does not fit and reports the bytes consumed and written.
  static void UTF8EscapeString(const char* src, int src_bytes, char* dst, int dst_bytes,
                               int* bytes_consumed, int* bytes_written);
  static std::string UTF8EscapeString(absl::string_view text);
};

#endif  // UTIL_UTF8_INTERNAL_UNILIB_H_
