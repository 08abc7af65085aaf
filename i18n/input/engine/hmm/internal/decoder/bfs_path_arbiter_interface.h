// BFSPathArbiterInterface: decides, for a breadth-first trie search, which lattice edges may
// extend a path and whether a path's keys may be completed. Paths carry a tag the arbiter chooses;
// paths that start at the trie root start from tag 0. The search does not own the arbiter.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_ARBITER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_ARBITER_INTERFACE_H_

#include <cstdint>

#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class BFSPathArbiterInterface {
 public:
  virtual ~BFSPathArbiterInterface() = default;
  // False: a path with `tag` is not extended by `edge`.
  virtual bool ShouldAppendInput(uint32_t tag, const BFSIteratorInput& edge) const = 0;
  // False: a path with `tag` ending at `position` reports only exact keys.
  virtual bool ShouldTriggerPrefixMatch(int position, uint32_t tag) const = 0;
  // The tag of the path made by extending a path with `tag` by `edge`.
  virtual uint32_t GetNewTag(uint32_t tag, const BFSIteratorInput& edge) const = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PATH_ARBITER_INTERFACE_H_
