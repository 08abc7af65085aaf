// The internal text encoding of merged dictionary words and the word-number readers.
//
// Words are stored in a compact per-language encoding described by the language's Encoding
// segment: one byte per character (`charactersize` 1: U+0020 to U+007F are their own codes, every
// other representable character is listed in `from_unicode`) or two bytes per character
// (`charactersize` 2: a high byte standing for a 256-code-point page, then the code point's low
// byte). Any other size is invalid and text conversions give "-BOGUS_charactersize-".
//
// Reserved texts: word number 0 reads as "", number 1 as "-IDENTITY-", a number no segment of a
// list holds as "-bogus-", and UTF-8 text with a character the encoding cannot represent converts
// to "-BOGUS-". Callers treat them as ordinary words that no lookup finds.
//
// Everything here is a pure function over read-only dictionary memory and a `MergedDictState`
// that the structure checks of merged_dict_checks.h have passed; only result strings are
// allocated, and any thread may call them. Encoding tables are trusted (`from_unicode` sorted,
// `fromunicount` at most 256); a word text that would reach past its segment reads as "".
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_ENCODING_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_ENCODING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/merged_dict_format.h"
#include "translating/native_app/dictionary/merged_dict_state.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// ---- Code mappings (an encoding and one code in, one code out) ----

// The internal code of a code point, or −1 when the encoding cannot represent it.
int ToInternal(const EncodingSegment* enc, int codepoint);
// The same for the first UTF-8 character of `text`; −1 for an empty text.
int ToInternal(const EncodingSegment* enc, absl::string_view text);
// The code point of an internal code. One-byte codes above 255 come back unchanged.
int ToUnicode(const EncodingSegment* enc, int code);

// Case and accent mappings of one-byte codes; codes outside 0 to 255 map to themselves, except
// that ToUnaccented gives −1 for them.
int ToUpper(const EncodingSegment* enc, int code);
int ToLower(const EncodingSegment* enc, int code);
int ToUnaccented(const EncodingSegment* enc, int code);
// The signed hash class of a code (−1 outside 0 to 255), and the class with everything not
// positive clamped to 0: the class that comparisons use.
int ToHash(const EncodingSegment* enc, int code);
int ToHashClamp(const EncodingSegment* enc, int code);
// The representative code of a class; 63 ('?') for a class outside 0 to 31.
int FromHash(const EncodingSegment* enc, int hash_class);

// The index of `codepoint` in the first `count` entries of an ascending table, or −1.
int BinarySearchFromUni(const uint16_t* table, uint32_t count, int codepoint);

// ---- UTF-8 ----

// The code point of the UTF-8 character at `p`, reading no byte at or after `end` (0 when
// p >= end). Lead bytes pick the length and continuation bytes are not checked; a sequence cut
// short by `end` is decoded from the bytes that are there.
int GetUTF8Char(const char* p, const char* end);
// The same, advancing `*p` past the character (never past `end`).
int NextUTF8Char(const char** p, const char* end);
// Appends the standard UTF-8 form of `codepoint`, except that U+1E9E (capital sharp s) is
// written as "SS".
void AppendUTF8Char(int codepoint, std::string* out);
// The standard UTF-8 form, U+1E9E included.
std::string ToUTF8(int codepoint);
// The number of bytes that are not continuation bytes (0x80 to 0xBF).
int UTF8CharCount(absl::string_view text);
// The text with 0x60 ORed into every byte.
std::string OcrWordToUTF8(absl::string_view text);

// ---- Text conversions ----

// UTF-8 to internal codes; "-BOGUS-" when any character cannot be represented. A null encoding
// counts as an invalid one.
std::string UTF8ToInternal(const EncodingSegment* enc, absl::string_view utf8);
// Internal codes to UTF-8 (through AppendUTF8Char); a trailing odd byte of a two-byte encoding is
// dropped.
std::string InternalToUTF8(const EncodingSegment* enc, absl::string_view internal);
// The text upper-cased through a one-byte encoding; other encodings return it unchanged.
std::string UTF8ToCapsUTF8(const EncodingSegment* enc, absl::string_view utf8);

// ---- Word numbers ----

using SegmentList = std::vector<const SegmentHeaderFull*>;

// The internal text of word `n` of a list of word-list-shaped segments: "" for 0, "-IDENTITY-"
// for 1, "-bogus-" when no segment holds n, "" when its segment's side table does not.
std::string WordNumToInternal(const SegmentList& list, uint32_t n);
// The address of that text and its length in `*length` (when given); null for n below 2 and for
// every failure.
const uint8_t* WordNumToPointer(const SegmentList& list, uint32_t n, uint32_t* length = nullptr);

std::string SrcNumToInternal(const MergedDictState& state, uint32_t n);
std::string TargNumToInternal(const MergedDictState& state, uint32_t n);
std::string SrcNumToUTF8(const MergedDictState& state, uint32_t n);
// `caps`: 0 as stored, 1 first byte upper-cased, 2 every byte upper-cased.
std::string TargNumToUTF8(const MergedDictState& state, uint32_t n, int caps = 0);
std::string ABNumToUTF8(const EncodingSegment* enc, const SegmentList& list, uint32_t n);

// The encoding of the segment's own language, and of the other one.
const EncodingSegment* GetEncAB(const MergedDictState& state, const SegmentHeaderFull* segment);
const EncodingSegment* GetEncBA(const MergedDictState& state, const SegmentHeaderFull* segment);
// The state's Shared and SourceOnly word lists (kinds 4 to 7) of a side, in order; and its Shared
// and TargetOnly ones (4, 5, 8, 9).
SegmentList GetSrcDefVecAB(const MergedDictState& state, int side);
SegmentList GetTargDefVecAB(const MergedDictState& state, int side);
// The first translates segment on the segment's side, or null.
const SegmentHeaderFull* GetTransAB(const MergedDictState& state,
                                    const SegmentHeaderFull* segment);

// ---- Script helpers ----

// True for U+0E00 to U+0EFF (Thai and Lao) and U+3000 to U+FFFF.
bool IsUnsegmentedLanguageChar(int codepoint);
// The text with one space after every such character, unless the text ends there or a space
// already follows, so that each character becomes a word of its own.
std::string MakePhraseCharPerWord(absl::string_view utf8);
// The neural dictionary timestamp: the decoder options' timestamp + "_N", or "20171219-0730_N".
std::string GetNmtDictTimestamp(const MergedDictState& state);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_ENCODING_H_
