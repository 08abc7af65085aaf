// The shrunk-array readers. The writer is in shrunk_array_writer.cc.
#include "util/coding/shrunk_array.h"

#include <algorithm>
#include <cstring>

#include "absl/base/internal/endian.h"

namespace shrunk_array_internal {
namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};
// The low bit of every 2-bit profile field of a profile word.
constexpr uint64_t kFieldLowBits = 0x5555555555555555;
constexpr int kElementsPerGroup = 128;
constexpr int kWordsPerGroup = 5;
constexpr uint64_t kDistanceBits = 13;

uint64_t Field(uint64_t word, int shift, int bits) {
  return (word >> shift) & ((uint64_t{1} << bits) - 1);
}

// Bits of a lexicon of 2^width entries of `lexicon_width` bits; wraps for widths no writer uses.
uint64_t LexiconBits(uint64_t lexicon_width, uint64_t width) {
  if (lexicon_width == 0) return 0;
  if (width >= 64) return kAllOnes;
  return lexicon_width << width;
}

// Profile fields j to 31 of a profile word, and fields 0 to k - 1 (j, k from 0 to 32).
uint64_t FieldsFrom(uint64_t j) { return j >= 32 ? 0 : kFieldLowBits & (kAllOnes << (2 * j)); }
uint64_t FieldsBelow(uint64_t k) {
  return k >= 32 ? kFieldLowBits : kFieldLowBits & ((uint64_t{1} << (2 * k)) - 1);
}

}  // namespace

DecodedHeader DecodedHeader::Decode(uint64_t word0, uint64_t word1) {
  DecodedHeader h;
  h.width[3] = Field(word0, 0, 7);
  h.sub_width[3] = Field(word0, 7, 6) + 1;
  h.offset_base = word0 >> 13;
  h.width[0] = Field(word1, 0, 7);
  h.lexicon_width[0] = Field(word1, 7, 7);
  h.width[1] = Field(word1, 14, 7);
  h.lexicon_width[1] = Field(word1, 21, 7);
  h.width[2] = Field(word1, 28, 7);
  h.lexicon_width[2] = Field(word1, 35, 7);
  h.lexicon_width[3] = Field(word1, 42, 7);
  h.sub_width[1] = Field(word1, 49, 6) + 1;
  h.sub_width[2] = Field(word1, 55, 6) + 1;
  h.profiled = (word1 >> 63) != 0;

  h.widths_in_range = true;
  for (int p = 0; p < 4; ++p) {
    if (h.width[p] > 64 || h.lexicon_width[p] > 64) {
      h.widths_in_range = false;
      // Keep every read well defined; CanRead refuses such a header.
      h.width[p] = std::min<uint64_t>(h.width[p], 64);
      h.lexicon_width[p] = std::min<uint64_t>(h.lexicon_width[p], 64);
    }
  }
  h.sub_width[0] = h.lexicon_width[3];

  uint64_t sum = 0;
  for (int s = 0; s < 4; ++s) {
    sum += h.sub_width[s];
    h.sub_end[s] = sum;
  }
  h.lexicon_base[0] = h.offset_base;
  for (int p = 0; p < 3; ++p) {
    h.lexicon_base[p + 1] = h.lexicon_base[p] - LexiconBits(h.lexicon_width[p], h.width[p]);
  }

  // Codes past the rows that fit between position 0 and the end of profile 3's lexicon would
  // address below the first word.
  const uint64_t base3 = h.lexicon_base[3];
  const uint64_t row_bits = h.sub_end[3];
  if (h.lexicon_width[3] == 0) {
    h.profile3_codes = kAllOnes;
  } else if (base3 > h.offset_base) {
    h.profile3_codes = 0;
  } else {
    const uint64_t full_rows = base3 / row_bits;
    const uint64_t rest = base3 % row_bits;
    uint64_t codes = full_rows > kAllOnes / 8 ? kAllOnes / 2 : full_rows * 4;
    for (int s = 0; s < 4 && h.sub_end[s] <= rest; ++s) ++codes;
    h.profile3_codes = codes;
  }
  return h;
}

namespace {

// 64-bit words in native order at their natural alignment.
class AlignedWords {
 public:
  explicit AlignedWords(const void* data) : data_(static_cast<const uint64_t*>(data)) {}
  uint64_t operator[](uint64_t index) const { return data_[index]; }

