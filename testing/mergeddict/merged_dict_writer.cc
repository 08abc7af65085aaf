/*
 * Assembles merged dictionary files in memory for tests, with the layout, numbering and checksums
 * the loader's checks expect. StartFile opens a file, and each Add method builds one segment's
 * bytes (long header, side tables, bit-packed data) and hands them to Append, which pads, sizes
 * and checksums them into the file started last. Finish closes every file with an End segment and
 * a file header. Encodings must come first, A's then B's, since word texts are converted through
 * them. Per side the writer keeps the next free number and the last numbered segment, which each
 * new numbered segment names as its dependency.
 */
#include "testing/mergeddict/merged_dict_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "absl/log/check.h"
#include "translating/native_app/dictionary/bit_string.h"
#include "unicode/normalizer2.h"
#include "unicode/uchar.h"
#include "unicode/unistr.h"
#include "unicode/utf8.h"

namespace testing_mergeddict {

namespace md = translating::native_app::mergeddict;

namespace {

// Largest target number that fits the 23 bits below a code's cost field.
constexpr uint32_t kMaxTargetNumber = 0x7FFFFF;

// Overwrites four bytes in host byte order; the string must already reach offset + 4.
void PutU32(std::string* bytes, size_t offset, uint32_t value) {
  std::memcpy(&(*bytes)[offset], &value, sizeof(value));
}

void AppendU32(std::string* bytes, uint32_t value) {
  bytes->append(reinterpret_cast<const char*>(&value), sizeof(value));
}

void PadTo4(std::string* bytes) {
  while (bytes->size() % 4 != 0) bytes->push_back('\0');
}

// Each 32-bit word of the bit string goes out whole, so the data area ends on a word boundary.
void AppendBitArray(const BitString& bits, std::string* bytes) {
  for (uint32_t word : bits.words()) AppendU32(bytes, word);
}

// Bits needed to hold `value` (at least 1).
uint32_t BitsFor(uint32_t value) {
  // e.g. 5 needs 3 bits and 8 needs 4; 0 still gets 1, and the loop stops at 32.
  uint32_t bits = 1;
  while (bits < 32 && (value >> bits) != 0) ++bits;
  return bits;
}

std::vector<char32_t> DecodeUtf8(const std::string& utf8) {
  std::vector<char32_t> result;
  int32_t i = 0;
  const int32_t length = static_cast<int32_t>(utf8.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), i, length, c);
    // U8_NEXT yields a negative code point for malformed input, so bad UTF-8 stops the test here.
    CHECK_GE(c, 0) << "not UTF-8: " << utf8;
    result.push_back(static_cast<char32_t>(c));
  }
  return result;
}

// The first code point of the canonical decomposition of `c` (the letter without its accents),
// or `c` itself.
char32_t Unaccented(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  CHECK(U_SUCCESS(status));
  icu::UnicodeString decomposition;
  // getDecomposition fails for characters with no decomposition; e.g. é decomposes to e and a
  // combining acute, so e is returned.
  if (!nfd->getDecomposition(static_cast<UChar32>(c), decomposition)) return c;
  return static_cast<char32_t>(decomposition.char32At(0));
}

// Side table and data area of word-list layout for texts already in their final order (sorted by
// length first), numbered from `firstnum`, appended to `segment` (a 48-byte long header whose
// side table and data offsets are set here).
void AppendWordListLayout(const std::vector<std::string>& texts, uint32_t firstnum,
                          std::string* segment) {
  uint32_t longest = 0;
  for (const std::string& text : texts) longest = std::max<uint32_t>(longest, text.size());
  const uint32_t sidetable_offset = segment->size();
  // The side table is 8 header bytes plus one 16-byte entry per length from 1 to longest + 1; the
  // extra entry marks where numbering and data end.
  const uint32_t data_offset = sidetable_offset + 8 + 16 * (longest + 1);
  PutU32(segment, 32, sidetable_offset);
  PutU32(segment, 36, data_offset);
  AppendU32(segment, longest);
  AppendU32(segment, 0);
  std::string data;
  size_t next = 0;
  // e.g. "a", "b", "cat" from 2 give entries (length, first number, bit offset) of (1, 2, 0), (2,
  // 4, 16), (3, 4, 16) and (4, 5, 40), and data "abcat" padded to 8 bytes. A length with no texts
  // repeats the next position.
  for (uint32_t length = 1; length <= longest + 1; ++length) {
    AppendU32(segment, firstnum + static_cast<uint32_t>(next));
    // Offsets are in bits and each width is 8 bits per byte of the length, so the k-th text of a
    // length starts at its offset plus k × width.
    AppendU32(segment, static_cast<uint32_t>(8 * data.size()));
    AppendU32(segment, 8 * length);
    AppendU32(segment, 0);
    while (next < texts.size() && texts[next].size() == length) data += texts[next++];
  }
  *segment += data;
  PadTo4(segment);
}

}  // namespace

