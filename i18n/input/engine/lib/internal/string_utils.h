// UTF-8 text utilities of the input engine: stepping, splitting, substrings, conversions and
// character-class tests.
//
// Two views of text are used:
// - by the step: characters are walked by the length their lead byte announces (high four bits
//   0x0-0xB: 1 byte, so a stray continuation byte counts as one character; 0xC-0xD: 2; 0xE: 3;
//   0xF: 4), without decoding or validating the bytes that follow. A character whose step runs
//   past the end of the text is cut at the end;
// - decoded: the text goes through UnicodeText, which logs a warning for text that is not
//   interchange-valid UTF-8 and repairs it (each offending byte becomes a space) before code
//   points are read.
// The byte-class tests look at ASCII bytes only (Abseil's ASCII tables); bytes of 0x80 and above
// belong to no class.
//
// All functions are stateless and thread-safe, allocate only their results and never read
// outside the text they are given.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_STRING_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_STRING_UTILS_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace engine {
namespace string_utils {

// Stepping (no decoding).

// `p` plus the step of `*p`.
const char* AdvanceOneUTF8Character(const char* p);
// `p` after `n` steps through a NUL-terminated text, stopping at the NUL (also at one inside a
// cut-off character).
const char* AdvanceUTF8Characters(const char* p, int n);
// `p` after `n` steps, stopping at `end` and never beyond it; `p` itself when n <= 0.
const char* SafeAdvanceUTF8Characters(const char* p, int n, const char* end);
// The `count` characters of `s` from character `start`; a negative count means to the end; both
// bounds are clipped to the end of `s`.
absl::string_view UTF8Substring(absl::string_view s, int start, int count);
absl::string_view UTF8Prefix(absl::string_view s, int n);
absl::string_view UTF8Suffix(absl::string_view s, int start);
// Append one entry per character to `*out` (not cleared) and return how many were appended.
int SplitToUTF8Chars(absl::string_view s, std::vector<std::string>* out);
int SplitToUTF8Chars(absl::string_view s, std::vector<absl::string_view>* out);
// The number of characters of `s` by the step, not counting variation selectors (U+FE00-U+FE0F,
// U+E0100-U+E01EF and the Mongolian U+180B-U+180F).
int UTF8StrLenIgnoreVS(absl::string_view s);

// Decoded text.

// The number of code points of `s`.
int UTF8StrLen(absl::string_view s);

// The characters of `s` in reverse order, each character's bytes kept in order.
std::string ReverseUTF8String(absl::string_view s);
// Replaces `*out` by the code points of `s` and returns their number.
int SplitToUnicodePoints(absl::string_view s, std::vector<int>* out);
// Appends the characters [start, end) of `s` to `*out`. False, with `*out` unchanged, when
// start < 0, start >= end or `s` has fewer than `end` characters.
bool GetUTF8Substring(absl::string_view s, int start, int end, std::string* out);
// The same as a new string; empty when the range is refused.
std::string GetUTF8Substring(absl::string_view s, int start, int end);
// Whether a code point of `s` lies above U+FFFF.
bool ContainNonBmpUnicodes(absl::string_view s);
// The UTF-8 of `c`; a single space when `c` is not an interchange-valid code point.
std::string Char32ToUtf8String(int c);
// The first code point of `s`; 0 for empty text.
int Utf8StringToChar32(absl::string_view s);
// The UTF-8 of a code point written as "U+4E2D" or "u+4e2d" (hexadecimal, either case).
std::string UnicodeStringToUtf8String(absl::string_view s);
// The UTF-8 of the first or last character of `s`; empty for empty text.
std::string GetFirstUTF8Char(std::string s);
std::string GetLastUTF8Char(std::string s);
// Whether one character of `s` (by the step) is a Chinese letter.
bool HasChineseChar(absl::string_view s);
// Whether `s` holds a run of at least `n` byte-equal neighbouring characters (by the step). A
// non-empty text has runs of 1; the empty text has a run of 0.
bool ContainRepeatedUtf8Characters(absl::string_view s, int n);

// Byte classes (ASCII only). The empty text is true for the "all" tests and false otherwise.
bool IsAllAsciiChar(absl::string_view s);
bool IsAllDigit(absl::string_view s);
bool HasDigit(absl::string_view s);
bool IsAllAlpha(absl::string_view s);
bool IsAllAlphaNum(absl::string_view s);
bool IsAllPunct(absl::string_view s);
// Whether `s` is structurally valid UTF-8 and the lead byte of some character is an ASCII
// letter or digit.
bool ContainsAlphaNum(absl::string_view s);
// Whether `s` is non-empty and every byte is an ASCII letter, digit or whitespace.
bool ContainsOnlyAlphaNumOrSpace(absl::string_view s);

// Removes every `remove_tag` from `*text`, turns every `space_tag` into one space, then strips
// ASCII whitespace from both ends. Turns the engine's word-marker tags into plain text.
void StripWordSeparatorTags(absl::string_view remove_tag, absl::string_view space_tag,
                            std::string* text);

}  // namespace string_utils
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_STRING_UTILS_H_
