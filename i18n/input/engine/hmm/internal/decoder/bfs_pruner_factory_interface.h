// BFSPrunerFactoryInterface: hands a breadth-first search merged from several member searches one
// pruner per member search. The caller owns the pruners it receives.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PRUNER_FACTORY_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PRUNER_FACTORY_INTERFACE_H_

#include "i18n/input/engine/hmm/internal/decoder/bfs_pruner_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class BFSPrunerFactoryInterface {
 public:
  // A new pruner for one more member search, owned by the caller, or null for none.
  virtual BFSPrunerInterface* CreatePruner() = 0;
  virtual ~BFSPrunerFactoryInterface() = default;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_PRUNER_FACTORY_INTERFACE_H_
