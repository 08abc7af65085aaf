// PinyinCorrectionModel: the correction model for pinyin input (registered as
// "PinyinCorrectionModel"). At each input vertex it copies the confident typed text and offers two
// letters swapped, the letter before dropped, a configured letter missing (after or before the
// text) and fuzzy spellings from the setting's mapping table. It also judges the corrected tokens:
// the uncorrected tokens of the current segment feed a token-level Viterbi search with the n-gram
// language model (token_viterbi_decoder_delegate.h), and only corrected tokens that end one of its
// best paths are kept.
//
// A segment begins at vertex 0 and at a vertex without a confident input edge; segment boundaries
// are also the vertices that an uncorrected token reaches from a boundary. The search works in
// segment-relative vertices and restarts with each segment.
//
// Setting (CorrectionModelSetting, copied whole): field 1 the penalty, field 2 the letters that
// may be missing (bytes), field 6 the fuzzy mapping, field 8 the bonus of a corrected token from
// boundary to boundary, field 9 the search's beam width, field 10 its n-best size (0: no search,
// and no corrected token survives). Without a language model no corrected token survives either.
// Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_PINYIN_CORRECTION_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_PINYIN_CORRECTION_MODEL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"
#include "i18n/input/engine/hmm/internal/corrector/token_state.h"
#include "i18n/input/engine/hmm/internal/corrector/token_viterbi_decoder_delegate.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class PinyinCorrectionModel : public CorrectionModelInterface {
 public:
  explicit PinyinCorrectionModel(const proto::CorrectionModelSetting& setting);
  ~PinyinCorrectionModel() override;

  void CorrectInputVertex(const InputLattice& input_lattice,
                          const SeparatorManager& separator_manager, const VertexMap& vertex_map,
                          int input_vertex, CorrectionLattice* correction_lattice) override;
  // The input edges named by the edge's code. Always true.
  bool GetReversedOriginalInputPath(const InputLattice& input_lattice,
                                    const SeparatorManager& separator_manager,
                                    const CorrectionEdge& edge,
                                    std::vector<lib::lattice::EdgeStub>* path) const override;
  // Keeps (false) a token of edit distance 1; drops the rest. An uncorrected token (distance 0)
  // is dropped too, after feeding the search of the current segment.
  bool ShouldPrune(int edit_distance, int start_input_vertex, float score,
                   const TokenValue& value, const TokenDictionaryInterface* dictionary) override;
  // Keeps the tokens that end a best path of the search, sorted by start vertex and then by
  // descending score; none without a language model.
  void Rank(std::vector<TokenEdge>* edges, const TokenDictionaryInterface* dictionary) override;
  void SetLanguageModel(LanguageModelReaderBase* model) override;

  // The single token string of `value` decoded by `dictionary`; "" when it decodes to anything
  // else.
  static std::string GetTokenStringFromTokenValue(const TokenValue& value,
                                                  const TokenDictionaryInterface* dictionary);
  // The current input vertex: the last index of the boundary list.
  int GetEndVertexIndex() const { return static_cast<int>(segment_boundaries_.size()) - 1; }

  const std::vector<bool>& segment_boundaries() const { return segment_boundaries_; }
  const std::vector<int16_t>& segment_starts() const { return segment_starts_; }

 private:
  // The edges of one input vertex, all added to the last correction vertex.
  void CorrectMisorderTypo(const InputLattice& input_lattice,
                           const SeparatorManager& separator_manager, const VertexMap& vertex_map,
                           int v, unsigned i1, unsigned i2, CorrectionLattice* correction_lattice);
  void CorrectRedundancyTypo(const InputLattice& input_lattice,
                             const SeparatorManager& separator_manager,
                             const VertexMap& vertex_map, int v, unsigned i1, unsigned i2,
                             CorrectionLattice* correction_lattice);
  void CorrectMissingTypo(const InputLattice& input_lattice, const VertexMap& vertex_map, int v,
                          unsigned i1, CorrectionLattice* correction_lattice);
  void CorrectReplacingTypo(const InputLattice& input_lattice, const VertexMap& vertex_map, int v,
                            unsigned i1, CorrectionLattice* correction_lattice);
  // Appends a Chinese, any-category edge to the last correction vertex.
  void AddCorrectedInputEdge(const VertexMap& vertex_map, int edit_distance, float score,
                             const std::string& text, int start_input_vertex, int v, unsigned i1,
                             unsigned i2, CorrectionType type,
                             CorrectionLattice* correction_lattice) const;
  // Adds a state to the search in segment-relative vertices and keeps it alive at the current
  // vertex.
  void AddTokenState(uint32_t word_id, float score, int start, int end);
  int CurrentSegmentStart() const { return segment_starts_.empty() ? 0 : segment_starts_.back(); }

  std::vector<bool> segment_boundaries_;
  proto::CorrectionModelSetting setting_;
  // Declared before the decoder, which calls it, so that it is destroyed after it.
  std::unique_ptr<TokenViterbiDecoderDelegate> viterbi_delegate_;
  std::unique_ptr<lib::viterbi::ViterbiDecoder<TokenState>> viterbi_decoder_;
  std::vector<std::vector<std::unique_ptr<TokenState>>> token_states_;
  std::vector<int16_t> segment_starts_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_PINYIN_CORRECTION_MODEL_H_
