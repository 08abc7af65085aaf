/*
 * Stores a non-decreasing sequence in Elias–Fano form in one byte string and reads it back. Value
 * k sets bit (value >> width) + k of a high-bit stream ended by a terminator bit, and its low
 * width bits are packed into the low region. Finalize can add select indexes over the ones and the
 * zeros, with one dense entry per kBlockBits target bits and widely spread blocks spilled to a
 * shared sparse region. Decoder answers Get, Select and LowerBound, and ForwardDecoder walks the
 * values in order. Both open strings through OpenRegions, which checks regions and index positions
 * against the span. Encoder2 buffers varint deltas until the count and maximum are known.
 */
#include "util/coding/elias_fano/coding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <tuple>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/log/vlog_is_on.h"
#include "absl/numeric/bits.h"
#include "absl/strings/str_format.h"
#include "util/coding/elias_fano/data_check.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace elias_fano {
namespace {

using internal::DenseEntry;
using internal::kBlockBits;
using internal::kDenseEntryBytes;
using internal::Layout;
using internal::Regions;

// A dense block always stores offset 0 first, the first bit's delta from itself, so a nonzero
// first offset marks a sparse entry; this is the value written.
constexpr uint16_t kSparseMark = 0xFFFF;
// The largest offset a 16-bit field holds; a block whose last bit lies further than this from its
// first goes sparse.
constexpr uint64_t kMaxDenseSpan = 65535;
// A dense entry resolves a select to the target bit of rank 32k of its block.
constexpr int kRanksPerOffset = kBlockBits / 8;

// The string is little-endian on every host; big-endian hosts swap the bytes after an unaligned
// copy.
uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

void Store64(char* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof(v));
}

uint32_t Load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

void Store32(char* p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, sizeof(v));
}

// Assembled byte by byte, low byte first, the way StoreEntry writes it.
uint16_t Load16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) |
                               static_cast<unsigned char>(p[1]) << 8);
}

// An entry is a 4-byte base followed by eight 16-bit offsets.
DenseEntry LoadEntry(const char* p) {
  DenseEntry entry;
  entry.base = Load32(p);
  for (int k = 0; k < 8; ++k) entry.offsets[k] = Load16(p + 4 + 2 * k);
  return entry;
}

void StoreEntry(const DenseEntry& entry, char* p) {
  Store32(p, entry.base);
  for (int k = 0; k < 8; ++k) {
    p[4 + 2 * k] = static_cast<char>(entry.offsets[k] & 0xFF);
    p[5 + 2 * k] = static_cast<char>(entry.offsets[k] >> 8);
  }
}

bool IsSparse(const DenseEntry& entry) { return entry.offsets[0] != 0; }

// Width 0 has no low bits, and the branch avoids a shift by 64. Width 3 gives 0b111.
uint64_t LowMask(uint32_t width) { return width == 0 ? 0 : ~uint64_t{0} >> (64 - width); }

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The terminator bit sits after all num_ones() and num_zeros() positions of the high stream.
uint64_t Terminator(const Options& opts) { return uint64_t{opts.num_ones()} + opts.num_zeros(); }

// One entry per kBlockBits target bits, rounded up, or none when that index was not requested.
uint64_t DenseEntries(const Options& opts, bool ones) {
  if ((opts.indexes() & (ones ? Options::ONES : Options::ZEROS)) == 0) return 0;
  return CeilDiv(ones ? opts.num_ones() : opts.num_zeros(), kBlockBits);
}

// For each byte value, the positions of its set bits as eight 4-bit fields, lowest first.
constexpr std::array<uint32_t, 256> MakeNthbitTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t fields = 0;
    int rank = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) {
      // Example: byte 0b10100 has bits 2 and 4, giving the fields 2 | 4 << 4.
      if ((byte >> bit) & 1) fields |= bit << (4 * rank++);
    }
    table[byte] = fields;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kNthbitTable = MakeNthbitTable();

// The sparse-region length: from the last entry of each index backwards to its last sparse one.
// `entries` holds `count` entries.
uint64_t FindSparseSize(const char* entries, uint64_t count) {
  // Sparse entries are written in block order with growing bases, so the last one found from the
  // end reaches furthest.
  for (uint64_t j = count; j > 0; --j) {
    const DenseEntry entry = LoadEntry(entries + (j - 1) * kDenseEntryBytes);
    if (IsSparse(entry)) return uint64_t{entry.base} + kBlockBits;
  }
  return 0;
}

