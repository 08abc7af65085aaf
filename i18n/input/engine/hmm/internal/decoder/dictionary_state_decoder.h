// DictionaryStateDecoder: the sub state decoder that looks token paths up as words. At each vertex
// it walks the token lattice backwards from the vertex (a LatticePathMatcher steered by a
// StateArbiter), and for every path whose token strings spell entries of the generation model's
// word dictionaries adds one word state per entry to the state lattice, its token path to the
// path store, and its score to the best-path recorders.
//
// T13nDictionaryStateDecoder is the same decoder over transliteration dictionaries: the words it
// reports have every schwa-deletion mark "%" removed.
//
//   DictionaryStateDecoder decoder(token_lattice, model, separators, token_selections,
//                                  &from_start, &state_to_end, &token_to_end, max_expanded,
//                                  max_top_states, initial_penalty, score_offset, margin,
//                                  word_start_requires_separator, &paths, &states);
//   decoder.DecodeVertexPreViterbi(vertex);
//
// A word starts at vertex 0 or where an earlier word ended (in the state lattice), and with
// `word_start_requires_separator` only at a word boundary (separator level 2). A path of more
// than 255 tokens, or one that its end vertex's path bucket can no longer address, adds no
// state. Borrows everything it is given; owns its arbiter, matcher and matcher delegate. Not
// thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DICTIONARY_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DICTIONARY_STATE_DECODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/lattice_path_matcher.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_arbiter.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DictionaryStateDecoder : public StateDecoderBase {
 public:
  using TokenPathMatcher = LatticePathMatcher<TokenLattice, GenerationModelInterface::TokenIterator*>;

  // Reports matched paths back to its decoder, caching the running sums of the last path so that
  // a path sharing its first edges (from the word end) with the previous one sums only the rest.
  class TokenLatticeMatcherDelegate : public TokenPathMatcher::Delegate {
   public:
    explicit TokenLatticeMatcherDelegate(DictionaryStateDecoder* decoder) : decoder_(decoder) {}

    void OnEnumerateStart() override;
    bool OnPathMatched(GenerationModelInterface::TokenIterator* const& iterator,
                       const std::vector<lib::lattice::EdgeStub>& path) override;

    // Element k describes edge k of the last path, counted from the word end.
    struct CachedPathInfo {
      std::vector<lib::lattice::EdgeStub> stubs;
      std::vector<float> scores;         // sum of the scores of edges 0..k
      std::vector<bool> has_initial;     // some edge 0..k has an initial token
      std::vector<bool> has_corrected;   // some edge 0..k was made by correction
      std::vector<int16_t> indices;      // in-edge index of edge k
    };
    const CachedPathInfo& cache() const { return cache_; }

   private:
    void CachePath(const std::vector<lib::lattice::EdgeStub>& path);
    void AppendToCache(const lib::lattice::EdgeStub& stub, const TokenEdge& edge);

    CachedPathInfo cache_;
    DictionaryStateDecoder* decoder_;
  };

  // `max_expanded_tokens` and `score_margin` go to the arbiter; `max_top_states` and the
  // token-level recorder are accepted for the constructor's shape and not kept.
  DictionaryStateDecoder(const TokenLattice& token_lattice,
                         const GenerationModelInterface* generation_model,
                         const SeparatorManager& separator_manager,
                         const TokenSelectionManager& token_selection_manager,
                         LatticeBestPathFromStartRecorder* from_start_recorder,
                         LatticeBestPathToEndRecorder* state_to_end_recorder,
                         LatticeBestPathToEndRecorder* token_to_end_recorder,
                         uint32_t max_expanded_tokens, uint32_t max_top_states,
                         float initial_token_penalty, float state_score_offset, float score_margin,
                         bool word_start_requires_separator, StatePathStore* state_paths,
                         StateLattice* state_lattice);
  ~DictionaryStateDecoder() override;

  // The model's word of the state's entry.
  bool GetWord(const DecodingState* state, std::string* word) const override;
  bool GetWordFingerprint(const DecodingState* state, uint16_t* fingerprint) const override;
  int GetPrimaryDataSource(const DecodingState* state) const override;
  // STATE.
  proto::CandidateStatus_Type GetCandidateType(const DecodingState* state) const override;
  void DecodeVertexPreViterbi(int vertex) override;
  // Adds nothing: writes 32767 to `*first_changed_vertex` when it is not null.
  void DecodeFromPostViterbi(int vertex, int* first_changed_vertex) override;
  void ResetFrom(int vertex) override;
  // Replaces the arbiter and the matcher by new ones over `model`.
  void SetGenerationModel(const GenerationModelInterface* model) override;
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;

 protected:
  const GenerationModelInterface* generation_model() const { return generation_model_; }

 private:
  // Adds the states of the entries `iterator` offers for the cached path.
  void AddStatesOfPath(GenerationModelInterface::TokenIterator* iterator,
                       const TokenLatticeMatcherDelegate::CachedPathInfo& cache);
  bool IsWordStart(int vertex) const;
  void MakeArbiterAndMatcher();

  const TokenLattice& token_lattice_;
  const GenerationModelInterface* generation_model_;
  const SeparatorManager& separator_manager_;
  const TokenSelectionManager& token_selection_manager_;
  LatticeBestPathFromStartRecorder* from_start_recorder_;
  LatticeBestPathToEndRecorder* state_to_end_recorder_;
  StateLattice* state_lattice_;
  StatePathStore* state_paths_;
  uint32_t max_expanded_tokens_;
  float initial_token_penalty_;
  float state_score_offset_;
  float score_margin_;
  bool word_start_requires_separator_;
  const TokenDictionaryInterface* token_dictionary_ = nullptr;
  std::unique_ptr<StateArbiter> arbiter_;
  std::unique_ptr<TokenLatticeMatcherDelegate> delegate_;
  std::unique_ptr<TokenPathMatcher> matcher_;
};

class T13nDictionaryStateDecoder : public DictionaryStateDecoder {
 public:
  using DictionaryStateDecoder::DictionaryStateDecoder;

  // The model's word with every "%" removed (only when the lookup succeeded).
  bool GetWord(const DecodingState* state, std::string* word) const override;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DICTIONARY_STATE_DECODER_H_
