/*
 * Formats merged dictionary file headers and segment headers as text lines on a stdio stream.
 * Header fields are printed from the struct, and the optional words past the fixed part are read
 * as 32-bit values at byte offsets. How much of a segment header is shown depends on its kind, its
 * stored length and the `header_only` flag, so nothing is read past what the length covers.
 */
#include "translating/native_app/dictionary/merged_dict_printers.h"

#include <cstdint>
#include <cstring>

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Reads four bytes at a byte offset from the header start through memcpy, so the offset need not
// be aligned for a uint32_t; the value is in host byte order.
uint32_t WordAt(const SegmentHeaderFull* header, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(header) + offset, sizeof(value));
  return value;
}

// Reads the words at `offset` through `offset + 12`; the caller must check that the segment length
// covers `offset + 16`.
void PrintFourWords(FILE* file, const SegmentHeaderFull* header, uint32_t offset) {
  std::fprintf(file, "     %08x %08x %08x %08x\n", WordAt(header, offset), WordAt(header, offset + 4),
               WordAt(header, offset + 8), WordAt(header, offset + 12));
}

}  // namespace

void PrintFileHeader(FILE* file, const FileHeader* header) {
  const uint8_t* s = header->signature;
  std::fprintf(file, "signature=%02x%02x%02x%02x%02x%02x ", s[0], s[1], s[2], s[3], s[4], s[5]);
  std::fprintf(file, "file_version=%02d.%02d length=%-7d rawchecksum=%08x\n",
               header->file_version[0], header->file_version[1],
               static_cast<int>(header->length), header->rawchecksum);
  std::fprintf(file, "    langA=%.16s    langB=%.16s\n", header->langA, header->langB);
}

void PrintSegmentHeader(FILE* file, const SegmentHeaderFull* header, int index,
                        bool header_only) {
  const uint32_t kind = header->segment;
  const uint32_t length = header->length;
  std::fprintf(file, "[%d] segment=[%04x] %-20s version=%02d.%02d length=%-7d rawchecksum=%08x\n",
               index, kind, SegmentTypeName(kind), header->version[0], header->version[1],
               static_cast<int>(length), header->rawchecksum);
  // End and Encoding segments never get the dependency line, whatever their length.
  if (kind != kSegEnd && kind != kSegEncoding && length >= kLongSegmentMinimumSize) {
    std::fprintf(file, "     depend_src=%08x, depend_targ=%08x, firstnum=%d, nextnum=%d (%d)\n",
                 header->depend_src, header->depend_targ, static_cast<int>(header->firstnum),
                 static_cast<int>(header->nextnum),
                 static_cast<int>(header->nextnum - header->firstnum));
    if (!header_only) {
      // Each threshold is the end of the words it prints: 48 covers the width line (offsets 32 to
      // 47), 64 the words at 48, and 96 those at 64 and 80. A length from 64 to 95 prints only the
      // first of these extra lines.
      if (length >= 48) {
        uint32_t w[6];
        // The packed `bit_widths` word is split into six widths, printed in parentheses after the
        // raw words.
        UnpackBitWidths(header->bit_widths, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]);
        std::fprintf(file, "     %08x %08x %08x %08x (%d %d %d %d %d %d)\n",
                     header->sidetable_offset, header->data_offset, header->bit_widths,
                     header->kind_specific, w[0], w[1], w[2], w[3], w[4], w[5]);
      }
      if (length >= 64) PrintFourWords(file, header, 48);
      if (length >= 96) {
        PrintFourWords(file, header, 64);
        PrintFourWords(file, header, 80);
      }
    }
  }
  // The empty line after End separates one file's segments from the next in a dump.
  if (kind == kSegEnd) std::fprintf(file, "\n");
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
