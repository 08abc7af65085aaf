/*
 * Turns each unknown token edge ending at a vertex into a decoding state with fixed scores, and
 * reads that state's word back from the token lattice. DecodeVertexPreViterbi filters a vertex's
 * in-edges by unknown id, language, token selection and word boundary. It stores each kept edge's
 * in-edge index as a one-element path in the state path store, adds the state to the state
 * lattice, and feeds the same span and score to both best-path recorders. GetWord later follows
 * the stored indices back from the state's end vertex and asks the token builder for each token's
 * text.
 */
#include "i18n/input/engine/hmm/internal/decoder/unknown_state_decoder.h"

#include <algorithm>
#include <cstddef>

#include "absl/log/check.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {

UnknownStateDecoder::UnknownStateDecoder(const TokenLattice& token_lattice,
                                         const SeparatorManager& separator_manager,
                                         const TokenSelectionManager& token_selection_manager,
                                         const TokenBuilder* token_builder,
                                         LatticeBestPathFromStartRecorder* from_start_recorder,
                                         LatticeBestPathToEndRecorder* state_to_end_recorder,
                                         StatePathStore* state_paths, StateLattice* state_lattice,
                                         const proto::SubStateDecoderSetting& setting)
    : token_lattice_(token_lattice),
      separator_manager_(separator_manager),
      token_selection_manager_(token_selection_manager),
      token_builder_(token_builder),
      from_start_recorder_(from_start_recorder),
      state_to_end_recorder_(state_to_end_recorder),
      state_lattice_(state_lattice),
      state_paths_(state_paths),
      setting_(setting),
      // Field 8 of the sub-setting lists the token languages.
      token_languages_(setting.accepted_token_kind().begin(),
                       setting.accepted_token_kind().end()) {}

// Walks the stored path from the end vertex towards the start: each stored value is an in-edge
// index at the current vertex, and that edge's start vertex becomes the next vertex. Prepending
// each token's text restores left-to-right order; states made here store one index, so the word is
// one token's text.
bool UnknownStateDecoder::GetWord(const DecodingState* state, std::string* word) const {
  word->clear();
  if (token_builder_ == nullptr) return false;
  const size_t length = StatePathLength(state->path_info);
  const short* indices =
      state_paths_->GetObjects(state->end_vertex, StatePathOffset(state->path_info), length);
  // DecodeVertexPreViterbi saves the path before it adds the state, so a miss stops the process
  // instead of returning a partial word.
  CHECK(indices != nullptr) << "the token path of an unknown state is not stored";
  int vertex = state->end_vertex;
  for (size_t i = 0; i < length; ++i) {
    const TokenEdge* edge =
        token_lattice_.in_edge_at(static_cast<int16_t>(vertex), static_cast<uint32_t>(indices[i]));
    CHECK(edge != nullptr) << "the token path of an unknown state names in-edge " << indices[i]
                           << " of vertex " << vertex << ", which the token lattice does not hold";
    Token token;
    token_builder_->GetTokenFromTokenEdge(*edge, &token);
    word->insert(0, token.GetString(true));
    vertex = edge->start_vertex;
  }
  return true;
}

bool UnknownStateDecoder::GetWordFingerprint(const DecodingState* /*state*/,
                                             uint16_t* /*fingerprint*/) const {
  return false;
}

int UnknownStateDecoder::GetPrimaryDataSource(const DecodingState* /*state*/) const { return -1; }

proto::CandidateStatus_Type UnknownStateDecoder::GetCandidateType(
    const DecodingState* /*state*/) const {
  return proto::CandidateStatus::UNKNOWN_STATE_CANDIDATE;
}

// Scans downwards from the lower of vertex - 1 and the last separator position. Example: word
// separator at 1, token separator at 2, vertex 3: u starts at 2, which is no word boundary, then
// 1, which is, so the result is 1.
int UnknownStateDecoder::NearestWordBoundaryBefore(int vertex) const {
  for (int u = std::min(separator_manager_.size() - 1, vertex - 1); u >= 1; --u) {
    if (separator_manager_.IsWordBoundary(u)) return u;
  }
  return 0;
}

bool UnknownStateDecoder::AcceptsLanguage(int language) const {
  // An empty language set accepts every language; otherwise only the listed ones pass.
  return token_languages_.empty() || token_languages_.count(language) != 0;
}

void UnknownStateDecoder::DecodeVertexPreViterbi(int vertex) {
  if (vertex < 0 || vertex >= token_lattice_.vertex_count()) return;
  const int barrier = NearestWordBoundaryBefore(vertex);
  const TokenLattice::InEdges* edges = token_lattice_.in_edges(static_cast<int16_t>(vertex));
  if (edges == nullptr) return;
  for (size_t j = 0; j < edges->size(); ++j) {
    const TokenEdge& edge = (*edges)[j];
    if (!token_utils::IsUnknown(edge.value.id)) continue;
    if (!AcceptsLanguage(edge.value.language)) continue;
    if (!token_selection_manager_.IsTokenEdgeCompatible(edge)) continue;
    // Drops tokens that reach back across the word boundary; a token starting exactly on the
    // barrier is kept.
    if (edge.start_vertex < barrier) continue;
    // A bucket too full to address another path ends this vertex's unknown states.
    if (!CanSaveStatePath(*state_paths_, vertex, 1)) return;
    // GetWord passes this in-edge position to in_edge_at, so it must stay the index into this
    // vertex's in-edge list.
    const short index = static_cast<short>(j);
    const size_t offset = state_paths_->SaveObjects(vertex, &index, &index + 1);

    DecodingState state;
    state.id = 1;
    state.decoder = this;
    state.flags = kUnknownStateFlags;
    state.word_id = 1;
    state.word_aux = 0;
    // GetWord reads the offset and the length of 1 back out of path_info.
    state.path_info = MakeStatePathInfo(offset, 1);
    state.start_vertex = edge.start_vertex;
    state.end_vertex = static_cast<int16_t>(vertex);
    state.channel_score = kUnknownStateScore;
    state.word_score = kUnknownStateScore;
    state.ranking_score = kUnknownStateScore;
    state.extra_score = 0.0f;
    state.source = 0;
    state_lattice_->AddEdge(state);

    // The same span and score go to both recorders, so a lone unknown token from 0 to 1 gives a
    // best score from start of -80 at vertex 1.
    const ScoredEdge scored{edge.start_vertex, static_cast<int16_t>(vertex), kUnknownStateScore};
    from_start_recorder_->AddEdge(scored);
    state_to_end_recorder_->AddEdge(scored);
  }
}

void UnknownStateDecoder::DecodeFromPostViterbi(int /*vertex*/, int* first_changed_vertex) {
  if (first_changed_vertex != nullptr) *first_changed_vertex = 32767;
}

void UnknownStateDecoder::ResetFrom(int /*vertex*/) {}

void UnknownStateDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  token_dictionary_ = dictionary;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
