// CorrectionModelInterface: a correction model of the auto-corrector (auto_corrector.h). For one
// input vertex at a time it appends one vertex to the correction lattice and fills it with
// correction edges, each proposing that the last one or two typed characters should have been
// something else; it tells which input edges a correction edge stands for; and it may filter and
// rank the corrected tokens the corrector found.
//
// Models are created by registered name with a CorrectionModelSetting:
//
//   if (CorrectionModelRegisterer::Contains(name)) {
//     std::unique_ptr<CorrectionModelInterface> model(
//         CorrectionModelRegisterer::CreateByNameOrDie(name, setting));
//   }
//
// Registered: "KoreanCorrectionModel", "LatinCorrectionModel" and "PinyinCorrectionModel".
// CreateByNameOrDie stops the process for any other name, so callers holding a name from a
// setting test it with Contains first. Not thread-safe; a model belongs to one corrector.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_MODEL_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_MODEL_INTERFACE_H_

#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"
#include "util/registration/registerer.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class LanguageModelReaderBase;
class TokenDictionaryInterface;

class CorrectionModelInterface {
 public:
  virtual ~CorrectionModelInterface() = default;

  // Appends exactly one new correction vertex to `correction_lattice`, holding the correction
  // edges that end at input vertex `input_vertex`.
  virtual void CorrectInputVertex(const InputLattice& input_lattice,
                                  const SeparatorManager& separator_manager,
                                  const VertexMap& vertex_map, int input_vertex,
                                  CorrectionLattice* correction_lattice) = 0;
  // Fills `path` with the input edges `edge` stands for, last first, as (end vertex, in-edge
  // index) stubs; false when it stands for none.
  virtual bool GetReversedOriginalInputPath(const InputLattice& input_lattice,
                                            const SeparatorManager& separator_manager,
                                            const CorrectionEdge& edge,
                                            std::vector<lib::lattice::EdgeStub>* path) const = 0;
  // True drops a corrected token. This version drops one that is not a source token (bit 23) or
  // needs no correction (`edit_distance` 0).
  virtual bool ShouldPrune(int edit_distance, int start_input_vertex, float score,
                           const TokenValue& value, const TokenDictionaryInterface* dictionary);
  // Orders (and may shrink) the corrected tokens of one vertex. This version sorts them stably by
  // start vertex, then by descending score.
  virtual void Rank(std::vector<TokenEdge>* edges, const TokenDictionaryInterface* dictionary);
  // The language model a model may rank with (not owned, may be null); ignored by this version.
  virtual void SetLanguageModel(LanguageModelReaderBase* model);
};

// The registry of correction models, created with the CorrectionModelSetting of the corrector
// setting (copied by the model as it needs).
using CorrectionModelRegisterer =
    util_registration::FactoryRegisterer<CorrectionModelInterface*,
                                         const proto::CorrectionModelSetting&>;

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_MODEL_INTERFACE_H_
