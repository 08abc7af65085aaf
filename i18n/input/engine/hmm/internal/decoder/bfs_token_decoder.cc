/*
 * Feeds the in-edges of each input-lattice vertex to the token dictionary's breadth-first iterator
 * and turns the entries it completes into token edges. DecodeFrom first resets the decoder and
 * iterator from the vertex. It then runs Enumerate, AddNewTokens and FillCorrectionTokens for each
 * vertex in order, so a vertex's entries are read only after its in-edges were added.
 * SetTokenDictionary must be called first: without an iterator no edge is added and AddNewTokens
 * falls back to the unknown or filtered path. The decoder registers itself as the iterator's
 * pruner but never prunes.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_token_decoder.h"

#include <algorithm>
#include <cstddef>

#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The text of an input edge that stands for no input at all.
constexpr absl::string_view kEpsilonInput = "<epsilon>";

const auto kRegistration =
    util_registration::internal::RegisterStatically<TokenDecoderBaseRegisterer>(
        "BFSTokenDecoder", "i18n/input/engine/hmm/internal/decoder/bfs_token_decoder",
        util_registration::ClassRegisterer<
            TokenDecoderBase, const InputLattice&, const SeparatorManager&,
            LatticeBestPathToEndRecorder*, LatticeBestPathToEndRecorder*,
            const proto::TokenDecoderSetting&>::Create<BFSTokenDecoder>);

}  // namespace

BFSTokenDecoder::BFSTokenDecoder(const InputLattice& input_lattice,
                                 const SeparatorManager& separator_manager,
                                 LatticeBestPathToEndRecorder* best_path_recorder,
                                 LatticeBestPathToEndRecorder* token_score_recorder,
                                 const proto::TokenDecoderSetting& setting)
    : TokenDecoderBase(input_lattice, separator_manager, best_path_recorder, token_score_recorder,
                       setting) {}

BFSTokenDecoder::~BFSTokenDecoder() = default;

// The old iterator is dropped before the dictionary changes. A null dictionary, or one that offers
// no iterator, leaves the decoder without one.
void BFSTokenDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  bfs_iterator_.reset();
  token_dictionary_ = dictionary;
  if (dictionary == nullptr) return;
  bfs_iterator_.reset(dictionary->GetBFSIterator());
  if (bfs_iterator_ != nullptr) bfs_iterator_->SetPruner(this);
}

void BFSTokenDecoder::SetTokenSelectionManager(const TokenSelectionManager* manager) {
  token_selection_manager_ = manager;
}

bool BFSTokenDecoder::CanPrune(int /*start*/, int /*end*/, float /*weight*/) const {
  return false;
}

void BFSTokenDecoder::ResetFrom(int vertex) {
  TokenDecoderBase::ResetFrom(vertex);
  if (bfs_iterator_ != nullptr) bfs_iterator_->ResetFrom(vertex);
}

int BFSTokenDecoder::DecodeFrom(int vertex) {
  ResetFrom(vertex);
  const int count = static_cast<int>(input_lattice_.vertex_count());
  // A negative vertex starts decoding at 0, but the value passed in is still what is returned.
  for (int i = std::max(vertex, 0); i < count; ++i) {
    Enumerate(i);
    AddNewTokens(i);
    FillCorrectionTokens(i);
  }
  return vertex;
}

void BFSTokenDecoder::Enumerate(int vertex) {
  const auto* in_edges = input_lattice_.in_edges(static_cast<int16_t>(vertex));
  if (in_edges == nullptr) return;
  const int64_t token_vertex_count = lattice_.vertex_count();
  for (size_t i = 0; i < in_edges->size(); ++i) {
    const InputEdge& edge = (*in_edges)[i];
    const int start = edge.start_vertex;
    const bool source_token = edge.input_type == SOURCE_TOKEN_INPUT;
    // Source-token edges are skipped outright when their start lies outside 0 to the token
    // lattice's vertex count or no token path reaches it.
    if (source_token &&
        (start < 0 || start > token_vertex_count || !IsTokenStartReachable(start))) {
      continue;
    }
    bool reachable = false;
    // can_start needs a reachable start at or before the last token vertex. When the setting
    // requires a separator, the start must also be vertex 0 or a separator.
    if (!setting_.require_separator_at_token_start() || start == 0 ||
        separator_manager_.IsSeparator(start)) {
      reachable = start <= LastTokenVertex() && IsTokenStartReachable(start);
    }
    // A path may run on through this edge only when no separator sits at its start and the edge is
    // not a source token. Source tokens also end a path (continuable is false).
    const bool no_separator = !separator_manager_.IsSeparator(start) && !source_token;
    if (bfs_iterator_ == nullptr) continue;

    TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
    input.start = start;
    input.end = edge.end_vertex;
    input.weight = edge.secondary_score;
    // The epsilon marker becomes empty text, which the iterator treats as an epsilon edge.
    input.text = edge.input == kEpsilonInput ? absl::string_view() : absl::string_view(edge.input);
    input.unit_count = 1;
    // Records the edge's position among the in-edges of its end vertex, which UpdateInputPathInfo
    // later uses with in_edge_at to find it again.
    input.edge_index = static_cast<int32_t>(i);
    input.can_start = reachable;
    input.can_continue = no_separator;
    input.continuable = !source_token;
    input.property_bits = 0;
    input.type = edge.input_type;
    input.category = edge.category;
    input.language = edge.language;
    bfs_iterator_->Add(input);
  }
}

