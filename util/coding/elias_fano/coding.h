// Elias-Fano coding: a non-decreasing sequence of unsigned 64-bit integers as one self-describing
// byte string, queried in place.
//
// The string holds, in this order (layout 2, written by this code):
//
//   meta         the options header (options.h)
//   high         the high-bit stream: value k with value v sets bit (v >> width) + k, and one more
//                set bit, the terminator, follows at bit num_ones + num_zeros
//   low          the low `width` bits of value k at bit k * width
//   dense ones   one 20-byte entry per 256 set bits of the high stream (only with index ONES)
//   dense zeros  one 20-byte entry per 256 clear bits (only with index ZEROS)
//   sparse       uint32 positions of the 256-bit blocks that span more than 65535 bits
//
// and ends at least 7 bytes after the low region, so that every 64-bit load that starts inside
// the high or low region stays inside the string. All integers are little-endian and nothing
// needs alignment. Version 1 strings (layout 1: the dense regions come first, the sparse region
// last, each 4-byte aligned) are read too.
//
//   elias_fano::Encoder2 encoder(elias_fano::Options::ONES, elias_fano::Options::VERSION3);
//   encoder.Append(values);                        // false on a value below its predecessor
//   absl::Span<const char> bytes = encoder.Finalize();
//
//   ASSIGN_OR_RETURN(elias_fano::Decoder decoder, elias_fano::Decoder::Make(bytes));
//   uint64_t third = decoder.Get(elias_fano::Index(2));
//   uint32_t first_not_below_100 = decoder.LowerBound(100);
//
// Decoders neither own nor copy the bytes, which must outlive them. `Decoder::Make` checks that
// the header, the regions it announces and every index entry lie inside the bytes, so that the
// queries below never read outside them whatever the bytes hold (a corrupt string gives wrong
// answers, never a crash). A string that fails these checks is refused with an internal error
// naming the failed condition, logged as one ERROR line without a stack trace (data_check.h).
// Decoders are immutable and may be shared between threads; an `Encoder`, `Encoder2` or
// `ForwardDecoder` belongs to one thread at a time.

#ifndef UTIL_CODING_ELIAS_FANO_CODING_H_
#define UTIL_CODING_ELIAS_FANO_CODING_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "util/coding/coder.h"
#include "util/coding/elias_fano/options.h"

namespace elias_fano {

// An integer that does not mix silently with integers of other meanings.
template <typename Tag, typename T>
class StrongInt {
 public:
  constexpr StrongInt() : value_(0) {}
  constexpr explicit StrongInt(T value) : value_(value) {}
  constexpr T value() const { return value_; }

  friend constexpr bool operator==(StrongInt a, StrongInt b) { return a.value_ == b.value_; }
  friend constexpr bool operator!=(StrongInt a, StrongInt b) { return a.value_ != b.value_; }
  friend constexpr bool operator<(StrongInt a, StrongInt b) { return a.value_ < b.value_; }
  friend constexpr bool operator<=(StrongInt a, StrongInt b) { return a.value_ <= b.value_; }
  friend std::ostream& operator<<(std::ostream& os, StrongInt v) { return os << v.value_; }

 private:
  T value_;
};

// A position in the high-bit stream.
using BitPos = StrongInt<struct BitPosTag, uint64_t>;
// The number of an element of the sequence, from 0.
using Index = StrongInt<struct IndexTag, uint32_t>;

// The position (0 to 63) of the set bit of rank `n` (from 0) in `word`; `word` has more than
// `n` set bits.
int Nthbit(uint64_t word, int n);

namespace internal {

// One entry of a select index, covering 256 target bits (ones or zeros of the high stream).
// Dense: `base` + 256j is the position of the block's first target bit and offsets[k] the
// distance to its target bit 32k. Sparse (offsets[0] != 0): `base` is the number of the block's
// first entry in the sparse region.
struct DenseEntry {
  uint32_t base;
  uint16_t offsets[8];
};
inline constexpr size_t kDenseEntryBytes = 20;
inline constexpr int kBlockBits = 256;

// Byte offsets of the regions of a string, from its start.
struct Layout {
  uint64_t high;
  uint64_t low;
  uint64_t low_end;
  uint64_t dense_ones;
  uint64_t dense_zeros;
  uint64_t sparse;

