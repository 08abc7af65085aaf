/*
 * Implements a bit vector stored in 64-bit units, with rank and select queries. push_back packs
 * bits into units. build runs WalkIndex once with IndexBuilder, emitting one RankIndex per 512-bit
 * block plus a closing entry, and a position sample for every 512th 0 and 1 bit. map and read load
 * into a temporary and call validate, which walks the loaded units again with IndexChecker and
 * compares every entry and sample; the temporary is swapped in only after that passes. rank1 adds
 * a block count, a word count and a masked popcount. select0 and select1 narrow the block with
 * samples and rank entries, pick the word, and finish in SelectBit.
 */
#include "i18n/input/engine/marisa/grimoire/vector/bit_vector.h"

#include <algorithm>

#include "i18n/input/engine/marisa/grimoire/vector/pop_count.h"

namespace marisa {
namespace grimoire {
namespace vector {
namespace {

// Multiplying by this adds each byte into every byte above it, turning per-byte counts into
// inclusive prefix sums.
constexpr std::uint64_t kBytesOfOne = 0x0101010101010101ULL;

// Entry i is (0x7F - i) in every byte: added to running byte sums, it sets bit 7 of exactly the
// bytes whose running count exceeds i.
struct PrefixSumOverflowTable {
  std::uint64_t values[64];
};
constexpr PrefixSumOverflowTable MakePrefixSumOverflowTable() {
  PrefixSumOverflowTable table{};
  for (int i = 0; i < 64; ++i) {
    // A running sum is at most 64 and 0x7F - i at most 0x7F, so each byte sum stays below 0x100
    // and never carries into its neighbour.
    table.values[i] = static_cast<std::uint64_t>(0x7F - i) * kBytesOfOne;
  }
  return table;
}
constexpr PrefixSumOverflowTable PREFIX_SUM_OVERFLOW = MakePrefixSumOverflowTable();

// Entry [i][b] is the position of the (i + 1)-th set bit of byte b, or 7 when b has fewer bits.
struct SelectTable {
  std::uint8_t positions[8][256];
};
constexpr SelectTable MakeSelectTable() {
  SelectTable table{};
  for (int b = 0; b < 256; ++b) {
    for (int i = 0; i < 8; ++i) {
      // Pre-filling with 7 gives a defined value to entries whose i is at or past the byte's
      // number of set bits.
      table.positions[i][b] = 7;
    }
    int count = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (((b >> bit) & 1) != 0) {
        table.positions[count][b] = static_cast<std::uint8_t>(bit);
        ++count;
      }
    }
  }
  return table;
}
constexpr SelectTable SELECT_TABLE = MakeSelectTable();

// Position of the i-th (0-based) 1 bit of `unit`, plus `bit_id`; needs i < PopCount(unit).
std::size_t SelectBit(std::size_t i, std::size_t bit_id, std::uint64_t unit) {
  // These three steps count the 1 bits of each byte in place, by pairs, then nibbles, then bytes,
  // so each byte of counts holds 0 to 8.
  std::uint64_t counts = unit - ((unit >> 1) & 0x5555555555555555ULL);
  counts = (counts & 0x3333333333333333ULL) + ((counts >> 2) & 0x3333333333333333ULL);
  counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  // Byte j now holds the number of 1 bits in bytes 0 through j.
  const std::uint64_t running_sums = counts * kBytesOfOne;
  const std::uint64_t overflows =
      ((running_sums + PREFIX_SUM_OVERFLOW.values[i]) >> 7) & kBytesOfOne;
  // The lowest flagged byte holds the wanted bit, and skip is eight times its index. Example: unit
  // 0x0F03 with i = 3 has counts 2 and 4 in bytes 0 and 1, so the running sums are 2 and 6. Only
  // byte 1 is flagged, so skip is 8.
  const int skip = __builtin_ctzll(overflows);
  // The shifted multiply makes byte j the count of the bytes below j, so this subtracts the 1 bits
  // that come before the chosen byte. In the example, i drops from 3 to 1.
  i -= static_cast<std::size_t>(((counts * (kBytesOfOne << 8)) >> skip) & 0xFF);
  // The table finishes the search inside the byte. Entry [1][0x0F] is 1, so the example answers
  // bit_id + 9: the fourth set bit among positions 0, 1, 8, 9, 10 and 11.
  return bit_id + static_cast<std::size_t>(skip) +
         SELECT_TABLE.positions[i][(unit >> skip) & 0xFF];
}

std::size_t NumRankEntries(std::size_t size) {
  // One entry per started 512-bit block plus a closing one: 0 bits give 1 entry, 512 bits give 2
  // and 513 bits give 3.
  return (size / 512) + (((size % 512) != 0) ? 1 : 0) + 1;
}

std::size_t NumSelectSamples(std::size_t num_bits) {
  // One sample per started run of 512 bits of the kind, plus a closing sample that holds the size:
  // 0 bits give 1 sample, 512 give 2 and 513 give 3.
  return ((num_bits + 511) / 512) + 1;
}

// Walks the units once and reports the rank entries and select samples of the index that
// `build` makes for them: `sink.rank(block, entry)` for every entry in order, then
// `sink.select0(position)` / `sink.select1(position)` for every sample in order, each sample
// vector closed by the size. Words past the last unit count as zero.
template <typename Sink>
void WalkIndex(const Vector<unsigned long long>& units, std::size_t size, bool enables_select0,
               bool enables_select1, Sink& sink) {
  const std::size_t num_entries = NumRankEntries(size);
  std::size_t num_1s = 0;
  std::size_t num_0s = 0;
  std::size_t bits_left = size;
  for (std::size_t block = 0; block < num_entries; ++block) {
    RankIndex entry;
    entry.set_abs(num_1s);
    std::size_t block_1s = 0;
    for (int k = 0; k < 8; ++k) {
      if (k != 0) {
        // rel(k) counts the block's 1 bits in words before word k. Word 0 gets no rel value
        // because that count is always zero.
        entry.set_rel(k, block_1s);
      }
      const std::size_t unit_id = (block * 8) + static_cast<std::size_t>(k);
      // Units past the end leave the counts unchanged, so the trailing rel values of the last
      // block, and the closing entry, repeat the totals.
      if (unit_id >= units.size()) {
        continue;
      }
      const std::uint64_t unit = units[unit_id];
      // The last unit counts only its bits below the size, so padding is never counted as 0 bits.
      const std::size_t bits = std::min<std::size_t>(64, bits_left);
      const std::size_t unit_1s = PopCount(unit);
      const std::size_t unit_0s = bits - unit_1s;
      if (enables_select0) {
        // target is how far into this unit the next 512th 0 bit lies. With 500 zeros before the
        // unit, target is 12, which is 0 bit number 512; with no zeros before it, target is 0. A
        // unit holds at most 64 bits, so it yields at most one sample.
        const std::size_t target = (512 - (num_0s % 512)) % 512;
        if (target < unit_0s) {
          // Selecting among the set bits of ~unit finds 0 bits. The test target < unit_0s keeps
          // the result below the size, even though ~unit also has its padding bits set.
          sink.select0(SelectBit(target, unit_id * 64, ~unit));
        }
      }
      if (enables_select1) {
        const std::size_t target = (512 - (num_1s % 512)) % 512;
        if (target < unit_1s) {
          sink.select1(SelectBit(target, unit_id * 64, unit));
        }
      }
      num_1s += unit_1s;
      num_0s += unit_0s;
      block_1s += unit_1s;
      bits_left -= bits;
    }
    // The entry is reported only after the block's units have been walked, so all of its rel
    // values are filled in.
    sink.rank(block, entry);
  }
  if (enables_select0) {
    sink.select0(size);
  }
  if (enables_select1) {
    sink.select1(size);
  }
}

class IndexBuilder {
 public:
  IndexBuilder(Vector<RankIndex>* ranks, Vector<std::uint32_t>* select0s,
               Vector<std::uint32_t>* select1s)
      : ranks_(ranks), select0s_(select0s), select1s_(select1s) {}

