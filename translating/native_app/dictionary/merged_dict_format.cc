/*
 * Reads merged-dictionary structures in place and supplies segment kind names, checksums,
 * cost-code conversion, delta-cost and bit-width packing, side-table search and the anchor views.
 * Multi-byte values in a CostMap are fetched with memcpy through LoadAt, so they need no
 * alignment. A reader picks a segment with FindContainingSegment, builds an anchor over it, then
 * calls SeekToNum, whose binary search finds the run holding a number. Nothing here checks bounds,
 * so every pointer, offset and count must come from a file that has passed validation.
 */
#include "translating/native_app/dictionary/merged_dict_format.h"

#include <cmath>
#include <cstring>

namespace translating {
namespace native_app {
namespace mergeddict {

// The order must follow DictSegmentType, since SegmentTypeName indexes this array by kind.
const char* const kDictSegmentTypeName[kNumSegmentTypes] = {
    "ZeroUnusedA",
    "ZeroUnusedB",
    "End",
    "Encoding",
    "SharedWordsLangA",
    "SharedWordsLangB",
    "SourceOnlyWordsLangA",
    "SourceOnlyWordsLangB",
    "TargetOnlyWordsLangA",
    "TargetOnlyWordsLangB",
    "TargetLangModelLangA",
    "TargetLangModelLangB",
    "PhrasesLangA",
    "PhrasesLangB",
    "NgramsLangA",
    "NgramsLangB",
    "TranslatesLangA",
    "TranslatesLangB",
    "SourceOcrWordsLangA",
    "SourceOcrWordsLangB",
    "SourceTrigramsLangA",
    "SourceTrigramsLangB",
    "SourceSegmentationLangA",
    "SourceSegmentationLangB",
    "TransliterationLangA",
    "TransliterationLangB",
    "eSegC2CLangA",
    "eSegC2CLangB",
    "eSegUpdateLangA",
    "eSegUpdateLangB",
    "eSegDecoderOptionsLangA",
    "eSegDecoderOptionsLangB",
    "eSegCompoundSplitterModelA",
    "eSegCompoundSplitterModelB",
    "eSegReorderModelLangA",
    "eSegReorderModelLangB",
    "eSegSrcCharLMLangA",
    "eSegSrcCharLMLangB",
    "eSegSrcWPMModelLangA",
    "eSegSrcWPMModelLangB",
    "eSegSrcWPMVocabLangA",
    "eSegSrcWPMVocabLangB",
    "eSegTrgWPMVocabLangA",
    "eSegTrgWPMVocabLangB",
    "eSegNMTDecOptionsLangA",
    "eSegNMTDecOptionsLangB",
    "eSegNMTGraphLangA",
    "eSegNMTGraphLangB",
};

const char* SegmentTypeName(uint32_t kind) {
  return kind < kNumSegmentTypes ? kDictSegmentTypeName[kind] : "UNKNOWN";
}

namespace {

// Copies sizeof(T) bytes, which avoids unaligned or type-punned reads; the caller keeps offset +
// sizeof(T) inside the buffer.
template <typename T>
T LoadAt(const uint8_t* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

}  // namespace

// Offset 14 holds slope[7] in the integer form and lies in the reserved bytes after scale[2] in
// the floating form, where it must be 0.
bool CostMap::is_integer_form() const { return LoadAt<uint16_t>(bytes, 14) != 0; }
uint16_t CostMap::slope(int piece) const { return LoadAt<uint16_t>(bytes, 2 * piece); }
// Integer form: slope[8] at bytes 0 to 15, base[8] at 16 to 31. The floating form's scale starts
// at 0 and its offset at 16.
uint16_t CostMap::base(int piece) const { return LoadAt<uint16_t>(bytes, 16 + 2 * piece); }
float CostMap::scale(int piece) const { return LoadAt<float>(bytes, 4 * piece); }
float CostMap::offset(int piece) const { return LoadAt<float>(bytes, 16 + 4 * piece); }

uint32_t CalcChecksum(const void* words, uint32_t nbytes) {
  const uint8_t* bytes = static_cast<const uint8_t*>(words);
  uint32_t sum = 0;
  // Bytes past the last whole word are skipped, e.g. nbytes 10 sums two words.
  for (uint32_t i = 0; i + 4 <= nbytes; i += 4) sum += LoadAt<uint32_t>(bytes, i);
  return sum;
}

uint32_t CreateChecksum(const void* words, uint32_t nbytes) {
  // With the rawchecksum word zeroed while summing, storing ~S there makes the region sum to S +
  // ~S = 0xFFFFFFFF.
  return ~CalcChecksum(words, nbytes);
}

float CostFloat(const CostMap* map, uint32_t code) {
  if (code == kWholeInputCostCode) return kWholeInputCost;
  // Codes from target codes stay below 4096; sums of phrase deltas may not, and take the last
  // piece rather than reading past the map.
  const uint32_t piece = code >> 9 < 8 ? code >> 9 : 7;
  if (map->is_integer_form()) {
    // Base plus slope times the code's position inside its piece, divided by 4: code 1100 is
    // position 76, so with slope 8 and base 100 it gives 100 + 608 / 4 = 252.
    const uint32_t value = map->base(piece) + (((code & 511) * uint32_t{map->slope(piece)}) >> 2);
    return static_cast<float>(value);
  }
  // The floating form has three pieces: codes below 512 use piece 0, codes from 3584 piece 2, the
  // rest piece 1; fma computes code * scale + offset with a single rounding.
  const int p = kCostPiecewiseSubscripts[piece];
  return std::fma(static_cast<float>(code), map->scale(p), map->offset(p));
}

uint32_t Cost12(const CostMap* map, float cost) {
  // Uses piece 0 alone, so it matches CostFloat only for codes below 512.
  const float value = (cost - map->offset(0)) / map->scale(0);
  // Also catches NaN, which compares false.
  if (!(value > 0.0f)) return 0;
  // Values at or above 2^32 saturate, since converting them would be out of range.
  if (value >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

uint8_t PackDeltaCost(int delta) {
  // Deltas below 2 pack to 0, which unpacks to 1.
  if (delta < 2) return 0;
  if (delta > 635) return 254;
  // Above 128 the step is 4: delta 200 packs to 128 + 72 / 4 = 146, which unpacks to 18 * 4 + 128
  // = 200; delta 201 also packs to 146.
  if (delta > 128) return static_cast<uint8_t>(128 + (delta - 128) / 4);
  // Deltas 2 to 128 pack to 1 to 127 and unpack exactly: 50 packs to 49, and 49 unpacks to 50.
  return static_cast<uint8_t>(delta - 1);
}

uint32_t UnpackDeltaCost(uint8_t code) {
  if (code < 128) return code + 1u;
  // 255 is never produced by packing (635 gives 254), so it is free to stand for the whole-input
  // code.
  if (code == 255) return kWholeInputCostCode;
  return (code & 127u) * 4 + 128;
}

uint32_t PackBitWidths(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4,
                       uint32_t w5) {
  // Each width takes 5 bits; a width of 32 or more would spill into the next field.
  return w0 | w1 << 5 | w2 << 10 | w3 << 15 | w4 << 20 | w5 << 25;
}

void UnpackBitWidths(uint32_t packed, uint32_t* w0, uint32_t* w1, uint32_t* w2, uint32_t* w3,
                     uint32_t* w4, uint32_t* w5) {
  *w0 = packed & 31;
  *w1 = (packed >> 5) & 31;
  *w2 = (packed >> 10) & 31;
  *w3 = (packed >> 15) & 31;
  *w4 = (packed >> 20) & 31;
  *w5 = (packed >> 25) & 31;
}

int BinarySearchSideTableNum(const SideTableEntry* entries, uint32_t count, uint32_t n) {
  // Find the first entry whose num exceeds n; the entry before it is the last with num <= n,
  // which is also the last of several entries sharing n.
  uint32_t low = 0;
  // Starting high at count lets an n at or above every num return count - 1, the last entry.
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (entries[mid].num <= n) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // Example: nums {0, 10, 10, 20} and n = 10 end with low 3 and return 2, the later of the two
  // 10s; n below nums[0] returns -1.
  return static_cast<int>(low) - 1;
}

int BinarySearchSideTable(const SideTable* table, uint32_t n) {
  return BinarySearchSideTableNum(table->entries(), table->count, n);
}

const SegmentHeaderFull* FindContainingSegment(
    const std::vector<const SegmentHeaderFull*>& segments, uint32_t n) {
  for (const SegmentHeaderFull* segment : segments) {
    // A linear scan in list order, so if ranges overlapped the earliest segment would win.
    if (segment->firstnum <= n && n < segment->nextnum) return segment;
  }
  return nullptr;
}

uint32_t TransliterationArrayCount(const SegmentHeaderFull* segment) {
  // An offset at or past the segment's end gives no entries instead of letting the subtraction
  // wrap.
  if (segment->bit_widths >= segment->length) return 0;
  return (segment->length - segment->bit_widths) / 4;
}

namespace {

const uint8_t* SegmentBytes(const SegmentHeaderFull* segment) {
  return reinterpret_cast<const uint8_t*>(segment);
}

}  // namespace

GenericSegmentAnchor GenericSegToAnchor(const SegmentHeaderFull* segment) {
  const uint8_t* bytes = SegmentBytes(segment);
  // Both offsets count from the segment's first byte, as the header stores them.
  return {segment, reinterpret_cast<const SideTable*>(bytes + segment->sidetable_offset),
          reinterpret_cast<const uint32_t*>(bytes + segment->data_offset), segment->bit_widths};
}

WordSegmentAnchor WordSegmentToAnchor(const SegmentHeaderFull* segment) {
  const uint8_t* bytes = SegmentBytes(segment);
  // The header words at offsets 40 and 44 are carried unchanged as word40 and word44.
  return {segment, reinterpret_cast<const SideTable*>(bytes + segment->sidetable_offset),
          bytes + segment->data_offset, segment->bit_widths, segment->kind_specific};
}

EncodingSegmentAnchor EncodingSegmentToAnchor(const EncodingSegment* segment) {
  // Points into the tables inside the segment itself and zeroes the three reserved words.
  return {segment,
          segment->to_upper,
          segment->to_lower,
          segment->to_unaccented,
          segment->to_hash,
          segment->from_hash,
          segment->to_unicode,
          segment->from_unicode,
          segment->from_unicode_code,
          {0, 0, 0},
          segment->charactersize,
          segment->fromunicount};
}

const SideTableEntry* SeekToNum(const GenericSegmentAnchor& anchor, uint32_t n) {
  const int index = BinarySearchSideTable(anchor.sidetable, n);
  // A negative index means n precedes the first run; both overloads share this logic.
  return index < 0 ? nullptr : &anchor.sidetable->entries()[index];
}

const SideTableEntry* SeekToNum(const WordSegmentAnchor& anchor, uint32_t n) {
  const int index = BinarySearchSideTable(anchor.sidetable, n);
  return index < 0 ? nullptr : &anchor.sidetable->entries()[index];
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
