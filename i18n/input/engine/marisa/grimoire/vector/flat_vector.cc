/*
 * Packs 32-bit values into 64-bit units at a fixed width, the bit length of the largest value; a
 * value may straddle two units. build, map and read fill a temporary and swap it in, so a failure
 * leaves the vector unchanged. map and read then validate that the stored mask and unit count
 * agree with the stored width and size. The serialized form is the units, a 32-bit width, a 32-bit
 * mask and a 64-bit size.
 */
#include "i18n/input/engine/marisa/grimoire/vector/flat_vector.h"

#include <utility>

namespace marisa {
namespace grimoire {
namespace vector {
namespace {

std::uint32_t MaskOf(std::size_t value_size) {
  // Width 0 is handled separately because shifting a 32-bit value by 32 is undefined; width 5
  // gives 0x1F.
  return (value_size == 0) ? 0 : (0xFFFFFFFFu >> (32 - value_size));
}

// The number of units that `build` makes for `num_values` values of `value_size` bits; fails (by
// answering false) when that number would not fit in std::size_t.
bool NumUnits(std::size_t num_values, std::size_t value_size, std::size_t* num_units) {
  // Values of width zero still get one unit whenever there are any.
  if (value_size == 0) {
    *num_units = (num_values != 0) ? 1 : 0;
    return true;
  }
  // This check makes sure num_values * value_size + 63 fits. Example: 10 values of 7 bits take 70
  // bits, so 2 units.
  if (num_values > (MARISA_SIZE_MAX - 63) / value_size) {
    return false;
  }
  *num_units = ((num_values * value_size) + 63) / 64;
  return true;
}

}  // namespace

void FlatVector::build(const Vector<std::uint32_t>& values) {
  FlatVector temp;
  temp.build_(values);
  swap(temp);
}

void FlatVector::map(io::Mapper& mapper) {
  FlatVector temp;
  temp.map_(mapper);
  swap(temp);
}

void FlatVector::read(io::Reader& reader) {
  FlatVector temp;
  temp.read_(reader);
  swap(temp);
}

void FlatVector::write(io::Writer& writer) const {
  write_(writer);
}

void FlatVector::set(std::size_t i, std::uint32_t value) {
  const std::size_t pos = i * value_size_;
  const std::size_t unit_id = pos / 64;
  const std::size_t unit_offset = pos % 64;
  // The mask is widened to 64 bits so that shifting it by an offset up to 63 keeps its bits.
  const unsigned long long mask = mask_;
  const unsigned long long bits = value & mask_;
  // The slot is cleared before the new value is ORed in, so set can overwrite an earlier value.
  units_[unit_id] &= ~(mask << unit_offset);
  units_[unit_id] |= bits << unit_offset;
  // Example with width 7 and i = 9: pos is 63, so the value's low bit goes to bit 63 of unit 0 and
  // its upper six bits to bits 0 to 5 of unit 1.
  if ((unit_offset + value_size_) > 64) {
    units_[unit_id + 1] &= ~(mask >> (64 - unit_offset));
    units_[unit_id + 1] |= bits >> (64 - unit_offset);
  }
}

void FlatVector::swap(FlatVector& rhs) {
  units_.swap(rhs.units_);
  std::swap(value_size_, rhs.value_size_);
  std::swap(mask_, rhs.mask_);
  std::swap(size_, rhs.size_);
}

void FlatVector::build_(const Vector<std::uint32_t>& values) {
  std::uint32_t max_value = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] > max_value) {
      max_value = values[i];
    }
  }
  std::size_t value_size = 0;
  // The width is the bit length of the maximum: a maximum of 5 gives 3 bits, and all zeros give 0.
  while (max_value != 0) {
    ++value_size;
    max_value >>= 1;
  }
  std::size_t num_units = 0;
  MARISA_THROW_IF(!NumUnits(values.size(), value_size, &num_units), MARISA_SIZE_ERROR);
  units_.resize(num_units);
  if (num_units > 0) {
    // Every unit but the last is fully overwritten by set, so zeroing the last one covers its bits
    // beyond the final value.
    units_.back() = 0;
  }
  value_size_ = value_size;
  mask_ = MaskOf(value_size);
  size_ = values.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    set(i, values[i]);
  }
}

void FlatVector::map_(io::Mapper& mapper) {
  units_.map(mapper);
  {
    std::uint32_t temp_value_size;
    mapper.map(&temp_value_size);
    // Widths above 32 are rejected before MaskOf would compute 32 - value_size with them.
    MARISA_THROW_IF(temp_value_size > 32, MARISA_FORMAT_ERROR);
    value_size_ = temp_value_size;
  }
  {
    std::uint32_t temp_mask;
    mapper.map(&temp_mask);
    // The mask is kept as read; validate then requires it to equal MaskOf of the width.
    mask_ = temp_mask;
  }
  {
    unsigned long long temp_size;
    mapper.map(&temp_size);
    // The size is stored as 64 bits; validate's NumUnits call rejects sizes whose bit count would
    // overflow.
    size_ = static_cast<std::size_t>(temp_size);
  }
  validate();
}

void FlatVector::read_(io::Reader& reader) {
  units_.read(reader);
  {
    std::uint32_t temp_value_size;
    reader.read(&temp_value_size);
    MARISA_THROW_IF(temp_value_size > 32, MARISA_FORMAT_ERROR);
    value_size_ = temp_value_size;
  }
  {
    std::uint32_t temp_mask;
    reader.read(&temp_mask);
    mask_ = temp_mask;
  }
  {
    unsigned long long temp_size;
    reader.read(&temp_size);
    size_ = static_cast<std::size_t>(temp_size);
  }
  validate();
}

void FlatVector::write_(io::Writer& writer) const {
  units_.write(writer);
  writer.write(static_cast<std::uint32_t>(value_size_));
  writer.write(static_cast<std::uint32_t>(mask_));
  writer.write(static_cast<unsigned long long>(size_));
}

void FlatVector::validate() const {
  MARISA_THROW_IF(mask_ != MaskOf(value_size_), MARISA_FORMAT_ERROR);
  std::size_t num_units = 0;
  MARISA_THROW_IF(!NumUnits(size_, value_size_, &num_units), MARISA_FORMAT_ERROR);
  // The unit count must match exactly, so set and reads of any index below the size stay within
  // the units.
  MARISA_THROW_IF(units_.size() != num_units, MARISA_FORMAT_ERROR);
}

}  // namespace vector
}  // namespace grimoire
}  // namespace marisa
