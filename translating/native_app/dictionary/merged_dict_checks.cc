/*
 * Validates merged dictionary files before a loader reads them: file headers and checksums,
 * agreement between files, each file's segment chain, each segment's header and layout bounds, and
 * dependencies between segments. The file checks read raw MemoryAreas. AddSegments walks each
 * file's chain into one shared SegmentArea list, which the segment checks then read. Each layout
 * check bounds the offsets stored in a segment by that segment's own length, adding them in 64
 * bits so that no offset plus size can wrap.
 */
#include "translating/native_app/dictionary/merged_dict_checks.h"

#include <cstdio>
#include <cstring>

#include "absl/log/log.h"
#include "translating/native_app/dictionary/merged_dict_printers.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Size bounds for SanityCheckFile; 64 bytes also covers its reads at bytes 31 and 47.
constexpr uint32_t kMinFileSize = 64;
constexpr uint32_t kMaxFileSize = 0x40000000;

const FileHeader* HeaderOf(const uint8_t* data) {
  return reinterpret_cast<const FileHeader*>(data);
}

// End and Encoding segments take the short-header checks; every other kind is checked through the
// long header.
bool IsShortKind(uint32_t kind) { return kind == kSegEnd || kind == kSegEncoding; }

// Reports why a segment's layout does not fit inside it; the segment then fails its check.
bool LayoutFails(const char* what) {
  LOG(ERROR) << "Segment layout not OK: " << what << " outside the segment.";
  return false;
}

// ---- Layout bounds of each segment kind ----

// What a kind keeps at the offsets of its long header.
enum class Layout {
  kHeaderOnly,       // nothing read beyond the header
  kPayloadAt32,      // language model, decoder options: offset 32 to the end
  kCompoundSplitter, // a "length=" payload from offset 16
  kWordList,         // side table with a closing entry, byte data area
  kTransliteration,  // a word list plus a number array
  kPhrases,          // side table, bit array, cost map
  kNgrams,           // side table, bit array
  kBitArray,         // translates and updates: bit array only
  kPrebuilt,         // u64 payload length at 32, payload from 40
};

Layout LayoutOf(uint32_t kind) {
  // Clearing the low bit maps both kinds of each pair onto the one named in the cases; any kind
  // not named reads nothing beyond its header.
  switch (kind & ~1u) {
    case kSegSharedWordsLangA:
    case kSegSourceOnlyWordsLangA:
    case kSegTargetOnlyWordsLangA:
      return Layout::kWordList;
    case kSegTransliterationLangA:
      return Layout::kTransliteration;
    case kSegTargetLangModelLangA:
    case kSegDecoderOptionsLangA:
      return Layout::kPayloadAt32;
    case kSegCompoundSplitterModelA:
      return Layout::kCompoundSplitter;
    case kSegPhrasesLangA:
      return Layout::kPhrases;
    case kSegNgramsLangA:
      return Layout::kNgrams;
    case kSegTranslatesLangA:
    case kSegUpdateLangA:
      return Layout::kBitArray;
    case kSegReorderModelLangA:
    case kSegSrcWPMModelLangA:
    case kSegSrcWPMVocabLangA:
    case kSegTrgWPMVocabLangA:
    case kSegNMTDecOptionsLangA:
    case kSegNMTGraphLangA:
      return Layout::kPrebuilt;
    default:
      return Layout::kHeaderOnly;
  }
}

// The smallest length each layout accepts; phrases must also hold the cost map, and prebuilt kinds
// the whole area before their payload.
uint32_t MinimumLength(Layout layout) {
  switch (layout) {
    case Layout::kWordList:
    case Layout::kTransliteration:
    case Layout::kNgrams:
    case Layout::kBitArray:
      return kLongSegmentHeaderSize;
    case Layout::kPhrases:
      return kPhraseCostMapOffset + sizeof(CostMap);
    case Layout::kPrebuilt:
      return kPrebuiltPayloadOffset;
    default:
      return kLongSegmentMinimumSize;
  }
}

const uint8_t* BytesOf(const SegmentHeaderFull* segment) {
  return reinterpret_cast<const uint8_t*>(segment);
}

