// One entry of a bit vector's rank index: the counts of 1 bits that let rank and select reach any
// bit of a 512-bit block with one lookup.
//
// `abs` is the number of 1 bits before the block; relK (K = 1 to 7) the number of 1 bits from the
// block's start to the start of its K-th 64-bit word, packed into two 32-bit words (rel1 in 7 bits,
// rel2 and rel3 in 8, rel4 to rel7 in 9). The three words are stored as they are, 12 bytes an entry.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_RANK_INDEX_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_RANK_INDEX_H_

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace marisa {
namespace grimoire {
namespace vector {

class RankIndex {
 public:
  void set_abs(std::size_t value) { abs_ = static_cast<std::uint32_t>(value); }
  std::size_t abs() const { return abs_; }

  // relK for K = 1 to 7.
  std::size_t rel(int k) const {
    const Field& f = kFields[k];
    const std::uint32_t word = f.high ? rel_hi_ : rel_lo_;
    return (word >> f.shift) & f.mask;
  }
  void set_rel(int k, std::size_t value) {
    assert(k >= 1 && k <= 7);
    const Field& f = kFields[k];
    std::uint32_t& word = f.high ? rel_hi_ : rel_lo_;
    word = (word & ~(f.mask << f.shift)) | ((static_cast<std::uint32_t>(value) & f.mask) << f.shift);
  }

  std::size_t rel1() const { return rel_lo_ & 0x7Fu; }
  std::size_t rel2() const { return (rel_lo_ >> 7) & 0xFFu; }
  std::size_t rel3() const { return (rel_lo_ >> 15) & 0xFFu; }
  std::size_t rel4() const { return rel_lo_ >> 23; }
  std::size_t rel5() const { return rel_hi_ & 0x1FFu; }
  std::size_t rel6() const { return (rel_hi_ >> 9) & 0x1FFu; }
  std::size_t rel7() const { return (rel_hi_ >> 18) & 0x1FFu; }

  bool operator==(const RankIndex& rhs) const {
    return abs_ == rhs.abs_ && rel_lo_ == rhs.rel_lo_ && rel_hi_ == rhs.rel_hi_;
  }
  bool operator!=(const RankIndex& rhs) const { return !(*this == rhs); }

 private:
  struct Field {
    bool high;
    int shift;
    std::uint32_t mask;
  };
  static constexpr Field kFields[8] = {{false, 0, 0},     {false, 0, 0x7F},  {false, 7, 0xFF},
                                       {false, 15, 0xFF}, {false, 23, 0x1FF}, {true, 0, 0x1FF},
                                       {true, 9, 0x1FF},  {true, 18, 0x1FF}};

  std::uint32_t abs_ = 0;
  std::uint32_t rel_lo_ = 0;
  std::uint32_t rel_hi_ = 0;
};

static_assert(sizeof(RankIndex) == 12, "a rank entry is stored as three 32-bit words");

}  // namespace vector
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_RANK_INDEX_H_
