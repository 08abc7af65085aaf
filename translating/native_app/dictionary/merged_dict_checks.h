// The sanity checks a set of merged dictionary files must pass before anything reads them.
//
// A loader runs, in this order, and uses the dictionary only when all five pass:
//
//   SanityCheckFiles(files)          each file's header, length and checksum
//   SanityCrossCheckFiles(files)     all files name the same languages and major version
//   ExtractSegments(files, &list)    walks each file's segment chain into one list
//   SanityCheckSegments(list)        each segment's header, checksum and layout bounds
//   SanityCrossCheckSegments(list)   dependencies between segments and their number ranges
//
// Files are outside data. The checks never read outside a file or segment, whatever its bytes,
// and may also run on data that failed an earlier check (a loader does so for diagnostics).
// Once all five have passed, every side table, data area, bit array (with its stored bit count),
// number array and payload length of a segment lies inside that segment, so readers may follow
// them without further bounds checks; they must still bound record numbers by the side table and
// bit fields by `GetField`.
//
// Each check returns true when the data passes. The list checks report, at ERROR severity, the
// first failing entry and every entry after it; failing headers are printed to standard output
// (merged_dict_printers.h). Nothing is thrown and no state is kept; any thread may run them.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_CHECKS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_CHECKS_H_

#include <cstdint>
#include <vector>

#include "translating/native_app/dictionary/merged_dict_format.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// One file: 64 <= size <= 0x40000000; the header's length at least 48, at most `size` and a
// multiple of 4; the signature; a major version other than 0; the checksum of the first `length`
// bytes; NUL bytes at 31 and 47; langA <= langB as 16-byte strings. Bytes past `length` are
// ignored.
bool SanityCheckFile(const uint8_t* data, uint32_t size);
// The two files carry the same langA, langB and major version. Fails for a file too short to
// hold a header.
bool SanityCrossCheckTwoFiles(const MemoryArea& first, const MemoryArea& other);
bool SanityCheckFiles(const std::vector<MemoryArea>& files);
// Compares every file, the first included, with the first.
bool SanityCrossCheckFiles(const std::vector<MemoryArea>& files);

// Appends the segments of one file to `list`. Fails when the file cannot hold a header, when its
// header's length is 48 or less or exceeds `size`, when a segment overruns that length or its
// length is not a multiple of 4, when the list would exceed 100 segments, and unless an End
// segment closes the file exactly at its length.
bool AddSegments(const uint8_t* file, uint32_t size, std::vector<SegmentArea>* list);
// AddSegments over every file in order (all of them, even after a failure) into one list.
bool ExtractSegments(const std::vector<MemoryArea>& files, std::vector<SegmentArea>* list);

// Header checks. The common one (kind, major version, dependency kinds, length and checksum)
// prints "BAD: SanityCheckCommon not OK.\n" to standard output when it fails.
bool SanityCheckCommon(const SegmentHeaderFull* header);
// End and Encoding segments: no dependencies, at most 4096 bytes, an End segment exactly 16.
bool SanityCheckShort(const SegmentHeaderFull* header);
bool SanityCheckLong(const SegmentHeaderFull* header);
// One extracted segment of `length` bytes: its header check, then the bounds of its layout.
bool SanityCheckSegment(const SegmentHeaderFull* segment, uint32_t length);
bool SanityCheckSegments(const std::vector<SegmentArea>& list);

// The nearest segment before position `index` of kind `kind` whose checksum is `checksum`, or −1.
int FindPriorSegment(const std::vector<SegmentArea>& list, int index, uint32_t kind,
                     uint32_t checksum);
// Whether `segment` may depend on `prior` as far as their numbers go: a segment that depends on
// an earlier one of the same side continues its numbering, except for language models and
// translates.
bool CheckNumGap(const SegmentHeaderFull* prior, const SegmentHeaderFull* segment);
bool SanityCrossCheckSegment(const std::vector<SegmentArea>& list, int index,
                             const SegmentHeaderFull* segment);
bool SanityCrossCheckSegments(const std::vector<SegmentArea>& list);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_CHECKS_H_
