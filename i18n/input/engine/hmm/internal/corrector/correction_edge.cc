/*
 * Keeps VertexMap's two index vectors. A write makes its vector end exactly at the written slot
 * and fills any new gap with -1. A reset walks down to the nearest mapped input vertex and
 * truncates both vectors just past it.
 */
#include "i18n/input/engine/hmm/internal/corrector/correction_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {

void VertexMap::ResizeAndSet(std::vector<int32_t>* vector, int index, int32_t value) {
  if (index < 0) return;
  vector->resize(static_cast<size_t>(index) + 1, -1);
  (*vector)[index] = value;
}

void VertexMap::ResetFromSourceVertex(int v) {
  if (v <= 0) {
    source_to_correction_.resize(1);
    correction_to_source_.resize(1);
    return;
  }
  // A vertex at or past the end of the forward map leaves both maps unchanged, as with 9 on a
  // five-entry map.
  if (static_cast<size_t>(v) >= source_to_correction_.size()) return;
  int u = v - 1;
  while (u > 0 && source_to_correction_[u] < 0) --u;
  const int correction = source_to_correction_[u];
  // A negative correction leaves the reverse map as it is.
  if (correction >= 0 && static_cast<size_t>(correction) + 1 < correction_to_source_.size()) {
    correction_to_source_.resize(static_cast<size_t>(correction) + 1);
  }
  source_to_correction_.resize(static_cast<size_t>(u) + 1);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