struct LocatedLayout {
  Options opts;
  uint64_t meta_bytes;
  Layout layout;
  uint64_t sparse_size;
};

// Decodes the header and finds the regions and the sparse-region length, all checked to lie
// inside `span`.
absl::StatusOr<LocatedLayout> LocateRegions(absl::Span<const char> span) {
  size_t meta_bytes = 0;
  ASSIGN_OR_RETURN(const Options opts, Options::Decode(span, &meta_bytes));
  const Layout layout = opts.version() == Options::VERSION1 ? internal::MakeL1(opts, meta_bytes)
                                                            : internal::MakeL2(opts, meta_bytes);
  // The length without a sparse region is checked first, so that the entry reads below stay inside
  // the span.
  ELIAS_FANO_DATA_CHECK(layout.Length(0) <= span.size())
      << "regions of " << layout.Length(0) << " bytes in a span of " << span.size() << " ("
      << opts.DebugString() << ")";
  // Both indexes share one sparse region, so its length is the larger of their two ends.
  const uint64_t sparse_size =
      std::max(FindSparseSize(span.data() + layout.dense_ones, DenseEntries(opts, true)),
               FindSparseSize(span.data() + layout.dense_zeros, DenseEntries(opts, false)));
  ELIAS_FANO_DATA_CHECK(layout.Length(sparse_size) <= span.size())
      << "a string of " << layout.Length(sparse_size) << " bytes in a span of " << span.size()
      << " (" << opts.DebugString() << ")";
  return LocatedLayout{opts, meta_bytes, layout, sparse_size};
}

// Checks that every position the index at `entries` gives lies inside the high-bit stream, so
// that a select starts its word search there.
absl::Status CheckIndex(const Regions& regions, bool ones, uint64_t sparse_size) {
  const uint64_t terminator = Terminator(regions.opts);
  const bool version3 = regions.opts.version() == Options::VERSION3;
  const char* entries = ones ? regions.dense_ones : regions.dense_zeros;
  const uint64_t count = DenseEntries(regions.opts, ones);
  for (uint64_t j = 0; j < count; ++j) {
    const DenseEntry entry = LoadEntry(entries + j * kDenseEntryBytes);
    const uint64_t block_rank = j * kBlockBits;
    if (!IsSparse(entry)) {
      // Checked against the start position SelectBit computes: block rank plus base plus offset.
      for (uint16_t offset : entry.offsets) {
        ELIAS_FANO_DATA_CHECK(block_rank + entry.base + offset <= terminator)
            << "dense entry " << j << " points outside the high-bit stream";
      }
      continue;
    }
    ELIAS_FANO_DATA_CHECK(uint64_t{entry.base} + kBlockBits <= sparse_size)
        << "sparse entry " << j << " points outside the sparse region";
    for (uint64_t i = 0; i < kBlockBits; ++i) {
      const uint64_t stored = Load32(regions.sparse + 4 * (entry.base + i));
      // Version 3 stores each position minus its rank, so the rank is added back; other versions
      // store the positions themselves.
      const uint64_t position = version3 ? stored + block_rank + i : stored;
      ELIAS_FANO_DATA_CHECK(position <= terminator)
          << "sparse entry " << j << " points outside the high-bit stream";
    }
  }
  return absl::OkStatus();
}

// Opens a string for the decoders.
absl::StatusOr<Regions> OpenRegions(absl::Span<const char> span) {
  ASSIGN_OR_RETURN(const LocatedLayout located, LocateRegions(span));
  if (located.opts.version() == Options::VERSION1) {
    // Version 1 readers loaded their words aligned; its strings keep that promise.
    const uint64_t alignment = std::min<uint64_t>(8, absl::bit_floor(span.size()));
    if (reinterpret_cast<uintptr_t>(span.data()) % alignment != 0) {
      return util::InvalidArgumentErrorBuilder() << "span is not properly aligned";
    }
  }
  Regions regions;
  regions.opts = located.opts;
  regions.begin = span.data();
  // The string's true length, including the sparse region in use.
  regions.length = located.layout.Length(located.sparse_size);
  regions.high_bytes = located.layout.low - located.layout.high;
  regions.low_mask = LowMask(located.opts.width());
  regions.dense_ones = span.data() + located.layout.dense_ones;
  regions.dense_zeros = span.data() + located.layout.dense_zeros;
  regions.high = span.data() + located.layout.high;
  regions.low = span.data() + located.layout.low;
  regions.sparse = span.data() + located.layout.sparse;
  // Both indexes are checked before any decoder can use them.
  RETURN_IF_ERROR(CheckIndex(regions, true, located.sparse_size));
  RETURN_IF_ERROR(CheckIndex(regions, false, located.sparse_size));
  return regions;
}

}  // namespace

