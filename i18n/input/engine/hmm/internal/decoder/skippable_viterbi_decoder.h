// SkippableViterbiDecoder: a Viterbi decoder over word states that lets the language model look
// past skippable words (states whose `word_id` is kSkippableWordId). A skippable state is never
// scored on its own: every ordinary state is offered to the search joined with each chain of
// skippable states that ends where it starts, as one JointDecodingState spanning the chain. The
// joint state carries the ordinary state's language-model identity and the summed scores of all
// its parts; reading best paths back unfolds it into its parts.
//
//   SkippableViterbiDecoder decoder;
//   decoder.Initialize(options, &delegate);
//   decoder.AddState(0, 1, &filler);     // skippable: held back
//   decoder.AddState(1, 2, &word);       // offered as one joint state over (0, 2)
//   decoder.FinishAddState(2);
//   decoder.GetBestPaths(2, &paths, 5);  // [filler, word]
//
// A chain of skippable states is offered only when it begins at vertex 0 or right after an
// ordinary state. States are added in increasing end-vertex order (the search's own rule); a
// skippable state joins only ordinary states added after it. States are borrowed; joint states
// are owned and live until ResetFrom drops their end vertex. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SKIPPABLE_VITERBI_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SKIPPABLE_VITERBI_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The language-model word id of a skippable word.
inline constexpr uint32_t kSkippableWordId = 4;
// DecodingState::flags bit of a joint state.
inline constexpr uint16_t kJointState = 0x0040;

// A chain of skippable states and the ordinary state after them, seen by the search as one state.
// Its fields are those of the last (ordinary) part, except: `flags` also has kJointState,
// `start_vertex` is the first part's, and `word_score` sums channel + word score over all parts.
struct JointDecodingState : public DecodingState {
  // `parts` in vertex order, the ordinary state last; not empty. The parts are borrowed.
  explicit JointDecodingState(std::vector<const DecodingState*> parts);

  std::vector<const DecodingState*> states;
};

class SkippableViterbiDecoder : public lib::viterbi::ViterbiDecoder<DecodingState> {
 public:
  using Path = lib::viterbi::Path<DecodingState>;

  SkippableViterbiDecoder() = default;
  ~SkippableViterbiDecoder() override;

  // Forgets every path, joint state, skippable state and ordinary-state mark from `vertex` on.
  void ResetFrom(int vertex) override;
  // Holds a skippable state back (the first per start vertex wins) or offers an ordinary state,
  // alone and joined with the held skippable chains ending at `start`.
  void AddState(int start, int end, const DecodingState* state) override;
  // The best paths ending at `vertex` with their joint states unfolded, first part first; each
  // path keeps its score, its other fields their defaults.
  void GetBestPaths(int vertex, std::vector<Path>* paths) const override;
  // The same, at most `n` paths.
  void GetBestPaths(int vertex, std::vector<Path>* paths, size_t n) const;

 private:
  // Offers `parts` (the skippable chain before the ordinary state) for (start, end), then the
  // longer chains made with the skippable states ending at `start`.
  void Join(int start, int end, std::vector<const DecodingState*>* parts);
  // Hands `parts` to the search as one state spanning (start, end).
  void Offer(int start, int end, const std::vector<const DecodingState*>& parts);
  bool HasOrdinaryStateEndingAt(int vertex) const;

  // Every joint state made, by its end vertex.
  std::vector<std::unique_ptr<std::vector<std::unique_ptr<JointDecodingState>>>> joint_states_;
  // The skippable states by end vertex, then start vertex.
  std::vector<std::unique_ptr<std::map<int, const DecodingState*>>> skippable_states_;
  std::vector<bool> has_ordinary_state_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SKIPPABLE_VITERBI_DECODER_H_
