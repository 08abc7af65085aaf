/*
 * Computes the overlap of two lattice ranges as the larger start and the smaller end; ranges that
 * merely touch or are apart answer false.
 */
#include "i18n/input/engine/lib/internal/range_utils.h"

#include <algorithm>

namespace i18n_input {
namespace engine {
namespace lib {
namespace lattice {

bool IntersectRange(const Range& a, const Range& b, Range* out) {
  const int32_t start = std::max(a.start, b.start);
  const int32_t end = std::min(a.end, b.end);
  if (start >= end) return false;
  if (out != nullptr) *out = Range{start, end};
  return true;
}

}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input
