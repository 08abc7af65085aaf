// Text printers of merged dictionary file and segment headers, used by the sanity checks to show
// a failing file or segment and by the dictionary dump.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_PRINTERS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_PRINTERS_H_

#include <cstdio>

#include "translating/native_app/dictionary/merged_dict_format.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// Prints the signature, version, length and checksum on one line and the two language codes on
// the next. A language code fills at most its 16 bytes, terminated or not.
void PrintFileHeader(FILE* file, const FileHeader* header);

// Prints one line with the segment's index, kind, name, version, length and checksum; for long
// segments a line with the dependencies and the number range and, unless `header_only`, the
// words from offset 32 on as far as the segment's length holds them; an End segment ends with an
// empty line. Reads nothing past the header's `length`.
void PrintSegmentHeader(FILE* file, const SegmentHeaderFull* header, int index, bool header_only);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_PRINTERS_H_
