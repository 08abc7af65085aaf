// BFSIteratorInput: one edge of an input lattice, handed to a breadth-first trie search
// (TrieInterface::BFSIterator::Add). The search only reads it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_ITERATOR_INPUT_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_ITERATOR_INPUT_H_

#include <cstdint>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace engine {
namespace hmm {

struct BFSIteratorInput {
  int32_t start = 0;           // lattice position where the edge begins
  int32_t end = 0;             // position where it ends
  float weight = 0;            // added to the path weight
  absl::string_view text;      // empty: an epsilon edge
  int32_t unit_count = 0;      // its low 16 bits are summed along a path
  int32_t edge_index = 0;      // the caller's index among the edges ending at `end`
  bool can_start = false;      // may begin a new path at the trie root
  bool can_continue = false;   // may extend paths that reach `start`
  bool continuable = false;    // a path ending with this edge may take further text edges
  uint8_t property_bits = 0;   // ORed along the path
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_ITERATOR_INPUT_H_
