// lib::lattice::Path: a path through a lattice of states, as the sequence of its states (not
// owned), first state first.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_PATH_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_PATH_H_

#include <vector>

namespace i18n_input {
namespace engine {
namespace lib {
namespace lattice {

template <typename State>
using Path = std::vector<const State*>;

}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_PATH_H_
