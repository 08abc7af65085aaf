// Word and phrase lookups over a loaded merged dictionary: which source or target word a text is
// (tolerating differences of case and accents), which translation a source word has, and which
// target phrases cover each span of a sentence.
//
//   std::vector<std::string> display;
//   std::vector<uint32_t> numbers;
//   ConvertSourceToInternal(state, {"the", "big", "cat"}, &display, &numbers);
//   PhraseTable table;
//   TextTranslatePiece(state, numbers, &table);   // "big cat" -> {"gato grande", 0.5}, ...
//
// Target vector. The expansion of a sentence is a flat vector of u32 made of groups: a span
// ((start << 16) | length, in word positions), a 12-bit cost code (4088: valid only when the
// span covers the whole input), a count, then that many target numbers (1: copy the source
// word; 0: none). A group with count 0 is an empty translation.
//
// Match cost. Two internal texts of equal length compare to a cost ORed over their positions:
// 8 when characters differ even after lower-casing and removing accents, 4 when they differ only
// in accents, 2 when only in case at position 0, 1 when only in case later. 0 is an exact match;
// 8 or more a different word.
//
// Everything reads the state and its file memory in place and never changes them; concurrent
// calls on one state are safe while nobody re-initialises it. Absence is reported by 0 or false.
// Format inconsistencies met while expanding print a line (below) and abandon that code, the rest
// of the sentence still being expanded. Beyond what the structure checks guarantee, the readers
// keep every record read inside its bit array and every word text inside its segment, give no
// alternatives for a phrase entry whose shape (`ex` 1280 or more) the format does not define, and
// never follow n-grams past the end of the sentence.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_LOOKUPS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_LOOKUPS_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/decoder_target_and_cost.h"
#include "translating/native_app/dictionary/merged_dict_format.h"
#include "translating/native_app/dictionary/merged_dict_state.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// Source phrase (display words of a span joined by one space) -> its candidate translations.
using PhraseTable = std::map<std::string, std::set<DecoderTargetAndCost, CompareTandC>>;

// Case fix-up codes of the nearby lookup; set only when the match was not exact.
inline constexpr uint8_t kFixupNone = 0;
inline constexpr uint8_t kFixupTitleCase = 1;
inline constexpr uint8_t kFixupAllCaps = 2;

// ---- Text comparisons (internal texts of n codes) ----

// Compares the first n codes by hash class (`ToHashClamp`); −1, 0 or 1.
int MemCmpWithHashNearby(const EncodingSegment* enc, const uint8_t* a, const uint8_t* b, int n);
// The match cost of the two texts.
int MatchCost(const EncodingSegment* enc, const uint8_t* a, const uint8_t* b, int n);
// n > 1 and every code equals its upper-case form.
bool AllCaps(const EncodingSegment* enc, const uint8_t* text, int n);
// The first code equals its upper-case form and every later one its lower-case form.
bool TitleCase(const EncodingSegment* enc, const uint8_t* text, int n);
// Prints "  [i] ", a's codes as "%02x ", " : ", b's codes, then " = cost\n".
void DumpCmp(FILE* file, int i, const uint8_t* a, const uint8_t* b, int n, int cost);

// ---- Word lookups ----

// Nearby lookup of one internal text in one word list segment: the word number, or 0. A one-byte
// encoding finds the stored text of the same hash classes with the lowest match cost below 8
// (the first of equal costs; an exact match ends the search) and sets `*fixup` to kFixupAllCaps
// or kFixupTitleCase when the input is in capitals or title case and the match was not exact; a
// two-byte encoding finds exact byte matches only. A text length whose side table entry has
// another width prints "LookupEncodedNearby FAIL. ..." to standard error. `state` is not read.
uint32_t LookupEncodedNearby(const MergedDictState& state, absl::string_view text,
                             const SegmentHeaderFull* segment, const EncodingSegment* enc,
                             uint8_t* fixup);
// The nearby lookup over the source word lists in order (first hit wins); 0 for an empty text.
uint32_t LookupSrc(const MergedDictState& state, absl::string_view text);
// The same over the target word lists (phrase and n-gram segments are skipped).
uint32_t LookupTarg(const MergedDictState& state, absl::string_view text);
uint32_t LookupTargUTF8(const MergedDictState& state, absl::string_view utf8);
// For each UTF-8 source word: its number (0 when unknown) and its display form (the
// dictionary's spelling, or the word as given when unknown). Both outputs are cleared first and
// must not be null (a fatal check).
void ConvertSourceToInternal(const MergedDictState& state, const std::vector<std::string>& words,
                             std::vector<std::string>* display, std::vector<uint32_t>* numbers);

// Kinds 4 to 9.
bool IsWordSegment(const SegmentHeaderFull* segment);
// Word lists usable as targets (kinds 4, 5, 8, 9) and phrase segments (12, 13); false for null.
bool IsWordSegment(const GenericSegmentAnchor* anchor);
bool IsPhraseSegment(const GenericSegmentAnchor* anchor);

// ---- Translation lookups ----

// The target code of source word n (0 when no translates segment holds n).
uint32_t GetTransTarget(const MergedDictState& state, uint32_t n);
// The transliteration number of target word t: 0 without a transliteration segment or when t
// lies beyond its number array.
uint32_t LookupTranslit(const MergedDictState& state, uint32_t t);
// The transliteration text k (UTF-8 as stored).
std::string TranslitToUTF8(const MergedDictState& state, uint32_t k);

// ---- Phrase expansion ----

// Appends the alternatives a target code stands for, for the span [start, start + length) of
// `numbers`. Returns 1, or 0 when the code's target cannot be read: "  FindContainingSegment(t%d)
// failed\n" or "  Error: AppendTerminalTarg not phrase, not word %d.%d\n" go to standard output.
int AppendTerminalTarg(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                       uint32_t start, uint32_t length, uint32_t code,
                       std::vector<uint32_t>* out);
// The value stored for `key` among `count` n-gram continuations starting at bit `pos` of a bit
// array (each a key of `keybits` then a value of `valuebits`, keys ascending), or 0.
uint32_t BinarySearchNgram(const uint32_t* data, uint64_t pos, uint32_t count, uint32_t keybits,
                           uint32_t valuebits, uint32_t key);
// Follows n-gram nodes from a code: the default of each node reached, one node per following
// word, never past the sentence end. 0 or 1 as AppendTerminalTarg.
int AppendNextTrans(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                    int depth, uint32_t start, uint32_t length, uint32_t code,
                    std::vector<uint32_t>* out);
// Expands the word at position `start`; returns the positions consumed (always 1).
int AppendAllTrans(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                   uint32_t start, std::vector<uint32_t>* out);
// Replaces `*out` by the target vector of the sentence.
void DoTranslateSrcnumVec(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                          std::vector<uint32_t>* out);
// Adds the groups of a target vector to the phrase table, each as (target text, float cost)
// under its source phrase; a group whose last identity (1) stands first is left out.
void AppendTargetVecToPhrases(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                              const std::vector<uint32_t>& out, PhraseTable* table);
// DoTranslateSrcnumVec then AppendTargetVecToPhrases; nothing for an empty sentence.
void TextTranslatePiece(const MergedDictState& state, const std::vector<uint32_t>& numbers,
                        PhraseTable* table);

// ---- Single-term translation ----

// True, with the translation, when the dictionary holds a whole-input alternative (cost 4088)
// stored for exactly the words of `text` (split at spaces and tabs).
bool GetSTT(const MergedDictState& state, absl::string_view text, std::string* translation);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_LOOKUPS_H_
