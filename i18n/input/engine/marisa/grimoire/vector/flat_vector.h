// A packed array of unsigned integers of up to 32 bits, each stored in the bit width of the largest.
//
// Value i occupies bits i * value_size() to (i + 1) * value_size() - 1 of the concatenated 64-bit
// units, least significant bit first, and may straddle two units. The serialized form is the units
// (`Vector<unsigned long long>`), a 32-bit value size, a 32-bit mask and a 64-bit number of values.
// Loading checks that the units hold every value, so `operator[]` never reads past them.
//
// Const queries may run on several threads at once; building and loading need exclusive access.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_FLAT_VECTOR_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_FLAT_VECTOR_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/reader.h"
#include "i18n/input/engine/marisa/grimoire/io/writer.h"
#include "i18n/input/engine/marisa/grimoire/vector/vector.h"

namespace marisa {
namespace grimoire {
namespace vector {

class FlatVector {
 public:
  FlatVector() = default;
  FlatVector(const FlatVector&) = delete;
  FlatVector& operator=(const FlatVector&) = delete;

  // Packs `values` in the bit width of the largest (0 when all are 0).
  void build(const Vector<std::uint32_t>& values);

  // Loading: the errors of `Vector<T>::map`/`read`, and MARISA_FORMAT_ERROR for a value size above
  // 32, a mask that does not match it, or units that do not hold exactly the values. On failure
  // the vector is unchanged.
  void map(io::Mapper& mapper);
  void read(io::Reader& reader);
  void write(io::Writer& writer) const;

  // Value i; needs i < size().
  std::uint32_t operator[](std::size_t i) const {
    const std::size_t pos = i * value_size_;
    const std::size_t unit_id = pos / 64;
    const std::size_t unit_offset = pos % 64;
    if ((unit_offset + value_size_) <= 64) {
      return static_cast<std::uint32_t>(units_[unit_id] >> unit_offset) & mask_;
    }
    return static_cast<std::uint32_t>((units_[unit_id] >> unit_offset) |
                                      (units_[unit_id + 1] << (64 - unit_offset))) &
           mask_;
  }

  // Stores `value` (cut to the value size) as value i of a built vector.
  void set(std::size_t i, std::uint32_t value);

  std::size_t value_size() const { return value_size_; }
  std::uint32_t mask() const { return mask_; }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  std::size_t total_size() const { return units_.total_size(); }
  std::size_t io_size() const {
    return units_.io_size() + (sizeof(std::uint32_t) * 2) + sizeof(unsigned long long);
  }

  void clear() { FlatVector().swap(*this); }
  void swap(FlatVector& rhs);

 private:
  void build_(const Vector<std::uint32_t>& values);

  void map_(io::Mapper& mapper);
  void read_(io::Reader& reader);
  void write_(io::Writer& writer) const;

  // Throws MARISA_FORMAT_ERROR unless the mask and the number of units fit the values.
  void validate() const;

  Vector<unsigned long long> units_;
  std::size_t value_size_ = 0;
  std::uint32_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace vector
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_VECTOR_FLAT_VECTOR_H_
