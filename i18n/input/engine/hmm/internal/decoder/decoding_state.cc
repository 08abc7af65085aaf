/*
 * Forwards a DecodingState's word, fingerprint and candidate type to the decoder that produced it,
 * answering false when the state has none. The score comparator reads the candidate type to put
 * confident-path states first.
 */
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"

#include "absl/strings/str_format.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Values of proto::CandidateStatus_Type.
constexpr auto kAutoCompletion = static_cast<proto::CandidateStatus_Type>(4);
constexpr auto kConfidentTokenPath = static_cast<proto::CandidateStatus_Type>(7);

// A state without a decoder never has any candidate type, so it is neither an auto-completion nor
// a confident path.
bool HasCandidateType(const DecodingState& state, proto::CandidateStatus_Type type) {
  return state.decoder != nullptr && state.decoder->GetCandidateType(&state) == type;
}

}  // namespace

bool DecodingState::GetWord(std::string* word) const {
  return decoder != nullptr && decoder->GetWord(this, word);
}

bool DecodingState::GetWordFingerprint(uint16_t* fingerprint) const {
  return decoder != nullptr && decoder->GetWordFingerprint(this, fingerprint);
}

bool DecodingState::IsAutoCompletion() const {
  return HasCandidateType(*this, kAutoCompletion);
}

std::string DecodingState::DebugString() const {
  return absl::StrFormat(
      "(%p) sid:%d nid:%6d range:[%3d-%-3d] s:%8.4f gs:%8.4f ws:%8.4f ns: %8.4f",
      static_cast<const void*>(this), id, word_id, start_vertex, end_vertex,
      channel_score + word_score, channel_score, word_score, ranking_score);
}

// Confident-path states come first whatever their score. Equal flags and equal ranking scores give
// false in both directions, so such states count as equivalent.
bool DecodingStateScoreComparator::operator()(const DecodingState& a,
                                              const DecodingState& b) const {
  const bool a_confident = HasCandidateType(a, kConfidentTokenPath);
  const bool b_confident = HasCandidateType(b, kConfidentTokenPath);
  // Reached only when the two flags differ, so a comes first exactly when it is the confident one.
  if (a_confident != b_confident) return a_confident;
  return a.ranking_score > b.ranking_score;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