  // The string's length with `sparse_size` sparse entries.
  uint64_t Length(uint64_t sparse_size) const;
};
// Layout 2 (versions 2 and 3) and layout 1 (version 1) for a header of `meta_bytes`.
Layout MakeL2(const Options& opts, uint64_t meta_bytes);
Layout MakeL1(const Options& opts, uint64_t meta_bytes);

// What a decoder knows of its string; shared by `Decoder` and `ForwardDecoder`.
struct Regions {
  Options opts{0, 0};
  const char* begin = nullptr;
  uint64_t length = 0;      // of the whole string
  uint64_t high_bytes = 0;  // of the high-bit stream
  uint64_t low_mask = 0;    // the low `width` bits
  const char* dense_ones = nullptr;
  const char* dense_zeros = nullptr;
  const char* high = nullptr;
  const char* low = nullptr;
  const char* sparse = nullptr;

  // The low bits of element `k`.
  uint64_t Low(uint32_t k) const;
};

}  // namespace internal

// Writes one string into a buffer of the caller, once the options are known.
//
//   elias_fano::Options options(values.size(), values.back());
//   std::string buffer(elias_fano::Encoder::MaxEncodingBytes(options), '\0');
//   elias_fano::Encoder encoder(options, absl::MakeSpan(buffer));
//   for (uint64_t v : values) encoder.Append(v);
//   ASSIGN_OR_RETURN(size_t length, encoder.Finalize());
//   buffer.resize(length);
class Encoder {
 public:
  // The longest string `opts` can give (with every possible sparse block), and the shortest.
  static size_t MaxEncodingBytes(const Options& opts);
  static size_t MinEncodingBytes(const Options& opts);

  // Writes into `span`, which must hold MaxEncodingBytes(opts) bytes (else the process stops);
  // the span is cleared and the header written at its start. The encoder does not own it.
  Encoder(const Options& opts, absl::Span<char> span);
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Appends the next value. The caller appends exactly `size()` non-decreasing values, the last
  // equal to `max_value()`.
  void Append(uint64_t v);
  // Replaces the low bits of element `i` with `v`, which fits the width.
  void Encode56(uint32_t i, uint64_t v);
  // Reads, sets and clears one bit of the high stream.
  bool GetBit(BitPos pos) const;
  void SetBit(BitPos pos);
  void UnsetBit(BitPos pos);

  // Sets the terminator, builds the requested indexes and returns the string's length. Internal
  // errors: a second call, values that disagree with the options, an index entry beyond 32 bits.
  absl::StatusOr<size_t> Finalize();

 private:
  // Writes the index over the ones (or the zeros) of the high stream at `entries`, growing
  // `*sparse_size` by 256 for every sparse block.
  absl::Status BuildIndex(bool ones, char* entries, uint32_t* sparse_size);
  absl::Status WriteBlock(uint32_t block, uint64_t first, const uint64_t* deltas, char* entries,
                          uint32_t* sparse_size);

  Options opts_;
  uint64_t low_mask_;
  uint64_t last_value_ = 0;
  size_t actual_bytes_ = 0;
  uint32_t size_ = 0;
  uint32_t max_sparse_size_;
  char* begin_;
  char* high_;
  char* low_;
  char* dense_ones_;
  char* dense_zeros_;
  char* sparse_;
};

// Collects values of unknown count as varint deltas and writes the string at the end.
class Encoder2 {
 public:
  // Strings of `version` (only VERSION3) carrying the indexes `index` (when the high stream is
  // long enough to have any); other arguments stop the process.
  Encoder2(Options::Index index, Options::Version version);
  Encoder2(const Encoder2&) = delete;
  Encoder2& operator=(const Encoder2&) = delete;

  // Appends `values` in order. Returns false at the first value below its predecessor; the values
  // before it stay appended.
  bool Append(absl::Span<const uint64_t> values);
  // Writes the string of everything appended and returns it; it stays owned by this encoder
  // until the next `Finalize` or the encoder's end. The appended values are released: call
  // `Reset` before appending again.
  absl::Span<const char> Finalize();
  // Forgets the appended values.
  void Reset();

  // The longest string for such a sequence.
  static size_t MaxEncodingBytes(uint32_t size, uint64_t max_value, Options::Index index,
                                 Options::Version version);
  // The options' debug string for the values appended so far.
  std::string DebugString() const;

