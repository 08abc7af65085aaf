// KoreanCorrectionModel: the correction model for jamo keys typed one by one (registered as
// "KoreanCorrectionModel"). At each input vertex it copies every typed key that is one of the
// configured characters, and for the confident key offers a character missing after it, the key
// typed by mistake (dropping it, or the key before it), and a replacement by any configured
// character not typed there.
//
// Setting (CorrectionModelSetting): field 1 the penalty added to every correction, field 2 the
// characters (UTF-8), sorted here by byte value. Keeps no state between vertices. Not
// thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_KOREAN_CORRECTION_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_KOREAN_CORRECTION_MODEL_H_

#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class KoreanCorrectionModel : public CorrectionModelInterface {
 public:
  explicit KoreanCorrectionModel(const proto::CorrectionModelSetting& setting);

  void CorrectInputVertex(const InputLattice& input_lattice,
                          const SeparatorManager& separator_manager, const VertexMap& vertex_map,
                          int input_vertex, CorrectionLattice* correction_lattice) override;
  // The input edges named by the edge's code; false when its last index is invalid.
  bool GetReversedOriginalInputPath(const InputLattice& input_lattice,
                                    const SeparatorManager& separator_manager,
                                    const CorrectionEdge& edge,
                                    std::vector<lib::lattice::EdgeStub>* path) const override;

  const std::vector<std::string>& characters() const { return characters_; }

 private:
  std::vector<std::string> characters_;  // sorted byte-wise
  float correction_penalty_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_KOREAN_CORRECTION_MODEL_H_
