// The engines behind CRC: a common base, table-driven engines for three value widths, and the
// CRC-32C engine on the processor's CRC instruction. Only crc.cc and tests include this.
#ifndef UTIL_HASH_CRC_INTERNAL_H_
#define UTIL_HASH_CRC_INTERNAL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "absl/base/thread_annotations.h"
#include "absl/numeric/int128.h"
#include "absl/synchronization/mutex.h"
#include "util/hash/crc.h"

namespace crc_internal {

// The default polynomial of each degree d from 8 to 128 sits at index d.
inline constexpr int kMinDegree = 8;
inline constexpr int kMaxDegree = 128;
extern const std::array<CRC::Poly, kMaxDegree + 1> poly_list;

struct StandardPoly {
  CRC::CRCName name;
  CRC::Poly poly;
};
extern const StandardPoly standard_poly_list[19];

// The polynomial of a standard name, or null when the name is unknown.
const CRC::Poly* LookupStandardPolyByName(CRC::CRCName name);

class CRCImpl;

// The shared engines: one list per default degree (heads 8 to 128) and per standard polynomial
// (heads 129 to 147, in the order of standard_poly_list), one engine per roll length in each.
inline constexpr int kDefaultListCount = kMaxDegree + 1 + 19;
extern absl::Mutex crc_mu;
extern CRCImpl* crc_defaults[kDefaultListCount] ABSL_GUARDED_BY(crc_mu);

// The shared engine of list `index` over `poly` with `roll_length`, made on first request.
CRCImpl* MakeDefault(int index, const CRC::Poly& poly, size_t roll_length);

// What every engine shares: its polynomial, degree and roll length, Empty, Scramble and
// Unscramble.
class CRCImpl : public CRC {
 public:
  // Makes and initialises an engine: the processor engine for the CRC-32C polynomial, otherwise a
  // table engine of the narrowest width that holds `degree`.
  static CRCImpl* NewInternal(uint64_t lo, uint64_t hi, int degree, size_t roll_length);

  // Deleting a shared engine is a fatal check.
  ~CRCImpl() override;

  void Empty(uint64_t* lo, uint64_t* hi) const override;
  void Scramble(uint64_t* lo, uint64_t* hi) const override;
  void Unscramble(uint64_t* lo, uint64_t* hi) const override;

  // Fills the engine's tables from its polynomial. Run once, before the engine is shared.
  virtual void InitTables() = 0;

  int degree() const { return degree_; }
  size_t roll_length() const { return roll_length_; }

 protected:
  CRCImpl() = default;

  // The value's low `degree_` bits.
  absl::uint128 Reduce(absl::uint128 value) const;

  uint64_t poly_lo() const { return poly_lo_; }
  uint64_t poly_hi() const { return poly_hi_; }

 private:
  friend CRCImpl* MakeDefault(int index, const CRC::Poly& poly, size_t roll_length);
  friend std::unique_ptr<CRCImpl> NewCRC32AcceleratedX86ARMCombinedAll();

  void Configure(uint64_t lo, uint64_t hi, int degree, size_t roll_length);

  bool is_default_ = false;
  CRCImpl* next_ = nullptr;  // The next shared engine of the same list.
  size_t roll_length_ = 0;
  int32_t degree_ = 0;
  int32_t scramble_rotation_ = 0;
  uint64_t poly_lo_ = 0;
  uint64_t poly_hi_ = 0;
};

// A table-driven engine whose values are `Value`s, read in words of `Word`.
//
// Extend runs `kStreams` interleaved streams over consecutive words: stream i takes words i,
// i + kStreams, ..., so that the table lookups of different streams overlap. The word tables
// advance a stream over a whole stride (its word and the other streams' words) in one step. With
// one stream this is plain slicing by the word.
template <typename Value, typename Word, int kStreams>
class CRCTableEngine : public CRCImpl {
 public:
  void Extend(uint64_t* lo, uint64_t* hi, const void* bytes, int64_t length) const override;
  void ExtendByZeroes(uint64_t* lo, uint64_t* hi, int64_t length) const override;
  void Roll(uint64_t* lo, uint64_t* hi, uint8_t byte_out, uint8_t byte_in) const override;
  void InitTables() override;

 protected:
  static constexpr int kWordBytes = sizeof(Word);
  static constexpr int kStrideBytes = kStreams * kWordBytes;
  // A stream value is XORed with a whole word, so with several streams it must fit in one.
  static_assert(kStreams == 1 || sizeof(Value) == sizeof(Word), "streams need word-wide values");

  Value Load(const uint64_t* lo, const uint64_t* hi) const;
  void Store(Value value, uint64_t* lo, uint64_t* hi) const;

  // Value times x, modulo the polynomial.
  Value MultiplyByX(Value value) const;
  // Value times other, modulo the polynomial.
  Value MultiplyMod(Value value, Value other) const;
  Value ExtendByte(Value value, uint8_t byte) const;
  Value ExtendByBytes(Value value, const uint8_t* p, size_t length) const;
  Value ExtendByZeroBytesSlowly(Value value, size_t length) const;
  Value ExtendByStride(Value value, Word word) const;
  // Extends over the whole strides at `p` (at least one).
  Value ExtendInterleaved(Value value, const uint8_t* p, size_t strides) const;

  // A byte table whose entry 128 is `top` and whose entry i is the XOR of its bits' entries.
  void FillByteTable(Value top, Value* table) const;

  Value poly_ = 0;
  Value mask_ = 0;  // The low degree bits.
  Value byte_table_[256] = {};
  Value roll_table_[256] = {};
  // Entry 15k + j - 1 is x^(8 * j * 256 * 16^k): the effect of j * 256 * 16^k zero bytes.
  Value zeroes_[256] = {};
  // word_tables_[j][b]: the effect of byte b at position kWordBytes - 1 - j of a word, followed
  // by the rest of its stride.
  Value word_tables_[kWordBytes][256] = {};
};

// Degrees 8 to 32: four streams of 32-bit words.
class CRC32 : public CRCTableEngine<uint32_t, uint32_t, 4> {};
// Degrees 33 to 64: four streams of 64-bit words.
class CRC64 : public CRCTableEngine<uint64_t, uint64_t, 4> {};
// Degrees 65 to 128: one stream of 32-bit words.
class CRC128 : public CRCTableEngine<absl::uint128, uint32_t, 1> {};

// The CRC-32C engine. Extend and ExtendByZeroes use the processor's CRC-32C instruction when it
// has one and portable code otherwise; neither needs the engine's tables.
class CRC32AcceleratedX86ARMCombined : public CRC32 {
 public:
  void Extend(uint64_t* lo, uint64_t* hi, const void* bytes, int64_t length) const override;
  void ExtendByZeroes(uint64_t* lo, uint64_t* hi, int64_t length) const override;
};

// One CRC-32C engine on the processor path, with its polynomial but without tables or roll
// length: only Empty, Extend, ExtendByZeroes and Concat are meaningful on it.
std::unique_ptr<CRCImpl> NewCRC32AcceleratedX86ARMCombinedAll();

}  // namespace crc_internal

#endif  // UTIL_HASH_CRC_INTERNAL_H_
