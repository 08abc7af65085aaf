/*
 * Runs TokenDecoder's depth-first decoding and registers it by name. SetTokenDictionary must come
 * first: it builds the arbiter and the matcher, and DecodeFrom decodes nothing without them. For
 * each input vertex, DecodeFrom asks the matcher to enumerate the input paths ending there. The
 * delegate turns each matched path's dictionary tokens into token edges, expands them and gathers
 * them in pending_ until OnEnumerateEnd sends them through the filters. Edges over source-token
 * input skip that wait and go straight to the lattice. After each vertex's ordinary tokens come
 * its corrected ones.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_decoder.h"

#include <algorithm>

#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Makes "TokenDecoder" creatable through TokenDecoderBaseRegisterer with the base constructor's
// arguments.
const auto kRegistration =
    util_registration::internal::RegisterStatically<TokenDecoderBaseRegisterer>(
        "TokenDecoder", "i18n/input/engine/hmm/internal/decoder/token_decoder",
        util_registration::ClassRegisterer<
            TokenDecoderBase, const InputLattice&, const SeparatorManager&,
            LatticeBestPathToEndRecorder*, LatticeBestPathToEndRecorder*,
            const proto::TokenDecoderSetting&>::Create<TokenDecoder>);

}  // namespace

// The delegate keeps a pointer back to this decoder; the matcher stays null until
// SetTokenDictionary.
TokenDecoder::TokenDecoder(const InputLattice& input_lattice,
                           const SeparatorManager& separator_manager,
                           LatticeBestPathToEndRecorder* best_path_recorder,
                           LatticeBestPathToEndRecorder* token_score_recorder,
                           const proto::TokenDecoderSetting& setting)
    : TokenDecoderBase(input_lattice, separator_manager, best_path_recorder, token_score_recorder,
                       setting),
      delegate_(std::make_unique<InputLatticeMatcherDelegate>(this)) {}

TokenDecoder::~TokenDecoder() = default;

// The arbiter is built once and then only given the new dictionary; it must exist before the
// matcher, which is rebuilt each time around the arbiter. A null dictionary still builds a
// matcher.
void TokenDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  if (arbiter_ != nullptr) {
    arbiter_->SetTokenDictionary(dictionary);
  } else {
    arbiter_ = std::make_unique<TokenArbiter>(dictionary, separator_manager_);
  }
  matcher_ = std::make_unique<Matcher>(&input_lattice_, delegate_.get(), arbiter_.get());
  token_dictionary_ = dictionary;
}

void TokenDecoder::SetTokenSelectionManager(const TokenSelectionManager* manager) {
  delegate_->set_token_selection_manager(manager);
}

// A negative `vertex` is reset and decoded from 0, but the value returned is the one passed in.
// Enumerating before FillCorrectionTokens lets the corrector see vertex c's ordinary tokens.
int TokenDecoder::DecodeFrom(int vertex) {
  ResetFrom(vertex);
  if (matcher_ == nullptr) return vertex;
  const int count = static_cast<int>(input_lattice_.vertex_count());
  for (int c = std::max(vertex, 0); c < count; ++c) {
    matcher_->Enumerate(c);
    FillCorrectionTokens(c);
  }
  return vertex;
}

bool TokenDecoder::InputLatticeMatcherDelegate::OnPathMatched(
    TokenDictionaryIterator* const& iterator, const std::vector<lib::lattice::EdgeStub>& path) {
  // Answering true keeps the matcher going; the path runs last edge first, so its back is the
  // earliest input edge.
  if (iterator == nullptr || iterator->Done() || path.empty()) return true;
  const InputLattice& input = decoder_->input_lattice_;
  const InputEdge& earliest = *input.in_edge_at(static_cast<int16_t>(path.back().vertex),
                                                static_cast<uint32_t>(path.back().index));
  const int start = earliest.start_vertex;
  const int end = path.front().vertex;
  const int64_t token_vertex_count = decoder_->lattice_.vertex_count();
  // A token must start inside the token lattice so far.
  if (start < 0 || start > decoder_->LastTokenVertex() || start > token_vertex_count) return true;
  // A token may only start where an earlier token ends, or at 0.
  if (!decoder_->IsTokenStartReachable(start)) return true;

  bool confident = true;
  bool has_source_token_input = false;
  float score_sum = 0.0f;
  float secondary_score_sum = 0.0f;
  std::vector<short> indices;
  indices.reserve(path.size());
  for (const lib::lattice::EdgeStub& stub : path) {
    const InputEdge& edge = *input.in_edge_at(static_cast<int16_t>(stub.vertex),
                                              static_cast<uint32_t>(stub.index));
    confident = confident && edge.confident;
    has_source_token_input = has_source_token_input || edge.input_type == SOURCE_TOKEN_INPUT;
    score_sum += edge.score;
    secondary_score_sum += edge.secondary_score;
    indices.push_back(static_cast<short>(stub.index));
  }
  uint32_t offset = 0;
  // One stored path serves every token of this path; a path the store refuses adds no tokens.
  if (!decoder_->SaveInputPath(end, indices, &offset)) return true;
  // When the earliest input is a source token of language 0, every token id of this path gets bit
  // 26 set.
  const bool joinable = !(earliest.input_type == SOURCE_TOKEN_INPUT && earliest.language == 0);

  for (; !iterator->Done(); iterator->Next()) {
    TokenValue value;
    if (!iterator->GetTokenValue(&value)) continue;
    if (!joinable) value.id |= uint64_t{1} << 26;
    // The value also stands as its own original; the score is the path's input scores plus the
    // dictionary's score, and the secondary sum goes in as the ranking score.
    const TokenEdge edge(value, value, confident, score_sum + iterator->GetScore(),
                         secondary_score_sum, offset, static_cast<uint32_t>(path.size()),
                         static_cast<int16_t>(start), static_cast<int16_t>(end));
    if (token_selection_manager_ != nullptr &&
        !token_selection_manager_->IsTokenEdgeCompatible(edge)) {
      continue;
    }
    // An expansion may yield no edges, and then the token adds nothing.
    decoder_->ExpandTokenEdgeToVector(edge, &expanded_);
    // Tokens over source-token input skip the filters; the rest wait so the filters judge a
    // vertex's tokens together.
    if (has_source_token_input) {
      for (const TokenEdge& e : expanded_) decoder_->AddTokenEdgeToLattice(e);
    } else {
      pending_.insert(pending_.end(), expanded_.begin(), expanded_.end());
    }
  }
  return true;
}

// Filters and adds the vertex's gathered edges, then empties pending_ for the next vertex.
void TokenDecoder::InputLatticeMatcherDelegate::OnEnumerateEnd() {
  decoder_->FilterAndAddTokenEdges(pending_);
  pending_.clear();
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
