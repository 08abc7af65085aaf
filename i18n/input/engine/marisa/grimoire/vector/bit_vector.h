// The succinct bit vector of the trie store: bits with constant-time rank and select.
//
// A bit vector is filled with `push_back` and finished with `build`, which adds the rank index
// (one `RankIndex` per 512 bits plus one) and, on request, select samples (the position of every
// 512th 0 or 1 bit, closed by the size). Built, mapped and read vectors are queried alike. The
// serialized form is the units (`Vector<unsigned long long>`), a 32-bit size, a 32-bit number of 1
// bits, the rank index and the two sample vectors.
//
// Mapping or reading checks the whole index against the bits (a linear pass without allocation),
// so queries on a loaded vector give the true answers whatever the image held. A vector without
// rank index (`has_rank_index()` false) answers only `operator[]`; one without select0 or select1
// samples must not be asked `select0` or `select1`. Queries take their argument unchecked:
// `rank1(i)` needs i <= size(), `select0(i)` i < num_0s(), `select1(i)` i < num_1s().
//
// Const queries may run on several threads at once; building, loading and swapping need exclusive
// access.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_BIT_VECTOR_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_BIT_VECTOR_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/reader.h"
#include "i18n/input/engine/marisa/grimoire/io/writer.h"
#include "i18n/input/engine/marisa/grimoire/vector/rank_index.h"
#include "i18n/input/engine/marisa/grimoire/vector/vector.h"

namespace marisa {
namespace grimoire {
namespace vector {

class BitVector {
 public:
  BitVector() = default;
  BitVector(const BitVector&) = delete;
  BitVector& operator=(const BitVector&) = delete;

  // Builds the rank index and the requested select samples, and shrinks the units to their size.
  void build(bool enables_select0, bool enables_select1);

  // Loading: the errors of `Vector<T>::map`/`read`, and MARISA_FORMAT_ERROR when the vector is
  // inconsistent (more 1 bits than bits, units that do not fit the size, bits set past the size,
  // an index of the wrong length or with wrong counts). On failure the vector is unchanged.
  void map(io::Mapper& mapper);
  void read(io::Reader& reader);
  void write(io::Writer& writer) const;

  // Appends one bit. Throws MARISA_SIZE_ERROR when the vector already holds 0xFFFFFFFF bits.
  void push_back(bool bit);

  bool operator[](std::size_t i) const {
    return ((units_[i / 64] >> (i % 64)) & 1) != 0;
  }

  // Number of 1 bits before position i.
  std::size_t rank1(std::size_t i) const;

  // Position of the i-th (0-based) 0 or 1 bit.
  std::size_t select0(std::size_t i) const;
  std::size_t select1(std::size_t i) const;

  std::size_t num_0s() const { return size_ - num_1s_; }
  std::size_t num_1s() const { return num_1s_; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  // The bits 64 at a time: bit i is bit i % 64 of unit i / 64; bits past the size are zero.
  std::size_t num_units() const { return units_.size(); }
  std::uint64_t unit(std::size_t i) const { return units_[i]; }

  bool has_rank_index() const { return !ranks_.empty(); }
  bool has_select0_index() const { return !select0s_.empty(); }
  bool has_select1_index() const { return !select1s_.empty(); }

  std::size_t total_size() const {
    return units_.total_size() + ranks_.total_size() + select0s_.total_size() +
           select1s_.total_size();
  }
  std::size_t io_size() const {
    return units_.io_size() + (sizeof(std::uint32_t) * 2) + ranks_.io_size() +
           select0s_.io_size() + select1s_.io_size();
  }

  void clear() { BitVector().swap(*this); }
  void swap(BitVector& rhs);

 private:
  void build_index(const BitVector& bv, bool enables_select0, bool enables_select1);

  void map_(io::Mapper& mapper);
  void read_(io::Reader& reader);
  void write_(io::Writer& writer) const;

  // Throws MARISA_FORMAT_ERROR unless the units, counts and index agree.
  void validate() const;

  Vector<unsigned long long> units_;
  std::size_t size_ = 0;
  std::size_t num_1s_ = 0;
  Vector<RankIndex> ranks_;
  Vector<std::uint32_t> select0s_;
  Vector<std::uint32_t> select1s_;
};

}  // namespace vector
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_BIT_VECTOR_H_