// A u32-aligned region of `size` bytes at `offset` lies inside the segment.
bool WordRegionInside(const SegmentHeaderFull* segment, uint32_t offset, uint64_t size) {
  // The sum is taken in 64 bits, so offset 0xFFFFFFFC with size 8 gives 0x100000004, which exceeds
  // any u32 length instead of wrapping.
  return offset % 4 == 0 && uint64_t{offset} + size <= segment->length;
}

// The side table's header and its `entries` entries lie inside the segment.
bool SideTableInside(const SegmentHeaderFull* segment, uint32_t extra_entries) {
  const uint32_t offset = segment->sidetable_offset;
  // The table header must fit before its count is read; the entries are then bounded by that count
  // plus `extra_entries`.
  if (!WordRegionInside(segment, offset, sizeof(SideTable))) return false;
  const auto* table = reinterpret_cast<const SideTable*>(BytesOf(segment) + offset);
  const uint64_t entries = uint64_t{table->count} + extra_entries;
  return WordRegionInside(segment, offset, sizeof(SideTable) + entries * sizeof(SideTableEntry));
}

const SideTable* SideTableOf(const SegmentHeaderFull* segment) {
  return reinterpret_cast<const SideTable*>(BytesOf(segment) + segment->sidetable_offset);
}

bool EntriesSorted(const SideTable* table) {
  const SideTableEntry* entries = table->entries();
  for (uint32_t k = 1; k < table->count; ++k) {
    if (entries[k].num < entries[k - 1].num) return false;
  }
  return true;
}

// A bit array at `data_offset`: its count word and every word its stored bit count needs.
bool BitArrayInside(const SegmentHeaderFull* segment) {
  const uint32_t offset = segment->data_offset;
  if (!WordRegionInside(segment, offset, 4)) return false;
  uint32_t bits;
  std::memcpy(&bits, BytesOf(segment) + offset, sizeof(bits));
  // Rounds up to whole words: a count of 33 bits needs 2 words, so 12 bytes from the offset, while
  // a count of 0 needs only the count word.
  const uint64_t words = (uint64_t{bits} + 31) / 32;
  return WordRegionInside(segment, offset, 4 + 4 * words);
}

// Target codes are read as one u32 of w1 + w2 bits.
bool TargetCodeFits(const SegmentHeaderFull* segment) {
  uint32_t w0, w1, w2, w3, w4, w5;
  UnpackBitWidths(segment->bit_widths, &w0, &w1, &w2, &w3, &w4, &w5);
  return w1 + w2 <= 32;
}

// Word lists and transliteration texts: sorted entries, a closing entry, runs that rise through
// the data area, each long enough for the numbers that fall into it, and the data area's end
// inside the segment.
bool WordListInside(const SegmentHeaderFull* segment) {
  // The table must hold the closing entry as well, because the loop reads entries[k + 1] up to k =
  // count − 1 and the data-area check reads entries[count].
  if (!SideTableInside(segment, 1)) return LayoutFails("side table");
  const SideTable* table = SideTableOf(segment);
  if (!EntriesSorted(table)) return LayoutFails("unsorted side table");
  // This is the data area's byte offset; its end is checked after the runs, once the closing entry
  // gives its size.
  if (segment->data_offset > segment->length) return LayoutFails("data area");
  const SideTableEntry* entries = table->entries();
  const uint32_t count = table->count;
  for (uint32_t k = 0; k < count; ++k) {
    // Offsets are bit positions in the data area, so no run may start before the one ahead of it.
    if (entries[k + 1].off < entries[k].off) return LayoutFails("word run");
    // The numbers a search resolves to entry k: up to the next entry's num, and never past the
    // segment's own range.
    uint32_t end = segment->nextnum;
    // For the last real entry only nextnum bounds the range, since the entry after it is the
    // closing one.
    if (k + 1 < count && entries[k + 1].num < end) end = entries[k + 1].num;
    const uint64_t numbers = end > entries[k].num ? end - entries[k].num : 0;
    // Worked case: num 10, next num 14 and wid 3 give 4 numbers of 3 bits, so the next off must be
    // at least 12 past this one; the product is taken in 64 bits.
    if (numbers * entries[k].wid > uint64_t{entries[k + 1].off} - entries[k].off) {
      return LayoutFails("word run");
    }
  }
  // The closing off is the data length in bits, rounded up to bytes: off 100 needs 13 bytes after
  // data_offset.
  if (uint64_t{segment->data_offset} + (entries[count].off + uint64_t{7}) / 8 > segment->length) {
    return LayoutFails("data area");
  }
  return true;
}

