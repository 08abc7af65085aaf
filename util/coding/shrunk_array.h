// Shrunk arrays: arrays of unsigned integers packed into 64-bit words with the cheapest bit
// widths and lexicons of frequent values that the writer finds for the array at hand.
//
//   uint64_t header[2];
//   std::vector<uint64_t> words;
//   ShrunkArray::Write(values.data(), values.size(), /*complexity=*/3, header, &words);
//   std::unique_ptr<ShrunkArray::Reader> reader = ShrunkArray::Reader::New();
//   reader->Bind(words.data(), header);
//   uint64_t v = reader->SharedGet(17);      // random access, safe from many threads
//   for (i = 0; i < n; ++i) reader->Get(i);  // sequential access, one thread
//
// An array is two header words plus a stream of data words. Bit b of the stream is bit b % 64 of
// word b / 64; every position is a bit position from the first data word. The simple layout keeps
// one code per element, all of one width, optionally selecting entries of a lexicon of all
// distinct values. The profiled layout gives each element a 2-bit profile number; each of the four
// profiles has its own code width and optionally a lexicon. Profile numbers sit in groups of 128
// elements whose header word locates the codes, so that element i is found with a few population
// counts over one profile word.
//
// Header word 0: bits 0-6 code width of profile 3; bits 7-12 width of profile 3's fourth
// sub-lexicon less one; bits 13-63 the position where the lexicon region ends (`offset_base`).
// Header word 1: code and lexicon widths of profiles 0 to 2 (7 bits each, from bit 0), the widths
// of profile 3's sub-lexicons (bits 42-48, then two 6-bit fields of width less one) and, in bit 63,
// the profiled layout.
//
// Readers trust the header and the words: they must come from `Write` (or be checked first with
// `CanRead`), and indexes must lie below the number of elements written.
#ifndef UTIL_CODING_SHRUNK_ARRAY_H_
#define UTIL_CODING_SHRUNK_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "absl/types/span.h"

namespace shrunk_array_internal {

// The header words decoded for reading.
struct DecodedHeader {
  // Code width of each profile, 0 to 64.
  uint64_t width[4] = {0, 0, 0, 0};
  // Lexicon widths of profiles 0 to 2 and of profile 3's first sub-lexicon; 0: no lexicon.
  uint64_t lexicon_width[4] = {0, 0, 0, 0};
  // Widths of profile 3's four sub-lexicons and their running sums; a row holds one of each.
  uint64_t sub_width[4] = {0, 0, 0, 0};
  uint64_t sub_end[4] = {0, 0, 0, 0};
  // Position where the lexicon of each profile ends; its entries lie below.
  uint64_t lexicon_base[4] = {0, 0, 0, 0};
  // Profile-3 codes whose lexicon entries lie at or above position 0; larger codes read as 0.
  uint64_t profile3_codes = 0;
  uint64_t offset_base = 0;
  bool profiled = false;
  // False when a width field exceeds 64 bits; such widths are read as 64.
  bool widths_in_range = true;

  static DecodedHeader Decode(uint64_t word0, uint64_t word1);
};

// Where sequential reading stands: the element expected next, its profile in the low bits of
// `profiles`, the word those came from and its code position.
struct SequentialCursor {
  uint64_t next_index = ~uint64_t{0};
  uint64_t profiles = 0;
  uint64_t profile_word = 0;
  uint64_t position = 0;
};

}  // namespace shrunk_array_internal

class ShrunkArray {
 public:
  // Largest position a header can hold (51 bits).
  static constexpr uint64_t kOffsetMax = (uint64_t{1} << 51) - 1;
  // Bits of an element's profile number in the profiled layout.
  static constexpr int kProfileBits = 2;

  class Reader;
  class UnalignedLittleEndianReader;

  // A newly allocated copy of `words`.
  static std::unique_ptr<uint64_t[]> Copy(absl::Span<const uint64_t> words);

  // Packs `values[0..n)` and appends the data words to `*out`; words already in `*out` stay in
  // front, and every position in the array (the header's included) counts from the first of them.
  // Fills `header[0]` and `header[1]`. `complexity` chooses how hard the writer searches: 1 writes
  // the fixed-width simple layout; 2 adds a lexicon of all distinct values and the profiled layout
  // without lexicons; 3 adds the profiled layout with lexicons. Equal values give identical words
  // whatever their element type.
  //
  // Fatal checks: `complexity` outside 1 to 3, and arrays whose size or positions the format cannot
  // hold (n times the widest value's bit length beyond 63 bits, positions beyond `kOffsetMax`).
  static void Write(const uint64_t* values, size_t n, int complexity, uint64_t* header,
                    std::vector<uint64_t>* out);
  static void Write(const uint32_t* values, size_t n, int complexity, uint64_t* header,
                    std::vector<uint64_t>* out);
  static void Write(const uint16_t* values, size_t n, int complexity, uint64_t* header,
                    std::vector<uint64_t>* out);
  static void Write(const uint8_t* values, size_t n, int complexity, uint64_t* header,
                    std::vector<uint64_t>* out);
};

// Reads a shrunk array from 64-bit words in native order, at their natural alignment. Does not
// own the words or the header; both must outlive the reader (the header is decoded at `Bind`).
//
// `SharedGet` is const and may run on many threads at once. `Get` keeps a cursor that turns a
// sequential scan into a shift and an addition per element; it belongs to one thread at a time.
class ShrunkArray::Reader {
 public:
  static std::unique_ptr<Reader> New();
  virtual ~Reader();

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Binds the reader to an array written by `ShrunkArray::Write` and resets the cursor.
  void Bind(const uint64_t* data, const uint64_t* header);
  // Binds the reader to a plain fixed-width array described by `header[0]` alone: the width in
  // bits 0-6, the position of element 0 in bits 13-63.
  void Bind1(const uint64_t* data, const uint64_t* header);

  // Element i; i must lie below the number of elements.
  uint64_t Get(uint64_t i);
  uint64_t SharedGet(uint64_t i) const;

  // True when elements 0 to `num_elements` - 1 of the bound array can be read from `num_words`
  // data words without reading outside them. For arrays from outside the process: check before
  // the first read.
  bool CanRead(uint64_t num_elements, uint64_t num_words) const;

 protected:
  Reader() = default;

 private:
  const uint64_t* data_ = nullptr;
  shrunk_array_internal::DecodedHeader header_;
  shrunk_array_internal::SequentialCursor cursor_;
};

// `ShrunkArray::Reader` for words stored little-endian at any alignment, such as inside a file
// image. Same operations, same thread-safety.
class ShrunkArray::UnalignedLittleEndianReader {
 public:
  static std::unique_ptr<UnalignedLittleEndianReader> New();
  virtual ~UnalignedLittleEndianReader();

  UnalignedLittleEndianReader(const UnalignedLittleEndianReader&) = delete;
  UnalignedLittleEndianReader& operator=(const UnalignedLittleEndianReader&) = delete;

  // `data` and `header` point at little-endian 64-bit words.
  void Bind(const void* data, const void* header);
  void Bind1(const void* data, const void* header);

  uint64_t Get(uint64_t i);
  uint64_t SharedGet(uint64_t i) const;
  bool CanRead(uint64_t num_elements, uint64_t num_words) const;

 protected:
  UnalignedLittleEndianReader() = default;

 private:
  const void* data_ = nullptr;
  shrunk_array_internal::DecodedHeader header_;
  shrunk_array_internal::SequentialCursor cursor_;
};

#endif  // UTIL_CODING_SHRUNK_ARRAY_H_