// The iterator gives the path in reverse, so the last stub visited is the path's earliest edge.
// That edge sets start_vertex and joinable. Scores are summed and confidence is ANDed over all
// edges. An empty path or an edge missing from the lattice is logged and fails, leaving info
// reset.
bool BFSTokenDecoder::UpdateInputPathInfo(uint64_t status, InputPathInfo* info) const {
  *info = InputPathInfo();
  if (!bfs_iterator_->GetReversedLatticeEdgePath(status, &info->path) || info->path.empty()) {
    LOG(ERROR) << "Fail to get path.";
    return false;
  }
  const InputEdge* earliest = nullptr;
  for (const lib::lattice::EdgeStub& stub : info->path) {
    const InputEdge* edge = input_lattice_.in_edge_at(static_cast<int16_t>(stub.vertex),
                                                      static_cast<uint32_t>(stub.index));
    if (edge == nullptr) {
      LOG(ERROR) << "Fail to get path.";
      return false;
    }
    info->score_sum += edge->score;
    info->secondary_score_sum += edge->secondary_score;
    info->confident = info->confident && edge->confident;
    info->has_source_token_input =
        info->has_source_token_input || edge->input_type == SOURCE_TOKEN_INPUT;
    earliest = edge;
  }
  // A path is not joinable only when it begins with a source-token input of language 0.
  info->joinable = !(earliest->input_type == SOURCE_TOKEN_INPUT && earliest->language == 0);
  info->start_vertex = earliest->start_vertex;
  return true;
}

void BFSTokenDecoder::AddNewTokens(int vertex) {
  std::vector<TokenEdge> pending;
  if (bfs_iterator_ != nullptr) {
    InputPathInfo info;
    bool saved = false;
    uint64_t saved_status = 0;
    uint32_t offset = 0;
    std::vector<short> indices;
    std::vector<TokenEdge> expanded;
    bfs_iterator_->PrepareEntries(vertex);
    for (; !bfs_iterator_->Done(); bfs_iterator_->Next()) {
      uint64_t status = 0;
      if (!bfs_iterator_->GetStatusId(&status)) {
        LOG(ERROR) << "Error to get status id;";
        continue;
      }
      TokenValue value;
      if (!bfs_iterator_->GetTokenValue(&value)) {
        LOG(ERROR) << "Failed to get token value.";
        continue;
      }
      // Consecutive entries with the same status share one input path, so its info and saved
      // offset are reused. A failed lookup clears saved, so the next entry with that status tries
      // again.
      if (!saved || status != saved_status) {
        saved = false;
        if (!UpdateInputPathInfo(status, &info)) continue;
        indices.clear();
        for (const lib::lattice::EdgeStub& stub : info.path) {
          indices.push_back(static_cast<short>(stub.index));
        }
        // A path too long for a token edge, or past the store's reach, makes no token.
        if (!SaveInputPath(vertex, indices, &offset)) continue;
        saved = true;
        saved_status = status;
      }
      // Bit 26 of the token id is set or cleared from joinable, overwriting whatever the
      // dictionary value held there.
      if (info.joinable) {
        value.id &= ~(uint64_t{1} << 26);
      } else {
        value.id |= uint64_t{1} << 26;
      }
      // The edge's score adds the iterator's score for the entry to the summed input-edge scores
      // of its path.
      const TokenEdge edge(value, value, info.confident,
                           info.score_sum + bfs_iterator_->GetScore(), info.secondary_score_sum,
                           offset, static_cast<uint32_t>(info.path.size()),
                           static_cast<int16_t>(info.start_vertex), static_cast<int16_t>(vertex));
      if (token_selection_manager_ != nullptr &&
          !token_selection_manager_->IsTokenEdgeCompatible(edge)) {
        continue;
      }
      ExpandTokenEdgeToVector(edge, &expanded);
      // Edges whose path includes a source-token input go into the lattice directly. All others
      // are collected and filtered together.
      if (info.has_source_token_input) {
        for (const TokenEdge& e : expanded) AddTokenEdgeToLattice(e);
      } else {
        pending.insert(pending.end(), expanded.begin(), expanded.end());
      }
    }
    // Once any edge is pending, the unknown-token fallback below is skipped.
    if (!pending.empty()) {
      FilterAndAddTokenEdges(pending);
      return;
    }
  }
  // Reached without an iterator or with nothing pending. The least-unknown filter then adds an
  // unknown token; otherwise an empty list is filtered.
  if (setting_.enable_least_unknown_filter()) {
    AddUnknownTokenToLattice(vertex);
  } else {
    FilterAndAddTokenEdges(pending);
  }
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
