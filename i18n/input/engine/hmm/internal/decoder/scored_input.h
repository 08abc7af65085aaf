// ScoredInput: one alternative of an appended input position: its text and two scores. The input
// decoder turns each into an input edge (the first score is the edge's score, the second its
// secondary score).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCORED_INPUT_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCORED_INPUT_H_

#include <string>
#include <utility>

namespace i18n_input {
namespace engine {
namespace hmm {

struct ScoredInput {
  ScoredInput() = default;
  // Both scores take `score`.
  ScoredInput(std::string text, float score)
      : text(std::move(text)), score(score), secondary_score(score) {}
  ScoredInput(std::string text, float score, float secondary_score)
      : text(std::move(text)), score(score), secondary_score(secondary_score) {}

  std::string text;
  float score = 0.0f;
  float secondary_score = 0.0f;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCORED_INPUT_H_