// Returns the position of the set bit of rank n (counted from 0) in word; n must be below the
// word's popcount. It narrows to 32, 16 and then 8 bits by popcount, then reads the 4-bit field
// from the table. Example: for word 0b10110000 and n 2, the set bits 4, 5 and 7 give 7.
int Nthbit(uint64_t word, int n) {
  int base = 0;
  int count = absl::popcount(static_cast<uint32_t>(word));
  if (n >= count) {
    n -= count;
    base = 32;
    word >>= 32;
  }
  uint32_t part = static_cast<uint32_t>(word);
  count = absl::popcount(part & 0xFFFF);
  if (n >= count) {
    n -= count;
    base += 16;
    part >>= 16;
  }
  count = absl::popcount(part & 0xFF);
  if (n >= count) {
    n -= count;
    base += 8;
    part >>= 8;
  }
  return base + static_cast<int>((kNthbitTable[part & 0xFF] >> (4 * n)) & 0xF);
}

namespace internal {

uint64_t Layout::Length(uint64_t sparse_size) const {
  // The 7 bytes after the low region let Regions::Low load a whole 8-byte word starting at its
  // last byte.
  return std::max(low_end + 7, sparse + 4 * sparse_size);
}

namespace {

struct RegionBytes {
  uint64_t high;
  uint64_t low;
  uint64_t dense_ones;
  uint64_t dense_zeros;
};

RegionBytes SizeRegions(const Options& opts) {
  // The high bytes include the terminator bit, hence the + 1.
  return RegionBytes{CeilDiv(Terminator(opts) + 1, 8),
                     CeilDiv(uint64_t{opts.size()} * opts.width(), 8),
                     kDenseEntryBytes * DenseEntries(opts, true),
                     kDenseEntryBytes * DenseEntries(opts, false)};
}

uint64_t RoundUpTo4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

}  // namespace

// Versions 2 and 3 use this order: header, high stream, low bits, ones index, zeros index, sparse
// region, with no padding.
Layout MakeL2(const Options& opts, uint64_t meta_bytes) {
  const RegionBytes bytes = SizeRegions(opts);
  Layout layout;
  layout.high = meta_bytes;
  layout.low = layout.high + bytes.high;
  layout.low_end = layout.low + bytes.low;
  layout.dense_ones = layout.low_end;
  layout.dense_zeros = layout.dense_ones + bytes.dense_ones;
  layout.sparse = layout.dense_zeros + bytes.dense_zeros;
  return layout;
}

Layout MakeL1(const Options& opts, uint64_t meta_bytes) {
  const RegionBytes bytes = SizeRegions(opts);
  Layout layout;
  // Version 1 puts the indexes first and starts both them and the sparse region on 4-byte
  // boundaries.
  layout.dense_ones = RoundUpTo4(meta_bytes);
  layout.dense_zeros = layout.dense_ones + bytes.dense_ones;
  layout.high = layout.dense_zeros + bytes.dense_zeros;
  layout.low = layout.high + bytes.high;
  layout.low_end = layout.low + bytes.low;
  layout.sparse = RoundUpTo4(layout.low_end);
  return layout;
}

uint64_t Regions::Low(uint32_t k) const {
  if (low_mask == 0) return 0;
  const uint64_t bit = uint64_t{k} * opts.width();
  // Field k starts at bit k × width. The 8-byte load from its byte covers the field as long as the
  // in-byte shift plus the width stays within 64.
  return (Load64(low + bit / 8) >> (bit % 8)) & low_mask;
}

}  // namespace internal

// ---------------------------------------------------------------------------------------------
// Encoder

size_t Encoder::MaxEncodingBytes(const Options& opts) {
  const Layout layout = internal::MakeL2(opts, Options::EncodingLength(opts));
  // The upper bound assumes the sparse region is as large as the options allow.
  const uint64_t bytes = layout.Length(opts.max_sparse_size());
  VLOG(2) << "high@" << layout.high << " low@" << layout.low << " dense@" << layout.dense_ones
          << " sparse@" << layout.sparse << ": at most " << bytes << " bytes";
  return bytes;
}