 private:
  ::Encoder deltas_;
  Options::Index index_;
  Options::Version version_;
  uint32_t count_ = 0;
  uint64_t last_value_ = 0;
  std::string output_;
};

// Answers queries on a string in place.
class Decoder {
 public:
  // Opens the string at the start of `span` (which may be longer). Errors: the header's
  // (internal, naming the condition); a version-1 string whose start is not aligned to
  // min(8, the largest power of two not above the span's length) (invalid argument "span is not
  // properly aligned"); regions beyond the span or an index entry pointing outside the high
  // stream (internal).
  static absl::StatusOr<Decoder> Make(absl::Span<const char> span);

  const Options& options() const { return regions_.opts; }
  uint32_t size() const { return regions_.opts.size(); }

  // Value `k`; `k` must be below `size()`.
  uint64_t Get(Index k) const;
  // The number of the first value >= `x`, or `size()` when there is none.
  uint32_t LowerBound(uint64_t x) const;
  // The elements [first, second) whose high part (value >> width) is `h`.
  std::pair<uint32_t, uint32_t> HighUpperBoundRange(uint32_t h) const;

  // The position of the set (`which` 1) or clear (`which` 0) bit of rank `rank` of the high
  // stream and, with `with_next`, the position of the next such bit (else 0). `rank` must be
  // below num_ones() for ones and below num_zeros() for zeros. `start` is where a search without
  // index begins. Positions never exceed the terminator's: a string whose high stream lacks the
  // bit answers with the terminator's position.
  std::pair<BitPos, BitPos> Select(int which, Index rank, bool with_next = false,
                                   BitPos start = BitPos(0)) const;

  // The whole string.
  absl::Span<const char> RawBytes() const;

 private:
  explicit Decoder(const internal::Regions& regions) : regions_(regions) {}
  template <bool kOnes>
  std::pair<uint64_t, uint64_t> SelectBit(uint32_t rank, bool with_next, uint64_t start) const;
  template <bool kOnes>
  std::pair<uint64_t, uint64_t> ScanWords(uint64_t rank, bool with_next, uint64_t start) const;
  template <bool kOnes>
  uint64_t NextTargetBit(uint64_t from) const;
  uint64_t SelectZero(uint32_t rank) const { return SelectBit<false>(rank, false, 0).first; }
  // The number of ones before the zero of rank `zero_rank` at `zero_pos`, at most `size()`.
  uint32_t OnesBefore(uint64_t zero_pos, uint64_t zero_rank) const;

  internal::Regions regions_;
};

// Reads a string's values in order.
//
//   ASSIGN_OR_RETURN(auto reader, elias_fano::ForwardDecoder::Make(bytes));
//   for (; !reader.done(); reader.Next()) Use(reader.value());
class ForwardDecoder {
 public:
  // Opens the string as `Decoder::Make` does and stands on value 0.
  static absl::StatusOr<ForwardDecoder> Make(absl::Span<const char> span);

  const Options& options() const { return regions_.opts; }
  // True once every value has been passed.
  bool done() const { return index_.value() >= regions_.opts.size(); }
  // The current element's number and value; `value` needs !done().
  Index index() const { return index_; }
  uint64_t value() const;
  // Moves to the next value.
  void Next();

  // The whole string.
  absl::Span<const char> RawBytes() const;

 private:
  explicit ForwardDecoder(const internal::Regions& regions);
  // Moves to the lowest set bit at or after the current word's position.
  void FindSetBit();

  internal::Regions regions_;
  uint64_t low_mask_;
  uint64_t word_ = 0;        // the unread set bits of the current high-stream word
  uint64_t word_byte_ = 0;   // where that word starts in the high stream
  Index index_;              // the current element
  BitPos pos_;               // its bit in the high stream
};

// Region sizes of a string.
struct Info {
  Options opts{0, 0};
  size_t max_bytes = 0;  // Encoder::MaxEncodingBytes(opts)
  size_t bytes = 0;      // the whole string
  size_t meta_bytes = 0;
  size_t high_bytes = 0;
  size_t low_bytes = 0;
  size_t dense_bytes = 0;  // both dense regions
  size_t sparse_bytes = 0;

  std::string DebugString() const;
};

// The sizes of the string at the start of `span`; the header's errors, or an internal error when
// the string is longer than `span`.
absl::StatusOr<Info> GetInfo(absl::Span<const char> span);
// GetInfo(span)->bytes, or 0 when GetInfo fails.
size_t EncodedSize(absl::Span<const char> span);

}  // namespace elias_fano

#endif  // UTIL_CODING_ELIAS_FANO_CODING_H_