bool LayoutInside(const SegmentHeaderFull* segment) {
  const Layout layout = LayoutOf(segment->segment);
  // The length is compared with the layout's minimum before any offset stored in the segment is
  // followed.
  if (segment->length < MinimumLength(layout)) return LayoutFails("header");
  switch (layout) {
    case Layout::kHeaderOnly:
    case Layout::kPayloadAt32:
    case Layout::kCompoundSplitter:
      return true;
    case Layout::kWordList:
      return WordListInside(segment);
    case Layout::kTransliteration:
      if (!WordListInside(segment)) return false;
      // The transliteration number array's offset is kept in bit_widths; it must be u32-aligned
      // and must not lie past the segment's end.
      if (!WordRegionInside(segment, segment->bit_widths, 0)) return LayoutFails("number array");
      return true;
    case Layout::kPhrases:
    case Layout::kNgrams:
      if (!SideTableInside(segment, 0)) return LayoutFails("side table");
      if (!EntriesSorted(SideTableOf(segment))) return LayoutFails("unsorted side table");
      if (!BitArrayInside(segment)) return LayoutFails("bit array");
      if (!TargetCodeFits(segment)) return LayoutFails("target code width");
      return true;
    case Layout::kBitArray:
      if (!BitArrayInside(segment)) return LayoutFails("bit array");
      if (!TargetCodeFits(segment)) return LayoutFails("target code width");
      return true;
    case Layout::kPrebuilt: {
      uint64_t payload;
      std::memcpy(&payload, BytesOf(segment) + kPrebuiltPayloadLengthOffset, sizeof(payload));
      // MinimumLength has ensured that length is at least kPrebuiltPayloadOffset, so this
      // subtraction cannot wrap.
      if (payload > segment->length - kPrebuiltPayloadOffset) return LayoutFails("payload");
      return true;
    }
  }
  return true;
}

bool EncodingInside(const SegmentHeaderFull* segment) {
  // Anything shorter than the fixed encoding size cannot hold its tables.
  if (segment->length < kEncodingSegmentSize) return LayoutFails("encoding tables");
  const auto* encoding = reinterpret_cast<const EncodingSegment*>(segment);
  if (encoding->fromunicount > 256) return LayoutFails("from_unicode count");
  return true;
}

}  // namespace

// ---- Files ----

bool SanityCheckFile(const uint8_t* data, uint32_t size) {
  // Null, undersized and oversized inputs fail before any header byte is read.
  if (data == nullptr || size < kMinFileSize || size > kMaxFileSize) return false;
  const FileHeader* header = HeaderOf(data);
  // The header's length must lie within the buffer, so the checksum below reads only bytes that
  // were supplied.
  if (header->length > size || header->length < kFileHeaderSize) return false;
  if (std::memcmp(header->signature, kFileSignature, sizeof(kFileSignature)) != 0) return false;
  if (header->file_version[0] == 0) return false;
  if (header->length % 4 != 0) return false;
  // The checksum covers exactly the header's length, so bytes past it never affect the result.
  if (CalcChecksum(data, header->length) != 0xFFFFFFFFu) return false;
  if (data[31] != 0 || data[47] != 0) return false;
  // Equal language strings pass; only langA ordered after langB fails.
  return std::memcmp(header->langA, header->langB, sizeof(header->langA)) <= 0;
}

bool SanityCrossCheckTwoFiles(const MemoryArea& first, const MemoryArea& other) {
  if (first.data == nullptr || other.data == nullptr) return false;
  if (first.size < kFileHeaderSize || other.size < kFileHeaderSize) return false;
  // The 32 bytes from offset 16 are compared as one block, together with the first version byte.
  return std::memcmp(first.data + 16, other.data + 16, 32) == 0 &&
         HeaderOf(first.data)->file_version[0] == HeaderOf(other.data)->file_version[0];
}