  // Entries arrive in block order, so the block number is not needed to place them.
  void rank(std::size_t, const RankIndex& entry) { ranks_->push_back(entry); }
  void select0(std::size_t position) {
    select0s_->push_back(static_cast<std::uint32_t>(position));
  }
  void select1(std::size_t position) {
    select1s_->push_back(static_cast<std::uint32_t>(position));
  }

 private:
  Vector<RankIndex>* ranks_;
  Vector<std::uint32_t>* select0s_;
  Vector<std::uint32_t>* select1s_;
};

// Compares a stored index with the one the units call for. The rank vector's length is checked
// beforehand; the sample vectors may still be shorter than what the bits call for when the stored
// counts lie, which is a mismatch like any other.
class IndexChecker {
 public:
  IndexChecker(const Vector<RankIndex>& ranks, const Vector<std::uint32_t>& select0s,
               const Vector<std::uint32_t>& select1s)
      : ranks_(ranks), select0s_(select0s), select1s_(select1s) {}

  void rank(std::size_t block, const RankIndex& entry) {
    // Once any comparison fails, matches_ stays false, but the walk still runs to its end.
    matches_ = matches_ && (ranks_[block] == entry);
  }
  void select0(std::size_t position) { check_sample(select0s_, &num_select0s_, position); }
  void select1(std::size_t position) { check_sample(select1s_, &num_select1s_, position); }