// Packs cost / 8 into the 9 bits above the target; e.g. target 5 with cost 16 gives 2 << 23 | 5 =
// 0x01000005. The cost must be a multiple of 8 no larger than kWholeInputCostCode.
uint32_t TargetCode(uint32_t target, uint32_t cost) {
  CHECK_LE(target, kMaxTargetNumber);
  CHECK_EQ(cost % 8, 0u);
  CHECK_LE(cost, md::kWholeInputCostCode);
  return (cost / 8) << 23 | target;
}

// Languages are stored sorted, so ("es", "en") and ("en", "es") give the same file names and
// headers.
MergedDictWriter::MergedDictWriter(const std::string& lang1, const std::string& lang2,
                                   const std::string& variant)
    : lang_a_(std::min(lang1, lang2)), lang_b_(std::max(lang1, lang2)), variant_(variant) {
  // Finish copies each name without its terminator into the zeroed file header; these limits keep
  // both under 16 bytes.
  CHECK_LT(lang_a_.size(), 16u);
  CHECK_LT(lang_b_.size(), 16u);
}

std::string MergedDictWriter::PackageFileName(const std::string& suffix) const {
  // e.g. en, es, variant v and suffix ".bin" give merged_dict_en_es_v.bin.
  return "merged_dict_" + lang_a_ + "_" + lang_b_ + "_" + variant_ + suffix;
}

// Every later Append goes to this file until the next StartFile.
void MergedDictWriter::StartFile(const std::string& name) { files_.push_back({name, ""}); }

const MergedDictWriter::Encoding& MergedDictWriter::EncodingOf(int side) const {
  CHECK(!encodings_.empty()) << "write an Encoding segment first";
  // With only A's encoding written, side 1 falls back to it, as AssignSegmentRoles does when the
  // state holds one encoding.
  return encodings_[std::min<size_t>(side, encodings_.size() - 1)];
}

std::string MergedDictWriter::Internal(int side, const std::string& utf8) const {
  const Encoding& encoding = EncodingOf(side);
  std::string internal;
  for (char32_t c : DecodeUtf8(utf8)) {
    // One-byte encodings keep printable ASCII as is and map other characters to their codes from
    // 0x80. Two-byte ones emit the page's code, then the low byte of the code point; e.g. U+00E9
    // with page 0 coded 1 becomes bytes 1 and 0xE9.
    if (encoding.character_size == 1) {
      if (c >= 0x20 && c <= 0x7F) {
        internal.push_back(static_cast<char>(c));
        continue;
      }
      auto it = encoding.from_unicode.find(c);
      // Control characters below 0x20 land here too, so they need to be among the encoding's
      // characters.
      CHECK(it != encoding.from_unicode.end()) << "U+" << std::hex << c << " not in the encoding";
      internal.push_back(static_cast<char>(it->second));
    } else {
      auto it = encoding.from_unicode.find(c >> 8);
      CHECK(it != encoding.from_unicode.end()) << "U+" << std::hex << c << " not in the encoding";
      internal.push_back(static_cast<char>(it->second));
      internal.push_back(static_cast<char>(c & 0xFF));
    }
  }
  return internal;
}

bool MergedDictWriter::LessForLookup(int side, const std::string& a, const std::string& b) const {
  // Compares length first, then each position's hash class (negative classes count as 0), then raw
  // bytes. e.g. "Bat" sorts before "cat" since B and b share class 2, and "Cat" before "cat" since
  // the classes tie and 'C' is the smaller byte. Two-byte encodings skip the classes.
  if (a.size() != b.size()) return a.size() < b.size();
  const Encoding& encoding = EncodingOf(side);
  if (encoding.character_size == 1) {
    for (size_t i = 0; i < a.size(); ++i) {
      const int class_a = std::max(0, static_cast<int>(encoding.to_hash[uint8_t(a[i])]));
      const int class_b = std::max(0, static_cast<int>(encoding.to_hash[uint8_t(b[i])]));
      if (class_a != class_b) return class_a < class_b;
    }
  }
  return a < b;
}

SegmentRef MergedDictWriter::Append(std::string segment) {
  CHECK(!files_.empty()) << "StartFile first";
  // The size goes in before the checksum, and the checksum field is zeroed first, because the
  // checksum covers the whole padded segment including both fields.
  PadTo4(&segment);
  PutU32(&segment, 8, static_cast<uint32_t>(segment.size()));
  PutU32(&segment, 12, 0);
  PutU32(&segment, 12, md::CreateChecksum(segment.data(), segment.size()));
  md::SegmentHeaderFull header;
  // Kind and checksum come from the first header fields. Numbering is read only from segments of
  // at least kLongSegmentMinimumSize that are neither End nor Encoding.
  std::memcpy(&header, segment.data(), std::min(segment.size(), sizeof(header)));
  SegmentRef ref;
  ref.kind = header.segment;
  ref.checksum = header.rawchecksum;
  if (segment.size() >= md::kLongSegmentMinimumSize && ref.kind != md::kSegEnd &&
      ref.kind != md::kSegEncoding) {
    ref.firstnum = header.firstnum;
    ref.nextnum = header.nextnum;
  }
  files_.back().bytes += segment;
  return ref;
}

