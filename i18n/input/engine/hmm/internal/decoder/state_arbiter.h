// StateArbiter: decides, for the dictionary state decoder's depth-first walk over the token
// lattice, which token paths may be looked up as words, and feeds each accepted token into the
// generation model's exact-match token iterator so that a match is known as soon as the tokens
// spell an entry.
//
//   StateArbiter arbiter(model, separators, token_selections, max_expanded_tokens, margin);
//   LatticePathMatcher<TokenLattice, GenerationModelInterface::TokenIterator*> matcher(
//       &token_lattice, &delegate, &arbiter);
//   matcher.Enumerate(vertex);   // the matcher calls Reset, Push, Match and Pop
//
// The walk runs from the word end towards its start. A token is refused when it starts before a
// word boundary (separator level 2) already offered, when it is one expanded, non-confident token
// too many, when its running score falls more than the margin below the best recorded prefix
// score at its start vertex, when it would join a non-joinable token, when the token selections
// refuse it, or when the dictionary walk cannot take it.
//
// Owns its token iterator (released with Destroy()); borrows the model, the separator manager
// and the token selection manager, which must outlive it. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_ARBITER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_ARBITER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/lattice_path_matcher.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class StateArbiter
    : public LatticeTraverseArbiter<TokenEdge, GenerationModelInterface::TokenIterator*> {
 public:
  // The best prefix score a vertex starts with.
  static constexpr float kMinScore = -10000.0f;

  // `max_expanded_tokens`: most expanded, non-confident tokens one word may hold. `score_margin`:
  // pruning margin; 0 switches score pruning off. The token iterator is taken from `model` now.
  StateArbiter(const GenerationModelInterface* model, const SeparatorManager* separator_manager,
               const TokenSelectionManager* token_selection_manager, int max_expanded_tokens,
               float score_margin);
  StateArbiter(const StateArbiter&) = delete;
  StateArbiter& operator=(const StateArbiter&) = delete;

  // When the tokens pushed so far spell at least one entry, hands out the iterator over those
  // entries (still owned by the arbiter) and answers true.
  bool Match(GenerationModelInterface::TokenIterator** out) override;
  // Accepts `edge` as the next, earlier token of the word, or refuses it (recording nothing but
  // a word boundary at its start vertex).
  bool Push(const TokenEdge& edge) override;
  // Forgets the last accepted token, recording the best prefix scores of a matched path.
  void Pop() override;
  // Starts a new enumeration.
  void Reset() override;

 private:
  static bool IsExpanded(const TokenEdge& edge) { return edge.value.id != edge.original_value.id; }
  static bool IsJoinable(const TokenEdge& edge) { return ((edge.value.id >> 26) & 1) == 0; }
  static int32_t CategoryOf(const TokenEdge& edge) {
    return static_cast<int32_t>((edge.value.id >> 29) & 7);
  }

  std::unique_ptr<GenerationModelInterface::TokenIterator, DestroyDeleter> token_iterator_;
  const SeparatorManager* separator_manager_;
  const TokenSelectionManager* token_selection_manager_;
  int32_t max_expanded_tokens_;
  int32_t expanded_token_count_ = 0;
  int32_t separator_barrier_ = 0;
  float score_margin_;
  std::vector<bool> expanded_flags_;
  std::vector<float> path_scores_;
  std::vector<int16_t> path_start_vertices_;
  int32_t matched_depth_ = 0;
  std::vector<float> best_prefix_scores_;  // by vertex
  bool can_extend_ = true;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_ARBITER_H_
