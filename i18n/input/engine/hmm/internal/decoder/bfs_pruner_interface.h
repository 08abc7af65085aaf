// BFSPrunerInterface: lets a decoder stop a breadth-first trie search from creating statuses it
// will never use. The search does not own the pruner.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PRUNER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PRUNER_INTERFACE_H_

namespace i18n_input {
namespace engine {
namespace hmm {

class BFSPrunerInterface {
 public:
  // True: do not create a status for a path from `start` to `end` with `weight`.
  virtual bool CanPrune(int start, int end, float weight) const = 0;
  // Forgets whatever the pruner keeps for positions >= `position`.
  virtual void ResetFrom(int position) = 0;
  virtual ~BFSPrunerInterface() = default;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PRUNER_INTERFACE_H_
