// InputUnit: one input edge as a token shows it to the engine's user. A unit refers to an edge of
// the input lattice (or to none) and reads its text on demand, so it stays valid only while the
// input lattice keeps that edge (until the lattice is reset from the edge's end vertex).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_UNIT_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_UNIT_H_

#include <string>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// A plain copyable value; the edge is not owned.
class InputUnit {
 public:
  InputUnit() = default;
  explicit InputUnit(const InputEdge* edge) : edge_(edge) {}

  // The edge's confident text when `confident` is true, else its text; empty without an edge.
  std::string GetString(bool confident) const {
    if (edge_ == nullptr) return std::string();
    return confident ? edge_->confident_input : edge_->input;
  }

  // The edge, or null.
  const InputEdge* edge() const { return edge_; }

 private:
  const InputEdge* edge_ = nullptr;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_INPUT_UNIT_H_
