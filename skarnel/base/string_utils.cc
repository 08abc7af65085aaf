/*
 * Picks the capacity to reserve before resizing a string, growing long strings by half their
 * capacity so that repeated resizes cost amortised constant time.
 */
#include "skarnel/base/string_utils.h"

#include <algorithm>

namespace skarnel {
namespace string_internal {

size_t AmortizedStringCapacity(const std::string& dest, size_t new_size) {
  if (new_size <= dest.capacity()) return 0;
  // A default-made string has the capacity of the short inline form.
  static const size_t kInlineCapacity = std::string().capacity();
  if (dest.capacity() <= kInlineCapacity) return new_size;
  const size_t capacity = dest.capacity();
  // Caps the growth at max_size instead of overflowing. Example: capacity 100 and new_size 120
  // give 150.
  const size_t grown = capacity <= dest.max_size() - capacity / 2 ? capacity + capacity / 2
                                                                  : dest.max_size();
  return std::max(new_size, grown);
}

}  // namespace string_internal

void ResizeStringAmortized(std::string& dest, size_t new_size) {
  const size_t capacity = string_internal::AmortizedStringCapacity(dest, new_size);
  if (capacity > 0) dest.reserve(capacity);
  dest.resize(new_size);
}

}  // namespace skarnel
