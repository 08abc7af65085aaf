// What the word dictionaries' breadth-first iterators share: the conversion of dictionary search
// options into trie search options, and the heap step that ranks their matched keys.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BFS_OPTIONS_HELPER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BFS_OPTIONS_HELPER_H_

#include <cstddef>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The trie options of a dictionary search: the lattice options and the path arbiter are copied;
// lookup types other than exact and prefix match log "Unknown BFSIterator Type : <n>" and search
// exactly. The scoring options stay with the dictionary.
TrieInterface::BFSIteratorOptions ToTrieBFSIteratorOptions(
    const DictionaryInterface::BFSIteratorOptions& options);

// Restores the binary max-heap `*heap` under `less` after its top element changed, sifting the
// top down. Heaps of fewer than two elements are left alone.
template <typename T, typename Compare>
void AdjustHeap(std::vector<T>* heap, const Compare& less) {
  const size_t size = heap->size();
  if (size < 2) return;
  size_t i = 0;
  while (2 * i + 1 < size) {
    const size_t left = 2 * i + 1;
    const size_t right = left + 1;
    const bool has_right = right < size;
    size_t next;
    if (less((*heap)[i], (*heap)[left])) {
      next = has_right && less((*heap)[left], (*heap)[right]) ? right : left;
    } else if (has_right && less((*heap)[i], (*heap)[right])) {
      next = right;
    } else {
      return;
    }
    std::swap((*heap)[i], (*heap)[next]);
    i = next;
  }
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BFS_OPTIONS_HELPER_H_
