// The merged dictionary file format: structures read in place from the loaded files, the segment
// kinds, checksums, cost codes, packed bit widths, side-table search and the small views readers
// build over one segment.
//
// A merged dictionary file is a 48-byte `FileHeader` followed by a chain of segments. Every
// segment starts with a 16-byte common header (kind, version, dependency kinds, length,
// checksum); every kind but End and Encoding continues with the long header of
// `SegmentHeaderFull`. All integers are little-endian, offsets inside a segment count from its
// first byte, and a segment of even kind holds data of language A, an odd one of language B.
//
// Nothing here checks a file: the structures may be read only after the checks of
// merged_dict_checks.h have passed, which guarantee that every offset, count and length read
// through them lies inside its segment. Loaded files must start at a 4-byte aligned address.
// Everything here is a pure function over read-only memory and safe from any thread.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_FORMAT_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_FORMAT_H_

#include <cstdint>
#include <vector>

namespace translating {
namespace native_app {
namespace mergeddict {

// The file signature, read as the u32 0xE8E959A1 followed by the u16 0x21F1.
inline constexpr uint8_t kFileSignature[6] = {0xa1, 0x59, 0xe9, 0xe8, 0xf1, 0x21};

inline constexpr uint32_t kFileHeaderSize = 48;
inline constexpr uint32_t kShortSegmentHeaderSize = 16;
// The long header up to `nextnum`, which every long segment carries.
inline constexpr uint32_t kLongSegmentMinimumSize = 32;
inline constexpr uint32_t kLongSegmentHeaderSize = 48;
inline constexpr uint32_t kMaxSegmentLength = 0x10000000;
inline constexpr uint32_t kMaxShortSegmentLength = 4096;
inline constexpr uint32_t kMaxSegments = 100;
inline constexpr uint32_t kEncodingSegmentSize = 2368;
// Offset of a phrase segment's `CostMap`.
inline constexpr uint32_t kPhraseCostMapOffset = 48;
// Offset of the u64 payload length of a prebuilt model segment; the payload follows it.
inline constexpr uint32_t kPrebuiltPayloadLengthOffset = 32;
inline constexpr uint32_t kPrebuiltPayloadOffset = 40;
// Offset of the payload of language-model and decoder-options segments.
inline constexpr uint32_t kLongPayloadOffset = 32;
// Offset of a compound splitter model's "length=" payload.
inline constexpr uint32_t kCompoundSplitterPayloadOffset = 16;

// Segment kinds. The low bit is the side: even kinds hold data of language A, odd ones of B.
enum DictSegmentType : uint16_t {
  kSegZeroUnusedA = 0,
  kSegZeroUnusedB = 1,
  kSegEnd = 2,
  kSegEncoding = 3,
  kSegSharedWordsLangA = 4,
  kSegSharedWordsLangB = 5,
  kSegSourceOnlyWordsLangA = 6,
  kSegSourceOnlyWordsLangB = 7,
  kSegTargetOnlyWordsLangA = 8,
  kSegTargetOnlyWordsLangB = 9,
  kSegTargetLangModelLangA = 10,
  kSegTargetLangModelLangB = 11,
  kSegPhrasesLangA = 12,
  kSegPhrasesLangB = 13,
  kSegNgramsLangA = 14,
  kSegNgramsLangB = 15,
  kSegTranslatesLangA = 16,
  kSegTranslatesLangB = 17,
  kSegSourceOcrWordsLangA = 18,
  kSegSourceOcrWordsLangB = 19,
  kSegSourceTrigramsLangA = 20,
  kSegSourceTrigramsLangB = 21,
  kSegSourceSegmentationLangA = 22,
  kSegSourceSegmentationLangB = 23,
  kSegTransliterationLangA = 24,
  kSegTransliterationLangB = 25,
  kSegC2CLangA = 26,
  kSegC2CLangB = 27,
  kSegUpdateLangA = 28,
  kSegUpdateLangB = 29,
  kSegDecoderOptionsLangA = 30,
  kSegDecoderOptionsLangB = 31,
  kSegCompoundSplitterModelA = 32,
  kSegCompoundSplitterModelB = 33,
  kSegReorderModelLangA = 34,
  kSegReorderModelLangB = 35,
  kSegSrcCharLMLangA = 36,
  kSegSrcCharLMLangB = 37,
  kSegSrcWPMModelLangA = 38,
  kSegSrcWPMModelLangB = 39,
  kSegSrcWPMVocabLangA = 40,
  kSegSrcWPMVocabLangB = 41,
  kSegTrgWPMVocabLangA = 42,
  kSegTrgWPMVocabLangB = 43,
  kSegNMTDecOptionsLangA = 44,
  kSegNMTDecOptionsLangB = 45,
  kSegNMTGraphLangA = 46,
  kSegNMTGraphLangB = 47,
};
inline constexpr uint16_t kNumSegmentTypes = 48;

// Names of the kinds, indexed by kind.
extern const char* const kDictSegmentTypeName[kNumSegmentTypes];

// The kind's name, or "UNKNOWN" for a kind above 47.
const char* SegmentTypeName(uint32_t kind);

// The 48-byte file header.
struct FileHeader {
  uint8_t signature[6];
  // Major, minor.
  uint8_t file_version[2];
  // Bytes of the file that belong to the dictionary: the header plus all segments.
  uint32_t length;
  // Makes the checksum of the first `length` bytes come out as 0xFFFFFFFF.
  uint32_t rawchecksum;
  // Language codes, NUL-padded; the last byte of each is 0 and langA <= langB bytewise.
  char langA[16];
  char langB[16];
};
static_assert(sizeof(FileHeader) == kFileHeaderSize, "file header layout");

// A segment header. End and Encoding segments have only the first 16 bytes; other kinds carry
// the words from `depend_src` on as far as the kind needs them (at least up to `nextnum`).
struct SegmentHeaderFull {
  uint16_t segment;
  // Major, minor.
  uint8_t version[2];
  uint16_t depend_src_type;
  uint16_t depend_targ_type;
  // The whole segment, header included.
  uint32_t length;
  // Makes the checksum of the segment come out as 0xFFFFFFFF; the identity for dependencies.
  uint32_t rawchecksum;
  // Long header.
  uint32_t depend_src;
  uint32_t depend_targ;
  uint32_t firstnum;
  uint32_t nextnum;
  uint32_t sidetable_offset;
  uint32_t data_offset;
  // Six packed widths; in a transliteration segment, the offset of its number array.
  uint32_t bit_widths;
  // Kind-specific, carried along and not interpreted.
  uint32_t kind_specific;
};
static_assert(sizeof(SegmentHeaderFull) == kLongSegmentHeaderSize, "segment header layout");

// A segment seen through its long header.
using GenericSegment = SegmentHeaderFull;

// The Encoding segment (kind 3): the character encoding of one language.
struct EncodingSegment {
  uint16_t segment;
  uint8_t version[2];
  uint16_t depend_src_type;
  uint16_t depend_targ_type;
  uint32_t length;
  uint32_t rawchecksum;
  // Bytes per character, 1 or 2.
  uint32_t charactersize;
  // Valid entries of `from_unicode` and `from_unicode_code`, at most 256.
  uint32_t fromunicount;
  uint32_t dictFlags;
  uint32_t builddate;
  uint8_t to_upper[256];
  uint8_t to_lower[256];
  uint8_t to_unaccented[256];
  int8_t to_hash[256];
  uint8_t from_hash[32];
  uint16_t to_unicode[256];
  // Code points (one-byte encoding) or pages (two-byte encoding), ascending.
  uint16_t from_unicode[256];
  uint8_t from_unicode_code[256];
};
static_assert(sizeof(EncodingSegment) == kEncodingSegmentSize, "encoding segment layout");

// One side table entry: the run of numbers from `num` on, whose records start at bit `off` of
// the data area and are `wid` bits wide. `ex` is kind-specific (a phrase run's format).
struct SideTableEntry {
  uint32_t num;
  uint32_t off;
  uint32_t wid;
  uint32_t ex;
};

// A side table: a count of searched entries, a reserved word, then the entries sorted by `num`.
// Word-list layouts keep one further entry behind the counted ones, whose `off` ends the last run.
struct SideTable {
  uint32_t count;
  uint32_t reserved;