bool SanityCheckFiles(const std::vector<MemoryArea>& files) {
  bool ok = true;
  for (size_t i = 0; i < files.size(); ++i) {
    // The check comes before `&& ok`, so every file is checked; once one fails, ok stays false and
    // each later file is reported too, passing or not.
    ok = SanityCheckFile(files[i].data, files[i].size) && ok;
    if (ok) continue;
    LOG(ERROR) << "File not OK: " << i;
    if (files[i].data == nullptr || files[i].size < kFileHeaderSize) {
      LOG(ERROR) << " File length too short: " << files[i].size;
    } else {
      PrintFileHeader(stdout, HeaderOf(files[i].data));
    }
  }
  return ok;
}

bool SanityCrossCheckFiles(const std::vector<MemoryArea>& files) {
  bool ok = true;
  for (size_t i = 0; i < files.size(); ++i) {
    // Index 0 is compared with itself, which fails when the first file cannot hold a header; an
    // empty list passes.
    ok = SanityCrossCheckTwoFiles(files[0], files[i]) && ok;
    if (!ok) LOG(ERROR) << "File not OK: " << i;
  }
  return ok;
}

// ---- Segment extraction ----

bool AddSegments(const uint8_t* file, uint32_t size, std::vector<SegmentArea>* list) {
  if (file == nullptr || size < kFileHeaderSize) return false;
  const uint32_t length = HeaderOf(file)->length;
  if (length <= kFileHeaderSize || length > size) return false;
  uint32_t offset = kFileHeaderSize;
  // Trailing bytes too few for a short header end the loop, and the walk then fails below.
  while (length - offset >= kShortSegmentHeaderSize) {
    const auto* segment = reinterpret_cast<const SegmentHeaderFull*>(file + offset);
    const uint32_t segment_length = segment->length;
    // The 64-bit sum keeps a huge segment length from wrapping past the file length.
    if (uint64_t{offset} + segment_length > length) return false;
    // Every later header must stay 4-byte aligned; such a segment fails its own check anyway.
    if (segment_length % 4 != 0) return false;
    // The limit counts segments already appended from earlier files; it also ends the loop when a
    // zero length leaves offset in place.
    if (list->size() >= kMaxSegments) return false;
    list->push_back({segment, segment_length, offset});
    offset += segment_length;
    const bool is_end = segment->segment == kSegEnd;
    // Passes only when an End segment ends exactly at the file length; an End followed by more
    // bytes fails, and so does a last segment of another kind.
    if (offset == length || is_end) return offset == length && is_end;
  }
  return false;
}

bool ExtractSegments(const std::vector<MemoryArea>& files, std::vector<SegmentArea>* list) {
  bool ok = true;
  for (const MemoryArea& file : files) {
    // The call comes before `&& ok`, so later files are still walked after a failure; segments
    // taken from a failing file stay in the list.
    ok = AddSegments(file.data, file.size, list) && ok;
  }
  return ok;
}

// ---- Segment headers ----

bool SanityCheckCommon(const SegmentHeaderFull* header) {
  // The && chain tests the length limit before the checksum reads `length` bytes; within
  // SanityCheckSegment that length is already bounded by the extracted one.
  const bool ok = header->segment < kNumSegmentTypes && header->version[0] != 0 &&
                  header->length % 4 == 0 && header->depend_src_type < kNumSegmentTypes &&
                  header->depend_targ_type < kNumSegmentTypes &&
                  header->length <= kMaxSegmentLength &&
                  CalcChecksum(header, header->length) == 0xFFFFFFFFu;
  if (!ok) std::printf("BAD: SanityCheckCommon not OK.\n");
  return ok;
}

bool SanityCheckShort(const SegmentHeaderFull* header) {
  if (!SanityCheckCommon(header)) return false;
  if (header->depend_src_type != 0 || header->depend_targ_type != 0) return false;
  if (header->length > kMaxShortSegmentLength) return false;
  return header->segment != kSegEnd || header->length == kShortSegmentHeaderSize;
}

bool SanityCheckLong(const SegmentHeaderFull* header) { return SanityCheckCommon(header); }

bool SanityCheckSegment(const SegmentHeaderFull* segment, uint32_t length) {
  // The extracted length must hold a short header before any header field is read.
  if (segment == nullptr || length < kShortSegmentHeaderSize || length > kMaxSegmentLength) {
    return false;
  }
  // The header's own length bounds every read below; it must not claim more than was extracted.
  if (segment->length > length) return false;
  if (IsShortKind(segment->segment)) {
    if (!SanityCheckShort(segment)) return false;
    return segment->segment != kSegEncoding || EncodingInside(segment);
  }
  if (!SanityCheckLong(segment)) return false;
  return LayoutInside(segment);
}