 private:
  const uint64_t* data_;
};

// Little-endian 64-bit words at any alignment.
class UnalignedLittleEndianWords {
 public:
  explicit UnalignedLittleEndianWords(const void* data)
      : data_(static_cast<const char*>(data)) {}
  uint64_t operator[](uint64_t index) const {
    return absl::little_endian::Load64(data_ + 8 * index);
  }

 private:
  const char* data_;
};

// The `width`-bit field at `position`; touches no word when `width` is 0 and the second word only
// when the field straddles.
template <class Words>
inline uint64_t ReadBits(const Words& words, uint64_t position, uint64_t width) {
  if (width == 0) return 0;
  const uint64_t index = position >> 6;
  const uint64_t shift = position & 63;
  uint64_t value = words[index] >> shift;
  if (shift + width > 64) value |= words[index + 1] << (64 - shift);
  return width == 64 ? value : value & ((uint64_t{1} << width) - 1);
}

// Total code width of the elements whose profile fields `fields` selects.
inline uint64_t WidthOf(uint64_t profiles, uint64_t fields, const DecodedHeader& h) {
  const uint64_t low = profiles & fields;
  const uint64_t high = (profiles >> 1) & fields;
  const uint64_t both = __builtin_popcountll(low & high);
  const uint64_t profile1 = __builtin_popcountll(low) - both;
  const uint64_t profile2 = __builtin_popcountll(high) - both;
  const uint64_t profile0 = __builtin_popcountll(fields) - both - profile1 - profile2;
  return profile0 * h.width[0] + profile1 * h.width[1] + profile2 * h.width[2] +
         both * h.width[3];
}

// The value that `code` stands for under `profile`.
template <class Words>
inline uint64_t Translate(const Words& words, const DecodedHeader& h, uint64_t profile,
                          uint64_t code) {
  const uint64_t lexicon_width = h.lexicon_width[profile];
  if (lexicon_width == 0) return code;
  if (profile < 3) {
    return ReadBits(words, h.lexicon_base[profile] - lexicon_width * (code + 1), lexicon_width);
  }
  if (code >= h.profile3_codes) return 0;
  const uint64_t sub = code & 3;
  const uint64_t row = code >> 2;
  return ReadBits(words, h.lexicon_base[3] - h.sub_end[sub] - row * h.sub_end[3],
                  h.sub_width[sub]);
}

// Where element i of the profiled layout stands: its profile word (index and contents, shifted so
// that i's profile is in the low bits) and its code position.
struct Location {
  uint64_t profile_word;
  uint64_t profiles;
  uint64_t position;
};

template <class Words>
inline Location Locate(const Words& words, const DecodedHeader& h, uint64_t i) {
  const uint64_t group_word = (h.offset_base >> 6) + (i / kElementsPerGroup) * kWordsPerGroup;
  const uint64_t j = i % kElementsPerGroup;
  const uint64_t group_header = words[group_word + 2];
  const uint64_t middle = group_header >> kDistanceBits;
  const uint64_t distance = group_header & ((uint64_t{1} << kDistanceBits) - 1);
  // Count from the nearer midpoint: element 32 for elements 0-63, element 96 for 64-127.
  static constexpr uint64_t kWordOffset[4] = {0, 1, 3, 4};
  const uint64_t quarter = j / 32;
  const uint64_t k = j % 32;
  Location at;
  at.profile_word = group_word + kWordOffset[quarter];
  const uint64_t word = words[at.profile_word];
  at.profiles = word >> (2 * k);
  const uint64_t mid = quarter < 2 ? middle : middle + distance;
  at.position = (quarter % 2 == 0) ? mid - WidthOf(word, FieldsFrom(k), h)
                                   : mid + WidthOf(word, FieldsBelow(k), h);
  return at;
}

template <class Words>
uint64_t SharedGetFrom(const Words& words, const DecodedHeader& h, uint64_t i) {
  if (!h.profiled) {
    return Translate(words, h, 3, ReadBits(words, h.lexicon_base[3] + i * h.width[3], h.width[3]));
  }
  const Location at = Locate(words, h, i);
  const uint64_t profile = at.profiles & 3;
  return Translate(words, h, profile, ReadBits(words, at.position, h.width[profile]));
}

template <class Words>
uint64_t GetFrom(const Words& words, const DecodedHeader& h, SequentialCursor* cursor,
                 uint64_t i) {
  if (!h.profiled) return SharedGetFrom(words, h, i);
  if (i == cursor->next_index) {
    const uint64_t j = i % kElementsPerGroup;
    if (j % 32 == 0) {
      // Element 64 follows the group header word.
      cursor->profile_word += (j == 64) ? 2 : 1;
      cursor->profiles = words[cursor->profile_word];
    }
  } else {
    const Location at = Locate(words, h, i);
    cursor->profile_word = at.profile_word;
    cursor->profiles = at.profiles;
    cursor->position = at.position;
  }
  const uint64_t profile = cursor->profiles & 3;
  const uint64_t width = h.width[profile];
  const uint64_t code = ReadBits(words, cursor->position, width);
  cursor->profiles >>= 2;
  cursor->position += width;
  cursor->next_index = i + 1;
  return Translate(words, h, profile, code);
}

// Adds `b` to `*a` unless the sum passes `limit`.
bool AddWithin(uint64_t* a, uint64_t b, uint64_t limit) {
  if (*a > limit || b > limit - *a) return false;
  *a += b;
  return true;
}

template <class Words>
bool CanReadFrom(const Words& words, const DecodedHeader& h, uint64_t n, uint64_t num_words) {
  if (n == 0) return true;
  if (!h.widths_in_range || num_words > kAllOnes / 64) return false;
  const uint64_t total_bits = num_words * 64;
  if (h.offset_base > total_bits) return false;
  // Each lexicon lies below the one before it and above position 0; a lexicon's codes index it.
  for (int p = 0; p < 3; ++p) {
    if (h.lexicon_width[p] == 0) continue;
    if (h.width[p] > 64 - ShrunkArray::kProfileBits) return false;
    if ((h.lexicon_base[p] >> h.width[p]) < h.lexicon_width[p]) return false;
  }
  if (h.lexicon_width[3] != 0 && h.width[3] > 64 - ShrunkArray::kProfileBits) return false;

  if (!h.profiled) {
    const uint64_t start = h.lexicon_base[3];
    return h.width[3] == 0 || n <= (total_bits - start) / h.width[3];
  }

  if (h.offset_base % 64 != 0 || n > total_bits / 2) return false;
  const uint64_t groups = (n + kElementsPerGroup - 1) / kElementsPerGroup;
  const uint64_t in_last = n - (groups - 1) * kElementsPerGroup;
  const uint64_t padded_last = in_last <= 64 ? 64 : in_last <= 96 ? 96 : in_last;
  const uint64_t padded = (groups - 1) * kElementsPerGroup + padded_last;
  uint64_t stream_start = h.offset_base;
  if (!AddWithin(&stream_start, 64 * groups, total_bits) ||
      !AddWithin(&stream_start, 2 * padded, total_bits)) {
    return false;
  }
  // The codes must follow each other from the start of the value stream: each group header
  // agrees with the widths before it, so that sequential and random access find the same codes,
  // and the last element ends inside the words.
  uint64_t expected = stream_start;
  for (uint64_t g = 0; g < groups; ++g) {
    const uint64_t group_word = (h.offset_base >> 6) + g * kWordsPerGroup;
    const bool last_group = g + 1 == groups;
    const uint64_t in_group = last_group ? padded_last : kElementsPerGroup;
    const uint64_t group_header = words[group_word + 2];
    const uint64_t middle = group_header >> kDistanceBits;
    const uint64_t distance = group_header & ((uint64_t{1} << kDistanceBits) - 1);
    const uint64_t word0 = words[group_word];
    const uint64_t word1 = words[group_word + 1];
    if (middle != expected + WidthOf(word0, kFieldLowBits, h)) return false;
    const uint64_t word3 = in_group > 64 ? words[group_word + 3] : 0;
    const uint64_t word4 = in_group > 96 ? words[group_word + 4] : 0;
    const uint64_t second_quarter = WidthOf(word1, kFieldLowBits, h);
    if (in_group > 64 ? distance != second_quarter + WidthOf(word3, kFieldLowBits, h)
                      : distance != 0) {
      return false;
    }
    if (!last_group) {
      expected = middle + distance + WidthOf(word4, kFieldLowBits, h);
      continue;
    }
    // End of the last element's code, counted from the nearer midpoint.
    const uint64_t last = in_last - 1;
    const uint64_t k = last % 32;
    uint64_t end = 0;
    switch (last / 32) {
      case 0: end = middle - WidthOf(word0, FieldsFrom(k + 1), h); break;
      case 1: end = middle + WidthOf(word1, FieldsBelow(k + 1), h); break;
      case 2: end = middle + distance - WidthOf(word3, FieldsFrom(k + 1), h); break;
      default: end = middle + distance + WidthOf(word4, FieldsBelow(k + 1), h); break;
    }
    if (end > total_bits) return false;
  }
  return true;
}

}  // namespace
}  // namespace shrunk_array_internal