size_t Encoder::MinEncodingBytes(const Options& opts) {
  const Layout layout = internal::MakeL2(opts, Options::EncodingLength(opts));
  const uint64_t bytes = layout.Length(0);
  VLOG(2) << "high@" << layout.high << " low@" << layout.low << " dense@" << layout.dense_ones
          << " sparse@" << layout.sparse << ": at least " << bytes << " bytes";
  return bytes;
}

Encoder::Encoder(const Options& opts, absl::Span<char> span)
    : opts_(opts), low_mask_(LowMask(opts.width())), max_sparse_size_(opts.max_sparse_size()) {
  CHECK(span.size() >= MaxEncodingBytes(opts))
      << "span must be at least MaxEncodingLength(opts) long";
  // SetBit only ever sets bits, so the high stream must start cleared.
  std::fill(span.begin(), span.end(), 0);
  // The size of the encoded header fixes where every region starts.
  const size_t meta_bytes = Options::Encode(opts, span).size();
  const Layout layout = internal::MakeL2(opts, meta_bytes);
  begin_ = span.data();
  high_ = span.data() + layout.high;
  low_ = span.data() + layout.low;
  dense_ones_ = span.data() + layout.dense_ones;
  dense_zeros_ = span.data() + layout.dense_zeros;
  sparse_ = span.data() + layout.sparse;
}

void Encoder::Append(uint64_t v) {
  // A value out of order or beyond the options would set bits outside the high stream.
  DCHECK_LT(size_, opts_.size());
  DCHECK_LE(v, opts_.max_value());
  DCHECK(size_ == 0 || v >= last_value_);
  // Example with width 2: the values 3, 5 and 9 have high parts 0, 1 and 2 and set bits 0, 2 and
  // 4.
  SetBit(BitPos((v >> opts_.width()) + size_));
  Encode56(size_, v & low_mask_);
  ++size_;
  last_value_ = v;
}

void Encoder::Encode56(uint32_t i, uint64_t v) {
  if (low_mask_ == 0) return;
  const uint64_t bit = uint64_t{i} * opts_.width();
  char* p = low_ + bit / 8;
  const int shift = static_cast<int>(bit % 8);
  // Reads the word, clears the field and writes the whole word back, so the neighbouring bits are
  // kept. Example: width 5 and i 3 give bit 15, which is byte 1, shift 7.
  const uint64_t word = Load64(p) & ~(low_mask_ << shift);
  Store64(p, word | (v & low_mask_) << shift);
}

bool Encoder::GetBit(BitPos pos) const {
  return (static_cast<unsigned char>(high_[pos.value() / 8]) >> (pos.value() % 8)) & 1;
}

void Encoder::SetBit(BitPos pos) {
  high_[pos.value() / 8] = static_cast<char>(high_[pos.value() / 8] | 1 << (pos.value() % 8));
}

void Encoder::UnsetBit(BitPos pos) {
  high_[pos.value() / 8] = static_cast<char>(high_[pos.value() / 8] & ~(1 << (pos.value() % 8)));
}

absl::StatusOr<size_t> Encoder::Finalize() {
  RET_CHECK(actual_bytes_ == 0) << "Finalize() called more than once";
  RET_CHECK(last_value_ == opts_.max_value());
  RET_CHECK(size_ == opts_.size());
  // The terminator is set before the indexes are built; BuildIndex masks it out of the ones and
  // stops the zeros there.
  SetBit(BitPos(Terminator(opts_)));
  uint32_t sparse_size = 0;
  if ((opts_.indexes() & Options::ONES) != 0) {
    // sparse_size carries over, so the zeros index's sparse entries follow those of the ones.
    RETURN_IF_ERROR(BuildIndex(true, dense_ones_, &sparse_size));
  }
  if ((opts_.indexes() & Options::ZEROS) != 0) {
    RETURN_IF_ERROR(BuildIndex(false, dense_zeros_, &sparse_size));
  }
  // The final length is measured with only as much sparse room as was used.
  actual_bytes_ =
      internal::MakeL2(opts_, Options::EncodingLength(opts_)).Length(sparse_size);
  if (VLOG_IS_ON(1)) {
    const absl::StatusOr<Info> info = GetInfo(absl::MakeConstSpan(begin_, actual_bytes_));
    VLOG(1) << (info.ok() ? info->DebugString() : info.status().ToString());
  }
  return actual_bytes_;
}

