// DecodingState: one word hypothesis over a range of the token lattice (which word, which sub
// state decoder produced it, and its scores), and DecodingStateScoreComparator, the order by
// which a vertex of the state lattice keeps and marks its best states.
//
// The state lattice and the Viterbi search hold pointers to states that their producing decoders
// own. A state answers its word and candidate type through its producing decoder.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DECODING_STATE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DECODING_STATE_H_

#include <cstdint>
#include <string>

namespace i18n_input {
namespace engine {
namespace hmm {

class StateDecoderBase;

// Bits of DecodingState::flags.
enum DecodingStateFlag : uint16_t {
  kSingleDataSourceState = 0x0001,    // the word comes from a single data source
  kUserScoredState = 0x0002,          // the word has a user-dictionary score
  kViterbiState = 0x0004,             // may take part in the engine's Viterbi search
  kCompleteWordState = 0x0008,        // a complete word, not an auto-completion
  kInVocabularyState = 0x0010,
  kCorrectedState = 0x0020,           // the token path holds a corrected token
  kEmojiState = 0x0080,
  kEmojiAnnotationState = 0x0100,
  kConfirmedTokenPathState = 0x0200,  // the token path holds no unconfirmed token edge
  kInitialTokenState = 0x0400,        // the token path holds an initial token
};

// A plain copyable value.
struct DecodingState {
  // The word, forwarded to the producing decoder; false without one.
  bool GetWord(std::string* word) const;
  bool GetWordFingerprint(uint16_t* fingerprint) const;
  // Whether the producing decoder answers AUTO_COMPLETION for the state.
  bool IsAutoCompletion() const;
  // "(%p) sid:%d nid:%6d range:[%3d-%-3d] s:%8.4f gs:%8.4f ws:%8.4f ns: %8.4f": the address, id,
  // word id, range, channel + word score, channel score, word score and ranking score.
  std::string DebugString() const;

  uint64_t id = 0;  // the hypothesis inside its producing decoder
  const StateDecoderBase* decoder = nullptr;
  uint16_t flags = 0;  // DecodingStateFlag bits
  uint32_t word_id = 0;   // in the language model's vocabulary
  uint32_t word_aux = 0;  // second word of the producing dictionary's id pair
  // Bits 24-31: the number of tokens the state spans; bits 0-23: the producing decoder's index
  // of the token path.
  uint32_t path_info = 0;
  int16_t start_vertex = 0;
  int16_t end_vertex = 0;
  float channel_score = 0.0f;  // of the input under this word
  float word_score = 0.0f;     // the word's own score
  float ranking_score = 0.0f;  // the rank before the language model is applied
  float extra_score = 0.0f;    // added to every HMM score of the state
  int32_t source = 0;          // data source the candidate made from the state inherits
};

// State a ranks before state b when exactly one of them has candidate type CONFIDENT_TOKEN_PATH
// and it is a, or else when a's ranking score is higher. No further tie-break.
struct DecodingStateScoreComparator {
  bool operator()(const DecodingState& a, const DecodingState& b) const;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_DECODING_STATE_H_
