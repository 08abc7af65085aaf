// LatinCorrectionModel: the correction model for letters (registered as "LatinCorrectionModel").
// For every confident typed letter it offers the letter dropped, swapped with the one before, and
// a configured character missing before it; for the confident letter of the vertex, when the
// setting asks, a replacement by every configured character not typed there, and upper/lower-case
// variants. The case conversion keeps a pending edge that spells, in capitals, the whole word
// typed since the last segment start (vertex 0 or a separator) and offers it at every vertex once
// any of its letters was lower-case.
//
// Setting (CorrectionModelSetting): field 1 the penalty added to every correction, field 2 the
// characters (UTF-8, in their order), field 3 replacement on, field 4 case conversion on, field 5
// the case-conversion penalty. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_LATIN_CORRECTION_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_LATIN_CORRECTION_MODEL_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class LatinCorrectionModel : public CorrectionModelInterface {
 public:
  explicit LatinCorrectionModel(const proto::CorrectionModelSetting& setting);

  void CorrectInputVertex(const InputLattice& input_lattice,
                          const SeparatorManager& separator_manager, const VertexMap& vertex_map,
                          int input_vertex, CorrectionLattice* correction_lattice) override;
  // The input edges named by the edge's code; for the pending case edge (no index) the confident
  // edges from its last vertex back to its segment start. Always true.
  bool GetReversedOriginalInputPath(const InputLattice& input_lattice,
                                    const SeparatorManager& separator_manager,
                                    const CorrectionEdge& edge,
                                    std::vector<lib::lattice::EdgeStub>* path) const override;

  // Replacements of in-edge `confident_index` of `input_vertex` by the characters not typed
  // there, added to the last correction vertex.
  void ApplyReplacementCorrection(const InputLattice& input_lattice,
                                  const SeparatorManager& separator_manager,
                                  const VertexMap& vertex_map, int input_vertex,
                                  unsigned confident_index, CorrectionLattice* correction_lattice);
  // Case variants of in-edge `confident_index` of `input_vertex`, and the pending case edge.
  void ApplyCaseConversion(const InputLattice& input_lattice,
                           const SeparatorManager& separator_manager, const VertexMap& vertex_map,
                           int input_vertex, unsigned confident_index,
                           CorrectionLattice* correction_lattice);

  const CorrectionEdge* pending_case_edge() const { return pending_case_edge_.get(); }

 private:
  std::vector<std::string> characters_;
  std::set<std::string> seen_inputs_;
  float correction_penalty_;
  float case_conversion_penalty_;
  bool enable_replacement_correction_;
  bool enable_case_conversion_;
  std::unique_ptr<CorrectionEdge> pending_case_edge_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_LATIN_CORRECTION_MODEL_H_
