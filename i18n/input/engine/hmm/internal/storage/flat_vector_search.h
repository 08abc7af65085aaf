// Searching a FlatVector whose elements ascend, as the token dictionaries' id tables do: they keep
// token ids sorted so that a token's position is found in log time.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FLAT_VECTOR_SEARCH_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FLAT_VECTOR_SEARCH_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The index of `value` in `vector`, whose elements ascend, or -1 when it is not there.
template <int N>
int32_t FindInSortedFlatVector(const FlatVector<N>& vector,
                               typename FlatVector<N>::value_type value) {
  size_t low = 0;
  size_t high = vector.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (vector.at(middle) < value) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == vector.size() || vector.at(low) != value) return -1;
  return static_cast<int32_t>(low);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_FLAT_VECTOR_SEARCH_H_