// The target bits are walked in order; every 256 of them make a block, and the last block is
// padded with the terminator's position. The zeros walk stops at the terminator, which thereby
// counts as the zero that ends it.
absl::Status Encoder::BuildIndex(bool ones, char* entries, uint32_t* sparse_size) {
  const uint64_t terminator = Terminator(opts_);
  uint64_t deltas[kBlockBits];
  int held = 0;
  uint64_t first = 0;
  uint32_t block = 0;
  // Walks the high stream in 8-byte words. The last word may reach past the terminator, so its
  // bits from there on are cleared.
  for (uint64_t byte = 0; byte * 8 < terminator; byte += 8) {
    uint64_t word = Load64(high_ + byte);
    if (!ones) word = ~word;
    const uint64_t bits_left = terminator - byte * 8;
    if (bits_left < 64) word &= (uint64_t{1} << bits_left) - 1;
    for (; word != 0; word &= word - 1) {
      const uint64_t pos = byte * 8 + absl::countr_zero(word);
      // A full block is written only when another bit arrives, so a last full block is left to the
      // code after the loop.
      if (held == kBlockBits) {
        RETURN_IF_ERROR(WriteBlock(block++, first, deltas, entries, sparse_size));
        held = 0;
      }
      if (held == 0) first = pos;
      deltas[held++] = pos - first;
    }
  }
  if (held == 0) return absl::OkStatus();
  // Example with 256-bit blocks: 300 target bits make one full block and a second block of 44,
  // padded with 212 copies of terminator − first.
  for (; held < kBlockBits; ++held) deltas[held] = terminator - first;
  return WriteBlock(block, first, deltas, entries, sparse_size);
}

absl::Status Encoder::WriteBlock(uint32_t block, uint64_t first, const uint64_t* deltas,
                                 char* entries, uint32_t* sparse_size) {
  // base is the first bit's position minus its rank; for the ones index this is that value's high
  // part. Example: block 2 whose first bit is at 600 stores 600 − 512 = 88.
  const BitPos base(first - uint64_t{block} * kBlockBits);
  DenseEntry entry{};
  // The positions are in order, so the last delta is the block's span.
  if (deltas[kBlockBits - 1] > kMaxDenseSpan) {
    RET_CHECK(uint64_t{*sparse_size} + kBlockBits <= max_sparse_size_) << opts_.DebugString();
    entry.base = *sparse_size;
    entry.offsets[0] = kSparseMark;
    for (uint32_t i = 0; i < kBlockBits; ++i) {
      const uint64_t rank = i;
      RET_CHECK(base.value() + deltas[i] - rank <= std::numeric_limits<uint32_t>::max())
          << opts_.DebugString();
      // Each position is stored minus its rank, which SelectBit adds back for version 3.
      Store32(sparse_ + 4 * (uint64_t{*sparse_size} + i),
              static_cast<uint32_t>(base.value() + deltas[i] - rank));
    }
    *sparse_size += kBlockBits;
  } else {
    RET_CHECK(base.value() <= std::numeric_limits<uint32_t>::max()) << opts_.DebugString();
    entry.base = static_cast<uint32_t>(base.value());
    for (int k = 0; k < 8; ++k) {
      // Offset k is the delta of rank k × kRanksPerOffset, which is where the select's word scan
      // starts.
      entry.offsets[k] = static_cast<uint16_t>(deltas[k * kRanksPerOffset]);
    }
  }
  StoreEntry(entry, entries + uint64_t{block} * kDenseEntryBytes);
  return absl::OkStatus();
}

// ---------------------------------------------------------------------------------------------
// Encoder2

Encoder2::Encoder2(Options::Index index, Options::Version version)
    : index_(index), version_(version) {
  CHECK(version == Options::VERSION3);
  CHECK(index >= Options::NONE);
  CHECK(index <= Options::ALL);
}

bool Encoder2::Append(absl::Span<const uint64_t> values) {
  for (const uint64_t v : values) {
    // The first value is always accepted. On a decreasing value, the earlier values of this call
    // stay appended.
    if (count_ > 0 && v < last_value_) return false;
    CHECK_LT(count_, std::numeric_limits<uint32_t>::max()) << "too many values";
    // Deltas from the previous value are stored, so small gaps take few bytes.
    deltas_.put_varint64(v - last_value_);
    last_value_ = v;
    ++count_;
  }
  return true;
}

