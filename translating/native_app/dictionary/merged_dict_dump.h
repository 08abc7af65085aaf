// Debugging output of a loaded merged dictionary: a one-screen summary of what it holds, the
// headers of its files and segments, a readable listing of each segment kind's contents and a hex
// dump. Nothing on the translation road calls these; a developer does, through `DumpDictionary`:
//
//   DumpDictionary(stderr, state, kDumpSummary | kDumpHeaders | kDumpDetails);
//
// Output formats are fixed text (printf-style) written to a C stdio stream. Listings name a
// language by the 16-byte `langA` or `langB` field of the first file's header and a segment by
// its kind's name ("UNKNOWN" above 47), and show words in UTF-8 through their language's encoding.
//
// The state must have passed the structure checks of merged_dict_checks.h (every loaded state
// has). Listings still never read outside their segment, whatever its records hold: a listing
// stops at the first number without a side table entry, at the end of the segment's number range
// and at the end of its bit array, and a word text that would reach past its segment prints as
// empty. Every function only reads the state; any thread may call them while nobody
// re-initialises it.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_DUMP_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_DUMP_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "translating/native_app/dictionary/merged_dict_format.h"
#include "translating/native_app/dictionary/merged_dict_state.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// Flags of `DumpDictionary`.
inline constexpr int kDumpSummary = 1;
inline constexpr int kDumpHeaders = 2;
inline constexpr int kDumpDetails = 4;
// A hex dump of each segment; only together with kDumpHeaders or kDumpDetails.
inline constexpr int kDumpHex = 8;

// Prints what `flags` asks for: the summary; the file headers, then each segment's header, with
// kDumpDetails its listing and with kDumpHex its bytes. A state without loaded files or lexicon
// prints "DumpDictionary no valid dictionary loaded\n" only.
void DumpDictionary(FILE* file, const MergedDictState& state, int flags);

// The summary: languages and directions, file count and size, build date-time, and per direction
// the words, phrases, language model, transliteration, update and decoder options with their
// sizes, ending in a bar of letters whose length follows the bytes of each part.
void PrintDictionarySummary(FILE* file, const MergedDictState& state,
                            const std::vector<MemoryArea>& files,
                            const std::vector<SegmentArea>& segments);

// One segment: its header; with kDumpDetails in `flags` the listing of its kind ("Not done
// yet..." for kinds without one); with kDumpHex its bytes.
void PrintOneSegmentDetail(FILE* file, const MergedDictState& state,
                           const SegmentHeaderFull* segment, int index, int flags);

// Listings of one segment kind each; the segment must be of a kind the name gives.
void PrintEndSegmentDetail(FILE* file, const MergedDictState& state,
                           const SegmentHeaderFull* segment);
void PrintEncodingSegmentDetail(FILE* file, const MergedDictState& state,
                                const SegmentHeaderFull* segment);
void PrintWordSegmentDetail(FILE* file, const MergedDictState& state,
                            const SegmentHeaderFull* segment);
void PrintPhraseSegmentDetail(FILE* file, const MergedDictState& state,
                              const SegmentHeaderFull* segment);
void PrintNgramSegmentDetail(FILE* file, const MergedDictState& state,
                             const SegmentHeaderFull* segment);
void PrintTranslateSegmentDetail(FILE* file, const MergedDictState& state,
                                 const SegmentHeaderFull* segment);
void PrintUpdateSegmentDetail(FILE* file, const MergedDictState& state,
                              const SegmentHeaderFull* segment);
void PrintPrebuiltModelSegmentDetail(FILE* file, const MergedDictState& state,
                                     const SegmentHeaderFull* segment);

// The segment's `length` bytes, 32 to a line behind their offset; a line equal to the one before
// it is left out and counted, and the count is printed before the next line that differs.
void DumpHex(FILE* file, const SegmentHeaderFull* segment);
// The 32 bytes at `pos` are all 0. They must lie inside `bytes`.
bool ZeroLine(const uint8_t* bytes, uint32_t pos);
// pos >= 32 and the 32 bytes at `pos` equal the 32 before them. They must lie inside `bytes`.
bool RepeatLine(const uint8_t* bytes, uint32_t pos);

// `n` with thousands separators: 1234567 gives "1,234,567".
std::string DT(int64_t n);
// Appends `c` (total + n) / unit − total / unit times to `*text` (nothing when `unit` is 0) and
// adds `n` to `*total`.
void SummaryAppend(char c, uint64_t n, uint64_t unit, std::string* text, uint64_t* total);
// Prints nothing.
void PrintSegmentSummary(FILE* file, const std::vector<SegmentArea>& segments);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_DUMP_H_