  const SideTableEntry* entries() const {
    return reinterpret_cast<const SideTableEntry*>(this + 1);
  }
};
static_assert(sizeof(SideTable) == 8, "side table layout");

// Turns a cost code into a floating-point cost. Two forms, told apart by the u16 at offset 14:
// integer (not 0): u16 slope[8] then u16 base[8]; floating (0): float scale[3], 4 reserved bytes,
// float offset[3], 4 reserved bytes.
struct CostMap {
  uint8_t bytes[32];

  bool is_integer_form() const;
  uint16_t slope(int piece) const;
  uint16_t base(int piece) const;
  float scale(int piece) const;
  float offset(int piece) const;
};
static_assert(sizeof(CostMap) == 32, "cost map layout");

// Piece of a floating-form cost map used for cost code x, indexed by x >> 9.
inline constexpr int kCostPiecewiseSubscripts[8] = {0, 1, 1, 1, 1, 1, 1, 2};

// The reserved cost code: an alternative usable only for the whole input; converts to −999999.
inline constexpr uint32_t kWholeInputCostCode = 4088;
inline constexpr float kWholeInputCost = -999999.0f;

// One loaded file.
struct MemoryArea {
  const uint8_t* data;
  uint32_t size;
};

// One segment found in a file: its header, its length and its offset inside its file.
struct SegmentArea {
  const SegmentHeaderFull* segment;
  uint32_t length;
  uint32_t offset;
};

// Side of a kind: 0 for language A, 1 for language B.
inline uint32_t SegmentSide(uint32_t kind) { return kind & 1; }

// Checksums. A region is intact when CalcChecksum over it gives 0xFFFFFFFF; a writer zeroes the
// region's `rawchecksum`, then stores CreateChecksum of the region there.
// The sum modulo 2^32 of the first nbytes / 4 u32 words (trailing bytes ignored).
uint32_t CalcChecksum(const void* words, uint32_t nbytes);
// The bitwise complement of CalcChecksum.
uint32_t CreateChecksum(const void* words, uint32_t nbytes);

// Cost codes to floating-point costs. 4088 gives −999999 whatever the map holds. A code of 4096
// or more (reachable by adding phrase deltas) uses the last piece of the map.
float CostFloat(const CostMap* map, uint32_t code);
// Inverse of CostFloat for a floating-form map: (cost − offset[0]) / scale[0], truncated toward
// zero; negative or undefined results give 0.
uint32_t Cost12(const CostMap* map, float cost);
// The code unchanged.
inline uint32_t Cost16(const CostMap* /*map*/, uint32_t code) { return code; }

// One-byte delta cost codes of phrase alternatives. Packing never produces 255; unpacking 255
// gives 4088.
uint8_t PackDeltaCost(int delta);
uint32_t UnpackDeltaCost(uint8_t code);

// Six 5-bit widths: w0 in bits 0 to 4 ... w5 in bits 25 to 29. Each width is below 32.
uint32_t PackBitWidths(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4,
                       uint32_t w5);
void UnpackBitWidths(uint32_t packed, uint32_t* w0, uint32_t* w1, uint32_t* w2, uint32_t* w3,
                     uint32_t* w4, uint32_t* w5);

// The index of the side table entry whose run holds n, or −1 when n is below the first entry.
// Of several entries with the same `num`, the last one is taken.
int BinarySearchSideTable(const SideTable* table, uint32_t n);
int BinarySearchSideTableNum(const SideTableEntry* entries, uint32_t count, uint32_t n);

// The first segment of `segments` with firstnum <= n < nextnum, or null.
const SegmentHeaderFull* FindContainingSegment(
    const std::vector<const SegmentHeaderFull*>& segments, uint32_t n);

// Entries of a transliteration segment's number array. The array has no stored length: it runs
// from the offset held in the `bit_widths` word to the end of the segment, and a target number
// at or beyond this count has no transliteration.
uint32_t TransliterationArrayCount(const SegmentHeaderFull* segment);

// Views of one segment. They point into the segment and live no longer than its file.
struct GenericSegmentAnchor {
  const SegmentHeaderFull* segment;
  const SideTable* sidetable;
  const uint32_t* data;
  uint32_t bit_widths;
};

struct WordSegmentAnchor {
  const SegmentHeaderFull* segment;
  const SideTable* sidetable;
  const uint8_t* data;
  uint32_t word40;
  uint32_t word44;
};

struct EncodingSegmentAnchor {
  const EncodingSegment* segment;
  const uint8_t* to_upper;
  const uint8_t* to_lower;
  const uint8_t* to_unaccented;
  const int8_t* to_hash;
  const uint8_t* from_hash;
  const uint16_t* to_unicode;
  const uint16_t* from_unicode;
  const uint8_t* from_unicode_code;
  uint32_t empty[3];
  uint32_t charactersize;
  uint32_t fromunicount;
};

GenericSegmentAnchor GenericSegToAnchor(const SegmentHeaderFull* segment);
WordSegmentAnchor WordSegmentToAnchor(const SegmentHeaderFull* segment);
EncodingSegmentAnchor EncodingSegmentToAnchor(const EncodingSegment* segment);

// The side table entry whose run holds n, or null.
const SideTableEntry* SeekToNum(const GenericSegmentAnchor& anchor, uint32_t n);
const SideTableEntry* SeekToNum(const WordSegmentAnchor& anchor, uint32_t n);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_FORMAT_H_