absl::Span<const char> Encoder2::Finalize() {
  Options options(count_, last_value_);
  options.version(version_);
  options.indexes(index_);
  // The output is sized for the largest sparse region, then cut to the bytes Finalize reports.
  output_.assign(Encoder::MaxEncodingBytes(options), '\0');
  Encoder encoder(options, absl::MakeSpan(output_));
  ::Decoder dec(deltas_.base(), deltas_.length());
  uint64_t value = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    uint64_t delta = 0;
    CHECK(dec.get_varint64(&delta));
    value += delta;
    encoder.Append(value);
  }
  // The delta buffer is freed. The returned span points into output_, which the next Finalize
  // reassigns.
  deltas_ = ::Encoder();
  const absl::StatusOr<size_t> size = encoder.Finalize();
  CHECK_OK(size);
  output_.resize(*size);
  return absl::MakeConstSpan(output_);
}

void Encoder2::Reset() {
  deltas_ = ::Encoder();
  count_ = 0;
  last_value_ = 0;
}

size_t Encoder2::MaxEncodingBytes(uint32_t size, uint64_t max_value, Options::Index index,
                                  Options::Version version) {
  Options options(size, max_value);
  options.version(version);
  options.indexes(index);
  return Encoder::MaxEncodingBytes(options);
}

std::string Encoder2::DebugString() const {
  Options options(count_, last_value_);
  options.indexes(index_);
  return options.DebugString();
}

// ---------------------------------------------------------------------------------------------
// Decoder

absl::StatusOr<Decoder> Decoder::Make(absl::Span<const char> span) {
  ASSIGN_OR_RETURN(const Regions regions, OpenRegions(span));
  return Decoder(regions);
}

uint64_t Decoder::Get(Index k) const {
  // A value's high part is the position of its one-bit minus its index. Example: the values 3, 5
  // and 9 with width 2 set bits 0, 2 and 4; Get(2) selects 4, 4 − 2 = 2, and 2 << 2 | 1 = 9.
  const uint64_t high = SelectBit<true>(k.value(), false, 0).first - k.value();
  return high << regions_.opts.width() | regions_.Low(k.value());
}

std::pair<BitPos, BitPos> Decoder::Select(int which, Index rank, bool with_next,
                                          BitPos start) const {
  const std::pair<uint64_t, uint64_t> found =
      which != 0 ? SelectBit<true>(rank.value(), with_next, start.value())
                 : SelectBit<false>(rank.value(), with_next, start.value());
  return {BitPos(found.first), BitPos(found.second)};
}

template <bool kOnes>
std::pair<uint64_t, uint64_t> Decoder::SelectBit(uint32_t rank, bool with_next,
                                                 uint64_t start) const {
  const Options& opts = regions_.opts;
  if ((opts.indexes() & (kOnes ? Options::ONES : Options::ZEROS)) == 0) {
    // Without an index, the stream is scanned from start.
    return ScanWords<kOnes>(rank, with_next, start);
  }
  const char* entries = kOnes ? regions_.dense_ones : regions_.dense_zeros;
  // Loads the index entry of the block that holds rank.
  const DenseEntry entry = LoadEntry(entries + uint64_t{rank / kBlockBits} * kDenseEntryBytes);
  const uint32_t in_block = rank % kBlockBits;
  if (IsSparse(entry)) {
    const bool version3 = opts.version() == Options::VERSION3;
    const char* stored = regions_.sparse + 4 * (uint64_t{entry.base} + in_block);
    // Version 3 stores the position minus the rank, so the rank is added back.
    const uint64_t pos = version3 ? Load32(stored) + uint64_t{rank} : Load32(stored);
    if (!with_next) return {pos, 0};
    // The block's last entry has no successor inside the block.
    if (in_block == kBlockBits - 1) return {pos, NextTargetBit<kOnes>(pos + 1)};
    const uint64_t next = Load32(stored + 4);
    return {pos, version3 ? next + rank + 1 : next};
  }
  // rank − in_block is the block's first rank. Adding base and the chosen offset gives the
  // position of the target bit whose rank is in_block rounded down to a multiple of
  // kRanksPerOffset. Example with 256-bit blocks: rank 600 uses entry 2, in_block 88 and offset 2,
  // then scans for the bit of rank 24 counted from there.
  const uint64_t block_start = uint64_t{rank - in_block} + entry.base +
                               entry.offsets[in_block / kRanksPerOffset];
  return ScanWords<kOnes>(in_block % kRanksPerOffset, with_next, block_start);
}

