/*
 * Decodes Korean input typed letter by letter, breadth first, on top of BFSTokenDecoder. In ROMAJA
 * mode it also rewrites lead-consonant token edges so that a consonant followed directly by
 * another lead consonant carries the special vowel. SetTokenDictionary picks the input mode from
 * the dictionary manager's meta data. DecodeFrom first resets from the given vertex, which takes
 * back any vowel given at the vertex before it. It then, vertex by vertex, enumerates, adds new
 * tokens and decides the special vowel for the previous vertex. The rewrite of vertex - 1 depends
 * on the edges ending at vertex, so it is redone after each reset.
 */
#include "i18n/input/engine/hmm/internal/decoder/korean_sm_bfs_token_decoder.h"

#include <algorithm>
#include <cstddef>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/korean_token_data.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The mode compared against korean_input_mode_; the special vowel is added or deleted only in this
// mode.
constexpr int32_t kRomaja = proto::KoreanSMTokenDictionaryMetaData::ROMAJA;

// Makes the decoder creatable by this name through the TokenDecoderBase registerer, with the
// constructor's five arguments.
const auto kRegistration =
    util_registration::internal::RegisterStatically<TokenDecoderBaseRegisterer>(
        "KoreanSMBFSTokenDecoder",
        "i18n/input/engine/hmm/internal/decoder/korean_sm_bfs_token_decoder",
        util_registration::ClassRegisterer<
            TokenDecoderBase, const InputLattice&, const SeparatorManager&,
            LatticeBestPathToEndRecorder*, LatticeBestPathToEndRecorder*,
            const proto::TokenDecoderSetting&>::Create<KoreanSMBFSTokenDecoder>);

}  // namespace

KoreanSMBFSTokenDecoder::KoreanSMBFSTokenDecoder(const InputLattice& input_lattice,
                                                 const SeparatorManager& separator_manager,
                                                 LatticeBestPathToEndRecorder* best_path_recorder,
                                                 LatticeBestPathToEndRecorder* token_score_recorder,
                                                 const proto::TokenDecoderSetting& setting)
    : BFSTokenDecoder(input_lattice, separator_manager, best_path_recorder, token_score_recorder,
                      setting) {}

void KoreanSMBFSTokenDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  // The base class gets the dictionary first; the mode lookup below only reads it.
  BFSTokenDecoder::SetTokenDictionary(dictionary);
  // Only a TokenDictionaryManager carries meta data; any other dictionary keeps the current mode.
  const auto* manager = dynamic_cast<const TokenDictionaryManager*>(dictionary);
  if (manager == nullptr) return;
  for (const proto::TokenDictionaryMetaData* meta : manager->GetTokenDictionaryMetaDatas()) {
    // The first Korean state-machine dictionary decides; later ones are not looked at.
    if (meta->dictionary_type() == proto::TokenDictionaryMetaData::KOREAN_SM_TOKEN_DICTIONARY) {
      korean_input_mode_ = meta->korean_sm_meta_data().input_mode();
      return;
    }
  }
}

// Returns `vertex` unchanged; a negative vertex starts the loop at 0.
int KoreanSMBFSTokenDecoder::DecodeFrom(int vertex) {
  ResetFrom(vertex);
  const int count = static_cast<int>(input_lattice_.vertex_count());
  for (int i = std::max(vertex, 0); i < count; ++i) {
    Enumerate(i);
    AddNewTokens(i);
    // Runs after the tokens ending at i exist, since its test reads them; it may change edges
    // ending at i - 1.
    AddSpecialVowel(i);
  }
  return vertex;
}

void KoreanSMBFSTokenDecoder::ResetFrom(int vertex) {
  BFSTokenDecoder::ResetFrom(vertex);
  DeleteSpecialVowel(vertex);
}

// Whether any kept in-edge of `vertex` in the token lattice has an id that passes `test`; false
// when the vertex has no in-edge list.
bool KoreanSMBFSTokenDecoder::AnyVisibleEdgeAt(int vertex, bool (*test)(uint64_t)) const {
  const auto* edges = lattice_.in_edges(static_cast<int16_t>(vertex));
  if (edges == nullptr) return false;
  for (size_t i = 0; i < edges->size(); ++i) {
    if (test((*edges)[i].value.id)) return true;
  }
  return false;
}

// True only past vertex 1 in ROMAJA mode, when some edge ending at `vertex` is a lead consonant
// and no edge ending at vertex - 1 is Hangul.
bool KoreanSMBFSTokenDecoder::ShouldAddSpecialVowel(int vertex) const {
  return vertex > 1 && korean_input_mode_ == kRomaja &&
         !AnyVisibleEdgeAt(vertex - 1, KoreanTokenData::IsHangul) &&
         AnyVisibleEdgeAt(vertex, KoreanTokenData::IsLeadJamo);
}

void KoreanSMBFSTokenDecoder::AddSpecialVowel(int vertex) {
  if (!ShouldAddSpecialVowel(vertex)) return;
  auto* edges = lattice_.mutable_in_edges(static_cast<int16_t>(vertex - 1));
  if (edges == nullptr) return;
  for (size_t i = 0; i < edges->size(); ++i) {
    TokenEdge& edge = (*edges)[i];
    if (KoreanTokenData::IsLeadJamo(edge.value.id)) KoreanTokenData::AddSpecialVowel(&edge.value);
  }
}

// Uses the same vertex bound and mode as AddSpecialVowel, but checks no edges at `vertex` and
// applies the deletion to every in-edge of vertex - 1, whether or not it got the vowel.
void KoreanSMBFSTokenDecoder::DeleteSpecialVowel(int vertex) {
  if (vertex < 2 || korean_input_mode_ != kRomaja) return;
  auto* edges = lattice_.mutable_in_edges(static_cast<int16_t>(vertex - 1));
  if (edges == nullptr) return;
  for (size_t i = 0; i < edges->size(); ++i) KoreanTokenData::DeleteSpecialVowel(&(*edges)[i]);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