bool SanityCheckSegments(const std::vector<SegmentArea>& list) {
  bool ok = true;
  for (size_t i = 0; i < list.size(); ++i) {
    // The same running result as SanityCheckFiles: every entry after the first failure is
    // reported.
    ok = SanityCheckSegment(list[i].segment, list[i].length) && ok;
    if (ok) continue;
    LOG(ERROR) << "Segment not OK: " << i;
    if (list[i].length < kShortSegmentHeaderSize) {
      LOG(ERROR) << "Segment length too short: " << list[i].length;
    } else {
      PrintSegmentHeader(stdout, list[i].segment, static_cast<int>(i), /*header_only=*/true);
    }
  }
  return ok;
}

// ---- Dependencies ----

int FindPriorSegment(const std::vector<SegmentArea>& list, int index, uint32_t kind,
                     uint32_t checksum) {
  // Scanning backward from index − 1 lets the nearest match win and never matches the segment
  // itself or a later one; index 0 finds nothing.
  for (int j = index - 1; j >= 0; --j) {
    const SegmentHeaderFull* prior = list[j].segment;
    if (prior->segment == kind && prior->rawchecksum == checksum) return j;
  }
  return -1;
}

bool CheckNumGap(const SegmentHeaderFull* prior, const SegmentHeaderFull* segment) {
  if (IsShortKind(prior->segment)) return true;
  const uint32_t kind = segment->segment & ~1u;
  if (kind == kSegEnd || kind == kSegTargetLangModelLangA || kind == kSegTranslatesLangA) {
    return true;
  }
  // Segments on different sides are numbered independently.
  if (SegmentSide(prior->segment) != SegmentSide(segment->segment)) return true;
  // A prior segment too short to hold its range defines no numbers to continue.
  if (prior->length < kLongSegmentMinimumSize) return false;
  // Worked case: a prior with nextnum 250 requires the dependent segment's firstnum to be 250; 249
  // or 251 fails.
  return segment->firstnum == prior->nextnum;
}

bool SanityCrossCheckSegment(const std::vector<SegmentArea>& list, int index,
                             const SegmentHeaderFull* segment) {
  if (IsShortKind(segment->segment)) return true;
  // Only a segment that failed its own check can be this short; its long header is not there.
  if (segment->length < kLongSegmentMinimumSize) return false;
  // A reversed range fails; equal values, an empty range, pass.
  if (segment->nextnum < segment->firstnum) {
    LOG(ERROR) << "FindPriorSegment[" << index << "] Source/Target range numbers wrong order.";
    return false;
  }
  bool ok = true;
  if (segment->depend_src_type != 0) {
    // A dependency is found by its kind and by the prior's rawchecksum matching the stored
    // depend_src.
    const int j = FindPriorSegment(list, index, segment->depend_src_type, segment->depend_src);
    if (j < 0) {
      LOG(ERROR) << "FindPriorSegment[" << index << "] src not OK.";
      // A missing source dependency fails at once, without the target dependency being looked up.
      return false;
    }
    if (!CheckNumGap(list[j].segment, segment)) {
      LOG(ERROR) << "CheckNumGap[" << index << "," << j << "] src not OK.";
      ok = false;
    }
  }
  if (segment->depend_targ_type == 0) return ok;
  const int k = FindPriorSegment(list, index, segment->depend_targ_type, segment->depend_targ);
  if (k < 0 || !ok) {
    LOG(ERROR) << "FindPriorSegment[" << index << "] targ not OK.";
    return false;
  }
  if (!CheckNumGap(list[k].segment, segment)) {
    LOG(ERROR) << "CheckNumGap[" << index << "," << k << "] targ not OK.";
    return false;
  }
  return true;
}

bool SanityCrossCheckSegments(const std::vector<SegmentArea>& list) {
  bool ok = true;
  for (size_t i = 0; i < list.size(); ++i) {
    ok = SanityCrossCheckSegment(list, static_cast<int>(i), list[i].segment) && ok;
    if (!ok) LOG(ERROR) << "Segment not OK: " << i;
  }
  return ok;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