template <bool kOnes>
std::pair<uint64_t, uint64_t> Decoder::ScanWords(uint64_t rank, bool with_next,
                                                 uint64_t start) const {
  const uint64_t terminator = Terminator(regions_.opts);
  // A start past the terminator finds only the terminator.
  if (start > terminator) return {terminator, 0};
  uint64_t byte = start / 8;
  int shift = static_cast<int>(start % 8);
  uint64_t word = Load64(regions_.high + byte);
  if (!kOnes) word = ~word;
  // The bits before start are shifted out, so the scan counts rank from start itself.
  word >>= shift;
  uint64_t count = absl::popcount(word);
  // Counts whole words until one of them holds the bit of the remaining rank.
  while (count <= rank) {
    rank -= count;
    byte += 8;
    shift = 0;
    // Only a corrupt stream lacks the bit; the search never leaves the high stream.
    if (byte >= regions_.high_bytes) return {terminator, 0};
    word = Load64(regions_.high + byte);
    if (!kOnes) word = ~word;
    count = absl::popcount(word);
  }
  // The last word reaches past the terminator; a bit found there belongs to a corrupt stream.
  const uint64_t word_start = byte * 8 + shift;
  const uint64_t pos = std::min(word_start + Nthbit(word, static_cast<int>(rank)), terminator);
  if (!with_next) return {pos, 0};
  // The next target bit is in the same word when more than rank + 1 bits were counted there;
  // otherwise the search goes on from the next word.
  if (count > rank + 1) {
    return {pos, std::min(word_start + Nthbit(word, static_cast<int>(rank + 1)), terminator)};
  }
  return {pos, NextTargetBit<kOnes>((byte + 8) * 8)};
}

template <bool kOnes>
uint64_t Decoder::NextTargetBit(uint64_t from) const {
  uint64_t byte = from / 8;
  int shift = static_cast<int>(from % 8);
  for (; byte < regions_.high_bytes; byte += 8, shift = 0) {
    uint64_t word = Load64(regions_.high + byte);
    if (!kOnes) word = ~word;
    word >>= shift;
    if (word != 0) {
      return std::min(byte * 8 + shift + absl::countr_zero(word), Terminator(regions_.opts));
    }
  }
  return Terminator(regions_.opts);
}

// A zero at position p with rank r has p − r ones before it; the result is kept within 0 and
// size().
uint32_t Decoder::OnesBefore(uint64_t zero_pos, uint64_t zero_rank) const {
  if (zero_pos < zero_rank) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(zero_pos - zero_rank, size()));
}

// Returns the indices of the values with high part h, which are the ones between zero h − 1 and
// zero h. Example: the bits 1,0,1,0,1 put zeros 0 and 1 at positions 1 and 3, so h 1 gives 1 − 0 =
// 1 and 3 − 1 = 2, which is index 1 only.
std::pair<uint32_t, uint32_t> Decoder::HighUpperBoundRange(uint32_t h) const {
  const uint32_t num_zeros = regions_.opts.num_zeros();
  // High part 0 starts at index 0, and without any zeros every value belongs to it.
  if (h == 0) return {0, num_zeros > 0 ? OnesBefore(SelectZero(0), 0) : size()};
  if (h - 1 >= num_zeros) return {size(), size()};
  // There is no zero h, so the range runs to the end.
  if (h == num_zeros) return {OnesBefore(SelectZero(h - 1), h - 1), size()};
  const std::pair<uint64_t, uint64_t> zeros = SelectBit<false>(h - 1, true, 0);
  return {OnesBefore(zeros.first, h - 1), OnesBefore(zeros.second, h)};
}