using shrunk_array_internal::AlignedWords;
using shrunk_array_internal::DecodedHeader;
using shrunk_array_internal::UnalignedLittleEndianWords;

std::unique_ptr<uint64_t[]> ShrunkArray::Copy(absl::Span<const uint64_t> words) {
  std::unique_ptr<uint64_t[]> copy(new uint64_t[words.size()]);
  if (!words.empty()) std::memcpy(copy.get(), words.data(), words.size() * sizeof(uint64_t));
  return copy;
}

namespace {

class ReaderImpl final : public ShrunkArray::Reader {};
class UnalignedLittleEndianReaderImpl final : public ShrunkArray::UnalignedLittleEndianReader {};

}  // namespace

std::unique_ptr<ShrunkArray::Reader> ShrunkArray::Reader::New() {
  return std::make_unique<ReaderImpl>();
}

ShrunkArray::Reader::~Reader() = default;

void ShrunkArray::Reader::Bind(const uint64_t* data, const uint64_t* header) {
  data_ = data;
  header_ = DecodedHeader::Decode(header[0], header[1]);
  cursor_ = shrunk_array_internal::SequentialCursor();
}

void ShrunkArray::Reader::Bind1(const uint64_t* data, const uint64_t* header) {
  data_ = data;
  header_ = DecodedHeader::Decode(header[0], 0);
  cursor_ = shrunk_array_internal::SequentialCursor();
}