  bool matches() const { return matches_; }

 private:
  void check_sample(const Vector<std::uint32_t>& samples, std::size_t* num_samples,
                    std::size_t position) {
    // Short-circuiting keeps samples[*num_samples] from being read once the count passes the
    // stored length.
    matches_ = matches_ && (*num_samples < samples.size()) && (samples[*num_samples] == position);
    ++*num_samples;
  }

  const Vector<RankIndex>& ranks_;
  const Vector<std::uint32_t>& select0s_;
  const Vector<std::uint32_t>& select1s_;
  std::size_t num_select0s_ = 0;
  std::size_t num_select1s_ = 0;
  bool matches_ = true;
};

}  // namespace

void BitVector::build(bool enables_select0, bool enables_select1) {
  // The index is built into a temporary, so a failure while allocating leaves this vector as it
  // was.
  BitVector temp;
  temp.build_index(*this, enables_select0, enables_select1);
  // The units are shrunk and moved into temp, so after the final swap this vector holds its own
  // units with the new index, and temp carries off the old index.
  units_.shrink();
  temp.units_.swap(units_);
  swap(temp);
}

void BitVector::map(io::Mapper& mapper) {
  BitVector temp;
  temp.map_(mapper);
  swap(temp);
}

void BitVector::read(io::Reader& reader) {
  BitVector temp;
  temp.read_(reader);
  swap(temp);
}

void BitVector::write(io::Writer& writer) const {
  write_(writer);
}

void BitVector::push_back(bool bit) {
  // The limit keeps the size representable in the 32-bit field that write_ uses.
  MARISA_THROW_IF(size_ == MARISA_UINT32_MAX, MARISA_SIZE_ERROR);
  // A zeroed unit is appended once every existing bit slot is used; at size 64 with one unit, a
  // second unit is added.
  if (size_ == (64 * units_.size())) {
    units_.resize(units_.size() + 1, 0);
  }
  if (bit) {
    units_[size_ / 64] |= 1ULL << (size_ % 64);
    ++num_1s_;
  }
  ++size_;
}

std::size_t BitVector::rank1(std::size_t i) const {
  // Example for i = 600: block 1 and word 9 % 8 = 1, so the answer is abs of block 1, plus rel(1),
  // plus the 1 bits among the low 24 bits of unit 9.
  const RankIndex entry = ranks_[i / 512];
  std::size_t offset = entry.abs();
  const int word = static_cast<int>((i / 64) % 8);
  if (word != 0) {
    offset += entry.rel(word);
  }
  // At i == size with size a multiple of 64 there is no unit to look at, and nothing to count.
  if ((i % 64) != 0) {
    offset += PopCount(units_[i / 64] & ((1ULL << (i % 64)) - 1));
  }
  return offset;
}

std::size_t BitVector::select0(std::size_t i) const {
  const std::size_t select_id = i / 512;
  // When i is a multiple of 512, the answer is a stored sample and needs no search.
  if ((i % 512) == 0) {
    return select0s_[select_id];
  }
  // Block b has b * 512 - abs(b) zeros before it. The wanted bit lies between the blocks holding
  // samples select_id and select_id + 1, and the closing sample bounds the last range.
  std::size_t begin = select0s_[select_id] / 512;
  std::size_t end = (select0s_[select_id + 1] + 511) / 512;
  // Ranges of up to about 10 blocks are scanned linearly; longer ones, which come from sparse
  // zeros, use binary search.
  if (begin + 10 >= end) {
    while (i >= ((begin + 1) * 512) - ranks_[begin + 1].abs()) {
      ++begin;
    }
  } else {
    while (begin + 1 < end) {
      // The loop keeps the zeros before begin at most i and the zeros before end above i.
      const std::size_t middle = (begin + end) / 2;
      if (i < (middle * 512) - ranks_[middle].abs()) {
        end = middle;
      } else {
        begin = middle;
      }
    }
  }
  const std::size_t rank_id = begin;
  // i becomes the rank of the wanted 0 bit within its block.
  i -= (rank_id * 512) - ranks_[rank_id].abs();

  const RankIndex entry = ranks_[rank_id];
  // Zeros before word K of the block.
  const auto zeros_before = [&entry](int k) { return (64 * static_cast<std::size_t>(k)) - entry.rel(k); };
  int word;
  // Three comparisons over the cumulative zero counts pick which of the eight words holds the bit.
  if (i < zeros_before(4)) {
    if (i < zeros_before(2)) {
      word = (i >= zeros_before(1)) ? 1 : 0;
    } else {
      word = (i < zeros_before(3)) ? 2 : 3;
    }
  } else if (i < zeros_before(6)) {
    word = (i < zeros_before(5)) ? 4 : 5;
  } else {
    word = (i < zeros_before(7)) ? 6 : 7;
  }
  if (word != 0) {
    i -= zeros_before(word);
  }
  const std::size_t unit_id = (rank_id * 8) + static_cast<std::size_t>(word);
  // Complementing the unit turns the 0-bit search into a search for set bits.
  return SelectBit(i, unit_id * 64, ~units_[unit_id]);
}

std::size_t BitVector::select1(std::size_t i) const {
  const std::size_t select_id = i / 512;
  if ((i % 512) == 0) {
    return select1s_[select_id];
  }
  std::size_t begin = select1s_[select_id] / 512;
  std::size_t end = (select1s_[select_id + 1] + 511) / 512;
  if (begin + 10 >= end) {
    // This is the same scan as in select0, except that abs itself counts the 1 bits before a
    // block, with no subtraction from the block width.
    while (i >= ranks_[begin + 1].abs()) {
      ++begin;
    }
  } else {
    while (begin + 1 < end) {
      const std::size_t middle = (begin + end) / 2;
      if (i < ranks_[middle].abs()) {
        end = middle;
      } else {
        begin = middle;
      }
    }
  }
  const std::size_t rank_id = begin;
  i -= ranks_[rank_id].abs();

  const RankIndex entry = ranks_[rank_id];
  int word;
  if (i < entry.rel4()) {
    if (i < entry.rel2()) {
      word = (i >= entry.rel1()) ? 1 : 0;
    } else {
      word = (i < entry.rel3()) ? 2 : 3;
    }
  } else if (i < entry.rel6()) {
    word = (i < entry.rel5()) ? 4 : 5;
  } else {
    word = (i < entry.rel7()) ? 6 : 7;
  }
  if (word != 0) {
    i -= entry.rel(word);
  }
  const std::size_t unit_id = (rank_id * 8) + static_cast<std::size_t>(word);
  return SelectBit(i, unit_id * 64, units_[unit_id]);
}

void BitVector::swap(BitVector& rhs) {
  // map, read and build rely on this member-wise swap to install a finished temporary in one step.
  units_.swap(rhs.units_);
  std::swap(size_, rhs.size_);
  std::swap(num_1s_, rhs.num_1s_);
  ranks_.swap(rhs.ranks_);
  select0s_.swap(rhs.select0s_);
  select1s_.swap(rhs.select1s_);
}

void BitVector::build_index(const BitVector& bv, bool enables_select0, bool enables_select1) {
  // The counts are known in advance, so exact reservations avoid regrowth during the walk.
  ranks_.reserve(NumRankEntries(bv.size()));
  if (enables_select0) {
    select0s_.reserve(NumSelectSamples(bv.num_0s()));
  }
  if (enables_select1) {
    select1s_.reserve(NumSelectSamples(bv.num_1s()));
  }
  IndexBuilder builder(&ranks_, &select0s_, &select1s_);
  WalkIndex(bv.units_, bv.size_, enables_select0, enables_select1, builder);
  // The units are not copied here; build swaps them in afterwards.
  size_ = bv.size_;
  num_1s_ = bv.num_1s_;
  select0s_.shrink();
  select1s_.shrink();
}

void BitVector::map_(io::Mapper& mapper) {
  // Fields are read in the order write_ emits them: units, 32-bit size, 32-bit count of 1 bits,
  // ranks, then the two sample vectors.
  units_.map(mapper);
  {
    std::uint32_t temp_size;
    mapper.map(&temp_size);
    size_ = temp_size;
  }
  {
    std::uint32_t temp_num_1s;
    mapper.map(&temp_num_1s);
    // Rejecting a count above the size here keeps num_0s(), which is size_ - num_1s_, from
    // wrapping in validate.
    MARISA_THROW_IF(temp_num_1s > size_, MARISA_FORMAT_ERROR);
    num_1s_ = temp_num_1s;
  }
  ranks_.map(mapper);
  select0s_.map(mapper);
  select1s_.map(mapper);
  validate();
}

void BitVector::read_(io::Reader& reader) {
  // Same order and checks as map_, but reading from a stream.
  units_.read(reader);
  {
    std::uint32_t temp_size;
    reader.read(&temp_size);
    size_ = temp_size;
  }
  {
    std::uint32_t temp_num_1s;
    reader.read(&temp_num_1s);
    MARISA_THROW_IF(temp_num_1s > size_, MARISA_FORMAT_ERROR);
    num_1s_ = temp_num_1s;
  }
  ranks_.read(reader);
  select0s_.read(reader);
  select1s_.read(reader);
  validate();
}

void BitVector::write_(io::Writer& writer) const {
  units_.write(writer);
  writer.write(static_cast<std::uint32_t>(size_));
  writer.write(static_cast<std::uint32_t>(num_1s_));
  ranks_.write(writer);
  select0s_.write(writer);
  select1s_.write(writer);
}

void BitVector::validate() const {
  // The units must fit the size exactly; for example, 65 bits need 2 units.
  MARISA_THROW_IF(units_.size() != ((size_ + 63) / 64), MARISA_FORMAT_ERROR);
  // Bits past the size must be zero, because rank1 and the count below take popcounts of whole
  // units.
  MARISA_THROW_IF(((size_ % 64) != 0) && ((units_.back() >> (size_ % 64)) != 0),
                  MARISA_FORMAT_ERROR);
  // A vector without a rank index may not carry samples, and its count of 1 bits is checked by a
  // direct popcount instead.
  if (!has_rank_index()) {
    MARISA_THROW_IF(has_select0_index() || has_select1_index(), MARISA_FORMAT_ERROR);
    std::size_t count = 0;
    for (std::size_t i = 0; i < units_.size(); ++i) {
      count += PopCount(units_[i]);
    }
    MARISA_THROW_IF(count != num_1s_, MARISA_FORMAT_ERROR);
    return;
  }
  // Lengths are checked first because the walk below indexes ranks_ by block without a bounds test
  // of its own.
  MARISA_THROW_IF(ranks_.size() != NumRankEntries(size_), MARISA_FORMAT_ERROR);
  MARISA_THROW_IF(has_select0_index() && (select0s_.size() != NumSelectSamples(num_0s())),
                  MARISA_FORMAT_ERROR);
  MARISA_THROW_IF(has_select1_index() && (select1s_.size() != NumSelectSamples(num_1s())),
                  MARISA_FORMAT_ERROR);
  // The last rank entry counts every 1 bit, so a matching index also confirms num_1s_.
  MARISA_THROW_IF(ranks_.back().abs() != num_1s_, MARISA_FORMAT_ERROR);
  IndexChecker checker(ranks_, select0s_, select1s_);
  // Re-running the builder's walk means every stored entry and sample must equal what the bits
  // themselves give.
  WalkIndex(units_, size_, has_select0_index(), has_select1_index(), checker);
  MARISA_THROW_IF(!checker.matches(), MARISA_FORMAT_ERROR);
}

}  // namespace vector
}  // namespace grimoire
}  // namespace marisa