// Returns the first index whose value is at least x, or size() if there is none. The high part
// narrows the search to the values sharing h, and their low bits are then binary searched.
uint32_t Decoder::LowerBound(uint64_t x) const {
  const Options& opts = regions_.opts;
  if (x > opts.max_value()) return size();
  const uint32_t h = static_cast<uint32_t>(x >> opts.width());
  uint32_t lo;
  uint32_t hi;
  if (h % kBlockBits != 0) {
    std::tie(lo, hi) = HighUpperBoundRange(h);
  } else {
    // A select with next at the last rank of a 256-block would leave the block's index entry.
    lo = h == 0 ? 0 : h - 1 < opts.num_zeros() ? OnesBefore(SelectZero(h - 1), h - 1) : size();
    hi = h < opts.num_zeros() ? OnesBefore(SelectZero(h), h) : size();
  }
  // An empty range returns the count of values with smaller high parts, which is where the larger
  // values begin.
  if (hi <= lo) return lo;
  const uint64_t target = x & regions_.low_mask;
  uint32_t n = hi - lo;
  while (n > 1) {
    const uint32_t half = n / 2;
    // Keeps lo below the answer while halving the candidates. Example with 3, 5, 9, width 2 and x
    // 6: h 1 gives [1, 2) and target 2, and Low(1) = 1 < 2 returns 2, the index of 9.
    lo = regions_.Low(lo + half) < target ? lo + half : lo;
    n -= half;
  }
  return regions_.Low(lo) < target ? lo + 1 : lo;
}

absl::Span<const char> Decoder::RawBytes() const {
  return absl::MakeConstSpan(regions_.begin, regions_.length);
}

// ---------------------------------------------------------------------------------------------
// ForwardDecoder

absl::StatusOr<ForwardDecoder> ForwardDecoder::Make(absl::Span<const char> span) {
  ASSIGN_OR_RETURN(const Regions regions, OpenRegions(span));
  return ForwardDecoder(regions);
}

ForwardDecoder::ForwardDecoder(const Regions& regions)
    : regions_(regions), low_mask_(regions.low_mask), word_(Load64(regions.high)) {
  FindSetBit();
}

void ForwardDecoder::FindSetBit() {
  // Skips empty words; past the high stream, the position is set to the terminator.
  while (word_ == 0) {
    word_byte_ += 8;
    if (word_byte_ >= regions_.high_bytes) {
      pos_ = BitPos(Terminator(regions_.opts));
      return;
    }
    word_ = Load64(regions_.high + word_byte_);
  }
  pos_ = BitPos(word_byte_ * 8 + absl::countr_zero(word_));
}

uint64_t ForwardDecoder::value() const {
  // The same derivation as in Decoder::Get, using the position the walk found.
  const uint64_t high = pos_.value() - index_.value();
  return high << regions_.opts.width() | regions_.Low(index_.value());
}

void ForwardDecoder::Next() {
  index_ = Index(index_.value() + 1);
  // Clears the current value's bit, which is the lowest still set in the word.
  word_ &= word_ - 1;
  FindSetBit();
}

absl::Span<const char> ForwardDecoder::RawBytes() const {
  return absl::MakeConstSpan(regions_.begin, regions_.length);
}

// ---------------------------------------------------------------------------------------------
// Info

std::string Info::DebugString() const {
  // Gives each region's share of the total bytes as a percentage.
  const auto share = [this](size_t n) { return 100.0 * n / bytes; };
  return absl::StrFormat(
      "%s [bytes:%d (meta:%d(%.1f%%) dense:%d(%.1f%%) sparse:%d(%.1f%%) high:%d(%.1f%%) "
      "low:%d(%.1f%%) max:%d(%.1f%%))]",
      opts.DebugString(), bytes, meta_bytes, share(meta_bytes), dense_bytes, share(dense_bytes),
      sparse_bytes, share(sparse_bytes), high_bytes, share(high_bytes), low_bytes,
      share(low_bytes), max_bytes, share(max_bytes));
}

absl::StatusOr<Info> GetInfo(absl::Span<const char> span) {
  ASSIGN_OR_RETURN(const LocatedLayout located, LocateRegions(span));
  const Layout& layout = located.layout;
  Info info;
  info.opts = located.opts;
  info.max_bytes = Encoder::MaxEncodingBytes(located.opts);
  // Measured as the opened string's length, including the sparse region in use.
  info.bytes = layout.Length(located.sparse_size);
  info.meta_bytes = located.meta_bytes;
  info.high_bytes = layout.low - layout.high;
  info.low_bytes = layout.low_end - layout.low;
  info.dense_bytes = kDenseEntryBytes * (DenseEntries(located.opts, true) +
                                         DenseEntries(located.opts, false));
  info.sparse_bytes = 4 * located.sparse_size;
  return info;
}

size_t EncodedSize(absl::Span<const char> span) {
  const absl::StatusOr<Info> info = GetInfo(span);
  // 0 stands for a string that does not open.
  return info.ok() ? info->bytes : 0;
}

}  // namespace elias_fano