std::string MergedDictWriter::LongHeader(uint16_t kind, const SegmentRef* src,
                                         const SegmentRef* targ, uint32_t firstnum,
                                         uint32_t nextnum) const {
  std::string header(md::kLongSegmentHeaderSize, '\0');
  // The second word is 1, the version. Dependency kinds and checksums are zero when no segment is
  // given, and the bytes from 32 on stay zero for the caller's offsets.
  const uint16_t words16[4] = {kind, 0x0001, static_cast<uint16_t>(src ? src->kind : 0),
                               static_cast<uint16_t>(targ ? targ->kind : 0)};
  std::memcpy(&header[0], words16, sizeof(words16));
  PutU32(&header, 16, src ? src->checksum : 0);
  PutU32(&header, 20, targ ? targ->checksum : 0);
  PutU32(&header, 24, firstnum);
  PutU32(&header, 28, nextnum);
  return header;
}

const SegmentRef* MergedDictWriter::NumberingDependency(int side) const {
  // A numbered segment depends on its side's previous numbered segment, or on the side's encoding
  // if it is the first, which chains each side's numbering.
  if (has_numbered_[side]) return &last_numbered_[side];
  if (has_encoding_[side]) return &encoding_ref_[side];
  return nullptr;
}

SegmentRef MergedDictWriter::AddEncoding(int side, const EncodingDescription& description) {
  // encodings_ is indexed by side, so side 0 must be written first, then side 1.
  CHECK_EQ(static_cast<size_t>(side), encodings_.size()) << "write A's encoding, then B's";
  CHECK(description.character_size == 1 || description.character_size == 2);
  md::EncodingSegment segment;
  std::memset(&segment, 0, sizeof(segment));
  segment.segment = md::kSegEncoding;
  segment.version[0] = 1;
  segment.charactersize = description.character_size;
  segment.dictFlags = description.dict_flags;
  segment.builddate = description.build_date;
  Encoding encoding;
  encoding.character_size = description.character_size;
  // The case and accent tables start as identity, so every code not set below maps to itself.
  for (int c = 0; c < 256; ++c) {
    segment.to_upper[c] = segment.to_lower[c] = segment.to_unaccented[c] = c;
  }
  if (description.character_size == 1) {
    std::vector<char32_t> characters;
    for (char32_t c : description.characters) {
      // ASCII 0x20 to 0x7F keeps its own codes. Everything else, control characters included, gets
      // codes from 0x80 in code point order: at most 128 characters, each within 16 bits.
      if (c < 0x20 || c > 0x7F) characters.push_back(c);
    }
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    CHECK_LE(characters.size(), 128u);
    std::map<char32_t, uint32_t> code_of;
    for (uint32_t c = 0x20; c < 0x80; ++c) code_of[c] = c;
    for (size_t i = 0; i < characters.size(); ++i) {
      CHECK_LE(characters[i], 0xFFFFu);
      const uint32_t code = 0x80 + i;
      code_of[characters[i]] = code;
      encoding.from_unicode[characters[i]] = code;
      segment.from_unicode[i] = static_cast<uint16_t>(characters[i]);
      segment.from_unicode_code[i] = static_cast<uint8_t>(code);
    }
    segment.fromunicount = characters.size();
    // Case and accent mappings point to the mapped character's code when the encoding holds it,
    // and otherwise to the code itself. e.g. with É at 0x80 and é at 0x81, to_upper[0x81] is 0x80
    // and to_unaccented[0x81] is 'e'.
    auto code_or_self = [&](char32_t c, uint32_t self) {
      auto it = code_of.find(c);
      return it == code_of.end() ? self : it->second;
    };
    for (const auto& [c, code] : code_of) {
      segment.to_unicode[code] = static_cast<uint16_t>(c);
      segment.to_upper[code] = code_or_self(u_toupper(c), code);
      segment.to_lower[code] = code_or_self(u_tolower(c), code);
      segment.to_unaccented[code] = code_or_self(Unaccented(c), code);
    }
    // Hash classes: a letter's class is that of its unaccented lower-case form, so case and
    // accent variants share a class string; digits, apostrophe and hyphen have their own.
    for (const auto& [c, code] : code_of) {
      const char32_t base = u_tolower(Unaccented(c));
      int hash = 0;
      if (base >= 'a' && base <= 'z') {
        hash = 1 + (base - 'a');
      } else if (base >= '0' && base <= '9') {
        hash = 27;
      } else if (base == '\'' || base == '-') {
        hash = 28;
      } else if (u_isalpha(c)) {
        // Other letters share classes 29 to 31 by code point modulo 3. Anything else, space
        // included, stays in class 0.
        hash = 29 + base % 3;
      }
      segment.to_hash[code] = static_cast<int8_t>(hash);
    }
    for (int hash = 0; hash < 32; ++hash) segment.from_hash[hash] = hash == 0 ? ' ' : '?';
    // Going from high codes down lets the lowest code of each class win; e.g. class 1 maps back to
    // 'A' (0x41), not 'a'.
    for (int code = 255; code >= 0x20; --code) {
      if (segment.to_hash[code] > 0) segment.from_hash[segment.to_hash[code]] = code;
    }
  } else {
    // Page 0 is always present, and each page's code is its sorted position plus 1; e.g. U+0041
    // and U+4E2D give page 0 code 1 and page 0x4E code 2. to_hash stays all zero for two-byte
    // encodings.
    std::vector<uint32_t> pages = {0};
    for (char32_t c : description.characters) pages.push_back(c >> 8);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    CHECK_LE(pages.size(), 255u);
    for (size_t i = 0; i < pages.size(); ++i) {
      const uint32_t high = i + 1;
      encoding.from_unicode[pages[i]] = high;
      segment.from_unicode[i] = static_cast<uint16_t>(pages[i]);
      segment.from_unicode_code[i] = static_cast<uint8_t>(high);
      segment.to_unicode[high] = static_cast<uint16_t>(pages[i]);
    }
    segment.fromunicount = pages.size();
  }
  // Kept for LessForLookup, which orders the word lists.
  encoding.to_hash.assign(segment.to_hash, segment.to_hash + 256);
  encodings_.push_back(std::move(encoding));
  std::string bytes(reinterpret_cast<const char*>(&segment), sizeof(segment));
  encoding_ref_[side] = Append(std::move(bytes));
  has_encoding_[side] = true;
  return encoding_ref_[side];
}

