// lib::lattice::EdgeStub: names one edge of an input lattice by the vertex where it ends and its
// index among the in-edges of that vertex. Reversed edge paths are lists of stubs, last edge first.
#ifndef I18N_INPUT_ENGINE_LIB_LATTICE_EDGE_STUB_H_
#define I18N_INPUT_ENGINE_LIB_LATTICE_EDGE_STUB_H_

#include <cstdint>

namespace i18n_input {
namespace engine {
namespace lib {
namespace lattice {

struct EdgeStub {
  int32_t vertex = 0;
  int32_t index = 0;
};

inline bool operator==(const EdgeStub& a, const EdgeStub& b) {
  return a.vertex == b.vertex && a.index == b.index;
}

}  // namespace lattice
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_LATTICE_EDGE_STUB_H_