uint64_t ShrunkArray::Reader::Get(uint64_t i) {
  return shrunk_array_internal::GetFrom(AlignedWords(data_), header_, &cursor_, i);
}

uint64_t ShrunkArray::Reader::SharedGet(uint64_t i) const {
  return shrunk_array_internal::SharedGetFrom(AlignedWords(data_), header_, i);
}

bool ShrunkArray::Reader::CanRead(uint64_t num_elements, uint64_t num_words) const {
  return shrunk_array_internal::CanReadFrom(AlignedWords(data_), header_, num_elements,
                                            num_words);
}

std::unique_ptr<ShrunkArray::UnalignedLittleEndianReader>
ShrunkArray::UnalignedLittleEndianReader::New() {
  return std::make_unique<UnalignedLittleEndianReaderImpl>();
}

ShrunkArray::UnalignedLittleEndianReader::~UnalignedLittleEndianReader() = default;

void ShrunkArray::UnalignedLittleEndianReader::Bind(const void* data, const void* header) {
  const UnalignedLittleEndianWords header_words(header);
  data_ = data;
  header_ = DecodedHeader::Decode(header_words[0], header_words[1]);
  cursor_ = shrunk_array_internal::SequentialCursor();
}

void ShrunkArray::UnalignedLittleEndianReader::Bind1(const void* data, const void* header) {
  data_ = data;
  header_ = DecodedHeader::Decode(UnalignedLittleEndianWords(header)[0], 0);
  cursor_ = shrunk_array_internal::SequentialCursor();
}

uint64_t ShrunkArray::UnalignedLittleEndianReader::Get(uint64_t i) {
  return shrunk_array_internal::GetFrom(UnalignedLittleEndianWords(data_), header_, &cursor_, i);
}

uint64_t ShrunkArray::UnalignedLittleEndianReader::SharedGet(uint64_t i) const {
  return shrunk_array_internal::SharedGetFrom(UnalignedLittleEndianWords(data_), header_, i);
}

bool ShrunkArray::UnalignedLittleEndianReader::CanRead(uint64_t num_elements,
                                                       uint64_t num_words) const {
  return shrunk_array_internal::CanReadFrom(UnalignedLittleEndianWords(data_), header_,
                                            num_elements, num_words);
}