SegmentRef MergedDictWriter::AddWordList(uint16_t kind, const std::vector<std::string>& words) {
  CHECK(kind >= md::kSegSharedWordsLangA && kind <= md::kSegTargetOnlyWordsLangB);
  // Even kinds belong to side A, odd ones to B.
  const int side = kind & 1;
  std::vector<std::pair<std::string, std::string>> texts;  // internal, UTF-8
  for (const std::string& word : words) texts.emplace_back(Internal(side, word), word);
  std::sort(texts.begin(), texts.end(), [&](const auto& a, const auto& b) {
    return LessForLookup(side, a.first, b.first);
  });
  // Dedupes on the internal form, keeping the first UTF-8 spelling of each.
  texts.erase(std::unique(texts.begin(), texts.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              texts.end());
  // e.g. with next number 2, words cat, a, Cat sort to a, Cat, cat and get 2, 3 and 4; the next
  // numbered segment starts at 5.
  const uint32_t firstnum = next_number_[side];
  const uint32_t nextnum = firstnum + texts.size();
  std::string segment = LongHeader(kind, NumberingDependency(side), nullptr, firstnum, nextnum);
  std::vector<std::string> internal;
  for (size_t i = 0; i < texts.size(); ++i) {
    internal.push_back(texts[i].first);
    // emplace keeps a word's first number if an earlier list on this side already holds it.
    word_numbers_[side].emplace(texts[i].second, firstnum + i);
  }
  AppendWordListLayout(internal, firstnum, &segment);
  const SegmentRef ref = Append(std::move(segment));
  next_number_[side] = nextnum;
  // The last word list is also kept apart, because translates segments span its numbers.
  last_numbered_[side] = last_word_list_[side] = ref;
  has_numbered_[side] = has_word_list_[side] = true;
  return ref;
}

uint32_t MergedDictWriter::WordNumber(int side, const std::string& utf8) const {
  auto it = word_numbers_[side].find(utf8);
  // 0 means the word is in no list of that side.
  return it == word_numbers_[side].end() ? 0 : it->second;
}

namespace {

// The side table entry `ex` of a phrase in the fixed-shape format.
uint32_t OptimizedShape(const PhraseDescription& phrase) {
  const size_t count = phrase.alternatives.size();
  CHECK(count >= 1 && count <= 4) << "fixed-shape phrases have one to four alternatives";
  // Puts the alternative count from bit 8 up and each alternative's word count minus 1 in two bits
  // from bit 0; e.g. alternatives of 1 and 3 words give 2 << 8 | 2 << 2 = 0x208.
  uint32_t ex = static_cast<uint32_t>(count) << 8;
  for (size_t i = 0; i < count; ++i) {
    const size_t words = phrase.alternatives[i].words.size();
    CHECK(words >= 1 && words <= 4) << "fixed-shape alternatives have one to four words";
    ex |= static_cast<uint32_t>(words - 1) << (2 * i);
  }
  return ex;
}

uint8_t DeltaCode(int delta) {
  // The whole-input cost takes the reserved byte 255; other deltas go through PackDeltaCost.
  return delta == static_cast<int>(md::kWholeInputCostCode) ? 255 : md::PackDeltaCost(delta);
}

struct PhraseWidths {
  uint32_t number;  // w1
  uint32_t delta;   // w3
  uint32_t count;   // w4
};

BitString PhraseRecord(const PhraseDescription& phrase, const PhraseWidths& widths) {
  BitString record;
  const auto& alternatives = phrase.alternatives;
  // Fixed-shape records hold the deltas of every alternative after the first, then all word
  // numbers, because the shape in the side table gives the counts. Variable records interleave
  // delta, count and words per alternative, with no delta for the first.
  if (phrase.optimized) {
    for (size_t i = 1; i < alternatives.size(); ++i) {
      record.append(DeltaCode(alternatives[i].delta), widths.delta);
    }
    for (const auto& alternative : alternatives) {
      for (uint32_t word : alternative.words) record.append(word, widths.number);
    }
    return record;
  }
  for (size_t i = 0; i < alternatives.size(); ++i) {
    if (i > 0) record.append(DeltaCode(alternatives[i].delta), widths.delta);
    record.append(alternatives[i].words.size(), widths.count);
    for (uint32_t word : alternatives[i].words) record.append(word, widths.number);
  }
  return record;
}

md::CostMap IdentityCostMap() {
  // Integer form with slope 4 and base 512 × piece: every code converts to its own value.
  md::CostMap map;
  // Slopes fill the first 16 bytes and bases the next 16, one 16-bit value per piece.
  for (int piece = 0; piece < 8; ++piece) {
    const uint16_t slope = 4;
    const uint16_t base = static_cast<uint16_t>(512 * piece);
    std::memcpy(map.bytes + 2 * piece, &slope, 2);
    std::memcpy(map.bytes + 16 + 2 * piece, &base, 2);
  }
  return map;
}

}  // namespace

SegmentRef MergedDictWriter::AddPhrases(int side, const std::vector<PhraseDescription>& phrases,
                                        const md::CostMap* cost_map) {
  // Starting at 1 keeps every width at least 1 bit.
  uint32_t largest_word = 1;
  uint32_t largest_count = 1;
  for (const PhraseDescription& phrase : phrases) {
    CHECK(!phrase.alternatives.empty());
    for (const auto& alternative : phrase.alternatives) {
      largest_count = std::max<uint32_t>(largest_count, alternative.words.size());
      for (uint32_t word : alternative.words) largest_word = std::max(largest_word, word);
    }
  }
  // e.g. a largest word of 300 with at most 3 words per alternative gives 9-bit numbers, 8-bit
  // deltas and 2-bit counts. Numbers never take more than 23 bits.
  const PhraseWidths widths = {std::min<uint32_t>(BitsFor(largest_word), 23), 8,
                               BitsFor(largest_count)};
  CHECK_LE(largest_word, kMaxTargetNumber);

  // Runs: consecutive phrases of one format and shape share a side table entry; a variable
  // format run takes the width of its longest record.
  struct Run {
    size_t first;
    uint32_t ex;
    uint32_t wid;
  };
  std::vector<Run> runs;
  std::vector<BitString> records;
  for (size_t i = 0; i < phrases.size(); ++i) {
    const uint32_t ex = phrases[i].optimized ? OptimizedShape(phrases[i]) : 0;
    records.push_back(PhraseRecord(phrases[i], widths));
    // Variable-format phrases all have ex 0, so a run breaks only where format or shape changes;
    // e.g. shapes 0x208, 0x208, 0 give two runs.
    if (runs.empty() || runs.back().ex != ex) {
      runs.push_back({i, ex, 0});
    }
    // wid is the run's stride. Shorter records are zero-padded to it below, so the k-th phrase of
    // a run starts at the run's bit offset plus k × wid.
    runs.back().wid = std::max(runs.back().wid, records.back().bit_count());
  }

  const uint32_t firstnum = next_number_[side];
  const uint32_t nextnum = firstnum + phrases.size();
  std::string segment = LongHeader(md::kSegPhrasesLangA + side, NumberingDependency(side),
                                   nullptr, firstnum, nextnum);
  // A null cost_map gets the identity map. The map goes right after the long header.
  const md::CostMap map = cost_map != nullptr ? *cost_map : IdentityCostMap();
  segment.append(reinterpret_cast<const char*>(map.bytes), sizeof(map.bytes));
  const uint32_t sidetable_offset = segment.size();
  // The header takes the side table offset at 32, the data offset at 36 and the packed widths at
  // 40.
  PutU32(&segment, 32, sidetable_offset);
  PutU32(&segment, 40, md::PackBitWidths(0, widths.number, 32 - widths.number, widths.delta,
                                         widths.count, 0));
  // The side table holds the run count and a zero, then per run its first number, bit offset,
  // width and shape.
  AppendU32(&segment, runs.size());
  AppendU32(&segment, 0);
  BitString data;
  for (size_t r = 0; r < runs.size(); ++r) {
    const size_t end = r + 1 < runs.size() ? runs[r + 1].first : phrases.size();
    AppendU32(&segment, firstnum + runs[r].first);
    AppendU32(&segment, data.bit_count());
    AppendU32(&segment, runs[r].wid);
    AppendU32(&segment, runs[r].ex);
    for (size_t i = runs[r].first; i < end; ++i) {
      data.append(records[i]);
      for (uint32_t pad = records[i].bit_count(); pad < runs[r].wid; ++pad) data.append(0, 1);
    }
  }
  // The data offset is known only once the side table is written.
  PutU32(&segment, 36, segment.size());
  AppendBitArray(data, &segment);
  const SegmentRef ref = Append(std::move(segment));
  next_number_[side] = nextnum;
  last_numbered_[side] = ref;
  has_numbered_[side] = true;
  return ref;
}

std::vector<uint32_t> MergedDictWriter::NgramNodeNumbers(uint32_t first,
                                                         const std::vector<NgramNode>& nodes) {
  std::vector<uint32_t> numbers;
  uint32_t number = first;
  for (const NgramNode& node : nodes) {
    numbers.push_back(number);
    // Each node takes one number plus one per continuation; e.g. from 10, nodes with 2, 0 and 1
    // continuations get 10, 13 and 14, and AddNgrams sets the next free number to 16.
    number += node.continuations.size() + 1;
  }
  return numbers;
}

SegmentRef MergedDictWriter::AddNgrams(int side, const std::vector<NgramNode>& nodes) {
  uint32_t largest_key = 1;
  for (const NgramNode& node : nodes) {
    // key_bits must hold every key and also each node's continuation count, which starts its
    // record in that width.
    largest_key = std::max<uint32_t>(largest_key, node.continuations.size());
    for (const auto& continuation : node.continuations) {
      largest_key = std::max(largest_key, continuation.first);
    }
  }
  const uint32_t key_bits = BitsFor(largest_key);
  const uint32_t firstnum = next_number_[side];
  const std::vector<uint32_t> numbers = NgramNodeNumbers(firstnum, nodes);
  const uint32_t nextnum = nodes.empty() ? firstnum
                                         : numbers.back() + nodes.back().continuations.size() + 1;
  std::string segment = LongHeader(md::kSegNgramsLangA + side, NumberingDependency(side),
                                   nullptr, firstnum, nextnum);
  PutU32(&segment, 32, segment.size());
  PutU32(&segment, 40, md::PackBitWidths(key_bits, 23, 9, 8, 1, 0));
  AppendU32(&segment, nodes.size());
  AppendU32(&segment, 0);
  BitString data;
  for (size_t i = 0; i < nodes.size(); ++i) {
    auto continuations = nodes[i].continuations;
    std::sort(continuations.begin(), continuations.end());
    BitString record;
    record.append(continuations.size(), key_bits);
    // A record holds the count, the 32-bit default code, then each key in sorted order with its
    // 32-bit code. Each node gets one side table entry with its number, bit offset and width.
    record.append(nodes[i].default_code, 32);
    for (const auto& [key, code] : continuations) {
      record.append(key, key_bits);
      record.append(code, 32);
    }
    AppendU32(&segment, numbers[i]);
    AppendU32(&segment, data.bit_count());
    AppendU32(&segment, record.bit_count());
    AppendU32(&segment, 0);
    data.append(record);
  }
  PutU32(&segment, 36, segment.size());
  AppendBitArray(data, &segment);
  const SegmentRef ref = Append(std::move(segment));
  next_number_[side] = nextnum;
  last_numbered_[side] = ref;
  has_numbered_[side] = true;
  return ref;
}

SegmentRef MergedDictWriter::AddTranslates(int side, const std::map<uint32_t, uint32_t>& codes) {
  CHECK(has_word_list_[side]) << "translates need the side's word lists first";
  // Numbers run from 2 to the end of the side's last word list, one 32-bit code each, 0 where
  // codes has none; e.g. a list ending at nextnum 5 gives codes for 2, 3 and 4.
  const uint32_t firstnum = 2;
  const uint32_t nextnum = last_word_list_[side].nextnum;
  // The source dependency is this side's last word list; the target dependency is the other side's
  // last numbered segment, if any.
  const SegmentRef* targ = has_numbered_[1 - side] ? &last_numbered_[1 - side] : nullptr;
  std::string segment = LongHeader(md::kSegTranslatesLangA + side, &last_word_list_[side], targ,
                                   firstnum, nextnum);
  PutU32(&segment, 36, segment.size());
  PutU32(&segment, 40, md::PackBitWidths(0, 23, 9, 0, 0, 0));
  BitString data;
  for (uint32_t n = firstnum; n < nextnum; ++n) {
    auto it = codes.find(n);
    data.append(it == codes.end() ? 0 : it->second, 32);
  }
  for (const auto& entry : codes) {
    // A key outside that range has no slot, so it stops the test.
    CHECK(entry.first >= firstnum && entry.first < nextnum) << "not a word: " << entry.first;
  }
  AppendBitArray(data, &segment);
  // Passed by copy so this method keeps its own bytes. With the checksum written in, they are
  // stored under it for AddUpdate, which reads only their length and data area.
  const SegmentRef ref = Append(segment);
  std::memcpy(&segment[12], &ref.checksum, 4);
  translates_bytes_[ref.checksum] = segment;
  return ref;
}

SegmentRef MergedDictWriter::AddUpdate(const SegmentRef& translates,
                                       const std::map<uint32_t, uint32_t>& codes) {
  auto it = translates_bytes_.find(translates.checksum);
  CHECK(it != translates_bytes_.end()) << "not a translates segment of this writer";
  const std::string& base = it->second;
  // The side comes from the low bit of the translates kind, and the update reuses its number
  // range.
  const int side = translates.kind & 1;
  const SegmentRef* targ = has_numbered_[1 - side] ? &last_numbered_[1 - side] : nullptr;
  std::string segment = LongHeader(md::kSegUpdateLangA + side, nullptr, targ, translates.firstnum,
                                   translates.nextnum);
  PutU32(&segment, 36, segment.size());
  PutU32(&segment, 40, md::PackBitWidths(0, 23, 9, 0, 0, 0));
  BitString data;
  // codes is the whole new table: after the loader's exclusive-or, a number missing here reads 0,
  // not its old code. e.g. base 0x01000005 and new 0x01000007 store 0x00000002.
  for (uint32_t n = translates.firstnum; n < translates.nextnum; ++n) {
    auto code = codes.find(n);
    data.append(code == codes.end() ? 0 : code->second, 32);
  }
  // The loader exclusive-ors the data areas word by word; store the difference.
  const uint32_t data_offset = segment.size();
  AppendBitArray(data, &segment);
  // Equal lengths put both data areas at the same offsets for the word-by-word exclusive-or.
  CHECK_EQ(segment.size(), base.size());
  for (size_t offset = data_offset; offset < segment.size(); offset += 4) {
    uint32_t mine, theirs;
    std::memcpy(&mine, &segment[offset], 4);
    std::memcpy(&theirs, &base[offset], 4);
    PutU32(&segment, offset, mine ^ theirs);
  }
  return Append(std::move(segment));
}

SegmentRef MergedDictWriter::AddTransliteration(int side,
                                                const std::map<uint32_t, std::string>& texts) {
  std::vector<std::string> distinct;
  uint32_t largest_target = 0;
  for (const auto& [target, text] : texts) {
    distinct.push_back(text);
    largest_target = std::max(largest_target, target);
  }
  // Distinct texts sort by length, then bytes, and are numbered from 2 in that order, as the word
  // list layout needs. Texts go in as given, without the encoding.
  std::sort(distinct.begin(), distinct.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  const uint32_t firstnum = 2;
  const uint32_t nextnum = firstnum + distinct.size();
  std::string segment =
      LongHeader(md::kSegTransliterationLangA + side, nullptr, nullptr, firstnum, nextnum);
  AppendWordListLayout(distinct, firstnum, &segment);
  PutU32(&segment, 40, segment.size());
  // An array indexed by target number follows the layout, and offset 40 points to it. Each slot
  // holds its target's text number, or 0. e.g. {5: "ka", 7: "a"} numbers a 2 and ka 3 and gives
  // eight slots with [5] = 3 and [7] = 2.
  std::vector<uint32_t> array(texts.empty() ? 0 : largest_target + 1, 0);
  for (const auto& [target, text] : texts) {
    const auto found = std::find(distinct.begin(), distinct.end(), text);
    array[target] = firstnum + static_cast<uint32_t>(found - distinct.begin());
  }
  for (uint32_t number : array) AppendU32(&segment, number);
  return Append(std::move(segment));
}

void MergedDictWriter::PadForAlignedPayload(uint32_t payload_offset) {
  CHECK(!files_.empty()) << "StartFile first";
  // File offsets are multiples of 4; a 36-byte unused segment moves the next one by 4.
  const size_t next_segment = md::kFileHeaderSize + files_.back().bytes.size();
  // The check is on the payload's file offset; when it is already a multiple of 8 nothing is
  // added. LoadedDictionary::Load puts files on 8-byte boundaries, so such payloads are aligned in
  // memory too.
  if ((next_segment + payload_offset) % 8 == 0) return;
  // Truncating the long header to 36 bytes keeps its kind and zero numbering.
  std::string padding = LongHeader(md::kSegZeroUnusedA, nullptr, nullptr, 0, 0);
  padding.resize(36);
  Append(std::move(padding));
}

SegmentRef MergedDictWriter::AddLanguageModel(int side, const std::string& payload,
                                              uint8_t version_major, uint8_t version_minor) {
  PadForAlignedPayload(md::kLongPayloadOffset);
  std::string segment =
      LongHeader(md::kSegTargetLangModelLangA + side, nullptr, nullptr, 0, 0);
  segment.resize(md::kLongPayloadOffset);
  // Bytes 2 and 3 replace the version from LongHeader. The segment has no numbering or
  // dependencies.
  segment[2] = static_cast<char>(version_major);
  segment[3] = static_cast<char>(version_minor);
  segment += payload;
  return Append(std::move(segment));
}

SegmentRef MergedDictWriter::AddDecoderOptions(int side, const std::string& serialized_options) {
  // Options need no alignment, so no padding segment is added.
  std::string segment =
      LongHeader(md::kSegDecoderOptionsLangA + side, nullptr, nullptr, 0, 0);
  segment.resize(md::kLongPayloadOffset);
  segment += serialized_options;
  return Append(std::move(segment));
}

SegmentRef MergedDictWriter::AddPrebuiltModel(uint16_t kind, const std::string& payload) {
  // The low bit only picks the side; the family must be the reorder model or lie in the range from
  // the source WPM model to the NMT graph.
  const uint16_t family = kind & ~1;
  CHECK(family == md::kSegReorderModelLangA ||
        (family >= md::kSegSrcWPMModelLangA && family <= md::kSegNMTGraphLangA))
      << "not a prebuilt model kind: " << kind;
  PadForAlignedPayload(md::kPrebuiltPayloadOffset);
  std::string segment = LongHeader(kind, nullptr, nullptr, 0, 0);
  segment.resize(md::kPrebuiltPayloadOffset);
  const uint64_t length = payload.size();
  // The payload's length is stored as 64 bits at its fixed offset, and the payload follows at
  // kPrebuiltPayloadOffset, aligned by the padding above.
  std::memcpy(&segment[md::kPrebuiltPayloadLengthOffset], &length, sizeof(length));
  segment += payload;
  return Append(std::move(segment));
}

SegmentRef MergedDictWriter::AddRawSegment(const RawSegment& raw) {
  // The fields go in unchecked, so any kinds, dependencies and numbers can be written; Append
  // still fills in size and checksum.
  std::string segment(md::kShortSegmentHeaderSize, '\0');
  const uint16_t words16[2] = {raw.depend_src_type, raw.depend_targ_type};
  std::memcpy(&segment[0], &raw.kind, 2);
  segment[2] = static_cast<char>(raw.version_major);
  segment[3] = static_cast<char>(raw.version_minor);
  std::memcpy(&segment[4], words16, sizeof(words16));
  // End and Encoding get only the short header and body. Other kinds also get dependency
  // checksums, numbering and the extra words.
  if (raw.kind != md::kSegEnd && raw.kind != md::kSegEncoding) {
    for (uint32_t word : {raw.depend_src, raw.depend_targ, raw.firstnum, raw.nextnum}) {
      AppendU32(&segment, word);
    }
    for (uint32_t word : raw.words) AppendU32(&segment, word);
  }
  segment += raw.body;
  return Append(std::move(segment));
}

std::map<std::string, std::string> MergedDictWriter::Finish() {
  std::map<std::string, std::string> result;
  for (File& file : files_) {
    RawSegment end;
    end.kind = md::kSegEnd;
    std::string& body = file.bytes;
    {
      // Append works on the last file; close this one directly.
      std::string segment(md::kShortSegmentHeaderSize, '\0');
      std::memcpy(&segment[0], &end.kind, 2);
      // Byte 2 is the version, 1; then the size, then a checksum taken while its own field is
      // still zero.
      segment[2] = 1;
      PutU32(&segment, 8, md::kShortSegmentHeaderSize);
      PutU32(&segment, 12, md::CreateChecksum(segment.data(), segment.size()));
      body += segment;
    }
    // The header starts zeroed, so its checksum field is 0 while the whole-file checksum is
    // computed.
    md::FileHeader header;
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.signature, md::kFileSignature, sizeof(header.signature));
    header.file_version[0] = 1;
    // The length counts the header as well as every segment, End included.
    header.length = md::kFileHeaderSize + body.size();
    std::memcpy(header.langA, lang_a_.data(), lang_a_.size());
    std::memcpy(header.langB, lang_b_.data(), lang_b_.size());
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes += body;
    PutU32(&bytes, 12, md::CreateChecksum(bytes.data(), bytes.size()));
    // A repeated file name keeps only its last file.
    result[file.name] = std::move(bytes);
  }
  // Only the files are cleared: encodings, numbering and word numbers carry over to later calls.
  files_.clear();
  return result;
}

}  // namespace testing_mergeddict
