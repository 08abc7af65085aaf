/*
 * Adds spelling-corrected token edges to a token lattice for one input vertex at a time. A
 * correction model turns the input lattice into a correction lattice, whose edges feed a
 * breadth-first token dictionary iterator; this class serves as the iterator's pruner, cutting
 * paths by their negative edit-distance weight. Matching tokens are scored and ranked by the
 * model, deduplicated, and added as edges. vertex_map_ links input and correction vertices, and
 * min_edit_distances_ and the correction lattice are cut back by ResetFrom before each vertex is
 * refilled. Path details per iterator status are cached and must be dropped whenever the iterator
 * is reset.
 */
#include "i18n/input/engine/hmm/internal/corrector/auto_corrector.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_model_utils.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Bits 32 to 36 of a token id name the corrections of values 2, 4, 8, 16 and 32.
constexpr int kCorrectionTypeShift = 31;

}  // namespace

// The correction lattice starts with only vertex 0, whose minimum edit distance is 0.
AutoCorrector::AutoCorrector(const InputLattice& input_lattice,
                             const SeparatorManager& separator_manager,
                             const TokenDictionaryInterface* token_dictionary,
                             ObjectSequenceBuckets<short>* input_path_buckets,
                             TokenLattice* token_lattice, absl::string_view model_name,
                             const proto::CorrectionModelSetting& model_setting,
                             int max_edit_distance, bool prefer_min_edit_distance)
    : input_lattice_(input_lattice),
      input_path_buckets_(input_path_buckets),
      token_lattice_(token_lattice),
      separator_manager_(separator_manager),
      max_edit_distance_(max_edit_distance),
      prefer_min_edit_distance_(prefer_min_edit_distance),
      correction_lattice_(1),
      min_edit_distances_(1, 0) {
  // The name comes from a setting: an unknown one means no correction, not a stopped process.
  if (CorrectionModelRegisterer::Contains(model_name)) {
    correction_model_.reset(CorrectionModelRegisterer::CreateByNameOrDie(model_name, model_setting));
  } else {
    LOG(ERROR) << "Unknown correction model: " << model_name;
  }
  // Builds the iterator, so a dictionary given here needs no separate SetTokenDictionary call.
  SetTokenDictionary(token_dictionary);
}

AutoCorrector::~AutoCorrector() = default;

// Restores the single-vertex start state; an existing entry 0 keeps its value.
void AutoCorrector::InternalInitialize() {
  correction_lattice_.resize(1);
  min_edit_distances_.resize(1, 0);
}

void AutoCorrector::SetTokenDictionary(const TokenDictionaryInterface* token_dictionary) {
  // The iterator and cached path are dropped before the dictionary changes, so neither can outlive
  // the dictionary it came from.
  bfs_iterator_.reset();
  ResetInputPathInfoCache();
  token_dictionary_ = token_dictionary;
  if (token_dictionary == nullptr) return;
  bfs_iterator_.reset(token_dictionary->GetBFSIterator());
  // Makes CanPrune below the iterator's pruning test.
  if (bfs_iterator_ != nullptr) bfs_iterator_->SetPruner(this);
}

void AutoCorrector::SetLanguageModel(LanguageModelReaderBase* language_model) {
  language_model_ = language_model;
  if (correction_model_ != nullptr) correction_model_->SetLanguageModel(language_model);
}

bool AutoCorrector::CanPrune(int /*start*/, int /*end*/, float weight) const {
  // Weights are negated edit distances, so with a maximum of 2 a weight of -3 is pruned and -2 is
  // kept.
  return weight < -static_cast<float>(max_edit_distance_);
}

// Discards correction state for input vertex v and later. If v - 1 maps to correction vertex 7,
// entries 0 to 7 are kept; if it has no mapping, the correction lattice is left as it is.
void AutoCorrector::ResetFrom(int v) {
  if (v <= 0) {
    vertex_map_.ResetFromSourceVertex(1);
    ResetFromCorrectionLatticeVertex(1);
    return;
  }
  vertex_map_.ResetFromSourceVertex(v);
  const int c = vertex_map_.SourceToCorrection(v - 1);
  if (c >= 0) ResetFromCorrectionLatticeVertex(c + 1);
}

// Keeps correction vertices below c. Cached path info may point at removed vertices, so it is
// dropped along with the iterator reset.
void AutoCorrector::ResetFromCorrectionLatticeVertex(int c) {
  if (bfs_iterator_ != nullptr) {
    bfs_iterator_->ResetFrom(c);
    ResetInputPathInfoCache();
  }
  const size_t keep = static_cast<size_t>(std::max(c, 0));
  if (correction_lattice_.size() > keep) correction_lattice_.resize(keep);
  if (min_edit_distances_.size() > keep) min_edit_distances_.resize(keep);
}

// Finds the nearest separator at or before v - 1, scanning down to index 1. With a separator at 3,
// v = 6 gives 3, and with no separator it gives 0.
int AutoCorrector::RootInputVertex(int v) const {
  int i = std::min(separator_manager_.size() - 1, v - 1);
  while (i >= 1 && !separator_manager_.IsSeparator(i)) --i;
  return std::max(i, 0);
}

void AutoCorrector::FillCorrectionTokens(int v) {
  const int64_t input_vertex_count = input_lattice_.vertex_count();
  const int64_t last_input_vertex = input_vertex_count > 0 ? input_vertex_count - 1 : 0;
  // Valid vertices run from 1 to vertex_count - 1; outside that range, or without a model, a
  // dictionary iterator or a distance allowance, nothing is added.
  if (correction_model_ == nullptr || max_edit_distance_ == 0 || bfs_iterator_ == nullptr ||
      v <= 0 || v > last_input_vertex) {
    return;
  }
  ResetFrom(v);
  // n is the first correction vertex this call can add.
  const int n = static_cast<int>(correction_lattice_.size());
  correction_model_->CorrectInputVertex(input_lattice_, separator_manager_, vertex_map_, v,
                                        &correction_lattice_);
  const int c = static_cast<int>(correction_lattice_.size()) - 1;
  // c < n means the model added no vertex for v.
  if (c < n) return;
  vertex_map_.MapSourceToCorrection(v, c);
  vertex_map_.MapCorrectionToSource(c, v);

  // Correction edges that cross this root vertex are skipped in AddCorrectionEdgesToTokenIter.
  const int root = vertex_map_.SourceToCorrection(RootInputVertex(v));
  bool any_edge = false;
  for (int j = n; j <= c; ++j) {
    if (AddCorrectionEdgesToTokenIter(j, root)) any_edge = true;
  }
  if (!any_edge) return;

  if (prefer_min_edit_distance_) {
    // Vertices not yet reached get kMaxEditDistance.
    min_edit_distances_.resize(static_cast<size_t>(v) + 1, CorrectionModelUtils::kMaxEditDistance);
    min_edit_distances_[v] = GetMinEditDistanceFromTokenLattice(v);
  }

  // New entries change the iterator's statuses, so the cached path is dropped.
  bfs_iterator_->PrepareEntries(c);
  ResetInputPathInfoCache();
  TokenValue value;
  value.language = token_utils::kUnknownLanguage;
  value.prefix_matched = false;
  std::vector<TokenEdge> corrected;
  for (; !bfs_iterator_->Done(); bfs_iterator_->Next()) {
    uint64_t id = 0;
    if (!bfs_iterator_->GetStatusId(&id)) {
      LOG(ERROR) << "Can't get bfs status id.";
      continue;
    }
    float weight = 0.0f;
    lib::lattice::Range range;
    if (!bfs_iterator_->GetPathWeight(id, &weight) || !bfs_iterator_->GetPathRange(id, &range)) {
      continue;
    }
    // A path weight of -2.0 gives distance 2.
    const int edit_distance = static_cast<int>(-weight);
    const int start = vertex_map_.CorrectionToSource(range.start);
    if (!bfs_iterator_->GetTokenValue(&value)) continue;
    const InputPathInfo* info = GetInputPathInfo();
    if (info == nullptr) continue;
    const float score = info->path_score + bfs_iterator_->GetScore();
    if (correction_model_->ShouldPrune(edit_distance, start, score, value, token_dictionary_)) {
      continue;
    }
    if (prefer_min_edit_distance_) {
      // A token whose start has no input vertex has no distance to compare; it is skipped.
      if (start < 0 || static_cast<size_t>(start) >= min_edit_distances_.size()) continue;
      // Keeps only tokens with the lowest total distance. If min[v] is 3 and a token gives 1 + 1 =
      // 2, the earlier tokens are discarded and the bound becomes 2; any later token with total 3
      // is then skipped.
      const int here = min_edit_distances_[start] + edit_distance;
      if (here > min_edit_distances_[v]) continue;
      if (here < min_edit_distances_[v]) {
        corrected.clear();
        min_edit_distances_[v] = here;
      }
    }
    UpdateTokenCorrectionType(id, &value);
    corrected.emplace_back(value, value, /*confident=*/false, /*corrected=*/true,
                           static_cast<int16_t>(edit_distance), score, info->ranking_score,
                           static_cast<uint32_t>(info->sequence_id),
                           static_cast<uint32_t>(info->sequence_length),
                           static_cast<int16_t>(start), static_cast<int16_t>(v));
  }

  correction_model_->Rank(&corrected, token_dictionary_);
  // Ranking comes first, so among tokens with the same start and text, the one ranked highest is
  // added.
  std::set<std::pair<int16_t, std::string>> added;
  for (const TokenEdge& edge : corrected) {
    if (!added.emplace(edge.start_vertex, edge.value.encoded_string).second) continue;
    token_lattice_->AddEdge(edge);
  }
}

// Returns true whenever vertex j has correction edges, even if all of them are skipped.
bool AutoCorrector::AddCorrectionEdgesToTokenIter(int j, int root) {
  if (j < 0 || static_cast<size_t>(j) >= correction_lattice_.size()) return false;
  const std::vector<CorrectionEdge>& edges = correction_lattice_[j];
  int previous_start = -1;
  bool free_start = true;
  for (size_t i = 0; i < edges.size(); ++i) {
    const CorrectionEdge& edge = edges[i];
    VLOG(1) << "Add expanded input edge: (" << edge.start_vertex << " ," << j << ") \""
            << edge.text << "\"  edit distance: " << edge.edit_distance
            << ", start new root: " << edge.start_new_root;
    // free_start is recomputed only when the start vertex changes, so this relies on edges with
    // the same start being adjacent.
    if (edge.start_vertex != previous_start) {
      previous_start = edge.start_vertex;
      free_start =
          !separator_manager_.IsSeparator(vertex_map_.CorrectionToSource(edge.start_vertex));
    }
    // An empty edge starting at a separator would only reach the same token through a separator.
    if (!free_start && edge.text.empty()) continue;
    // With root 4, an edge from 2 to 6 is skipped and one from 4 to 6 is kept.
    if (edge.start_vertex < root && root < edge.end_vertex) continue;
    TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
    input.start = edge.start_vertex;
    input.end = j;
    // CanPrune compares this negated distance against the maximum.
    input.weight = -edge.edit_distance;
    input.text = edge.text;
    input.unit_count = 1;
    input.edge_index = static_cast<int32_t>(i);
    input.can_start = edge.start_new_root;
    input.can_continue = free_start;
    input.continuable = true;
    input.property_bits = edge.correction_type;
    input.type = edge.input_type;
    input.category = edge.category;
    input.language = edge.language;
    bfs_iterator_->Add(input);
  }
  return !edges.empty();
}

int AutoCorrector::GetMinEditDistanceFromTokenLattice(int v) const {
  int best = CorrectionModelUtils::kMaxEditDistance;
  const auto* in_edges = token_lattice_->in_edges(static_cast<int16_t>(v));
  if (in_edges == nullptr) return best;
  for (size_t i = 0; i < in_edges->size(); ++i) {
    const TokenEdge& edge = (*in_edges)[i];
    // Only edges with the source-token bit count, so the result is the best distance of any such
    // edge ending at v.
    if ((edge.value.id & token_utils::kSourceTokenBit) == 0) continue;
    const int start = edge.start_vertex;
    if (start < 0 || static_cast<size_t>(start) >= min_edit_distances_.size()) continue;
    best = std::min(best, min_edit_distances_[start]);
  }
  return best;
}

const AutoCorrector::InputPathInfo* AutoCorrector::GetInputPathInfo() {
  uint64_t id = 0;
  if (!bfs_iterator_->GetStatusId(&id)) {
    LOG(ERROR) << "Can't get bfs status id.";
    return nullptr;
  }
  // Tokens yielded in a row under one status reuse the computed path.
  if (input_path_info_ != nullptr && input_path_info_->status_id == id) {
    return input_path_info_.get();
  }
  if (UpdateLastInputPathInfo(id)) return input_path_info_.get();
  // A failed path leaves nothing behind that a later token of the same status could take.
  ResetInputPathInfoCache();
  return nullptr;
}

bool AutoCorrector::UpdateLastInputPathInfo(uint64_t id) {
  correction_path_.clear();
  input_path_.clear();
  input_edge_indexes_.clear();
  if (!bfs_iterator_->GetReversedLatticeEdgePath(id, &correction_path_)) return false;
  if (input_path_info_ == nullptr) input_path_info_ = std::make_unique<InputPathInfo>();
  input_path_info_->status_id = id;
  // The path is reversed, so element 0 is the last edge and its vertex gives the end input vertex.
  const int end_input_vertex =
      correction_path_.empty() ? -1 : vertex_map_.CorrectionToSource(correction_path_[0].vertex);
  if (end_input_vertex < 0) return false;

  const int64_t input_vertex_count = input_lattice_.vertex_count();
  float score = 0.0f;
  for (const lib::lattice::EdgeStub& stub : correction_path_) {
    if (stub.vertex < 0 || static_cast<size_t>(stub.vertex) >= correction_lattice_.size()) {
      return false;
    }
    const std::vector<CorrectionEdge>& edges = correction_lattice_[stub.vertex];
    if (stub.index < 0 || static_cast<size_t>(stub.index) >= edges.size()) return false;
    const CorrectionEdge& edge = edges[stub.index];
    // An edge the model cannot map back to input still adds its score, but contributes no input
    // indexes.
    score += edge.score;
    input_path_.clear();
    if (!correction_model_->GetReversedOriginalInputPath(input_lattice_, separator_manager_, edge,
                                                         &input_path_)) {
      continue;
    }
    for (const lib::lattice::EdgeStub& input : input_path_) {
      if (input.vertex < 0 || input.vertex >= input_vertex_count) return false;
      const auto* in_edges = input_lattice_.in_edges(static_cast<int16_t>(input.vertex));
      if (in_edges == nullptr || input.index < 0 ||
          static_cast<size_t>(input.index) >= in_edges->size()) {
        return false;
      }
      // Indexes are stored in reversed path order, the order they are saved in below.
      input_edge_indexes_.push_back(input.index);
    }
  }
  // A token edge holds the path's length in 8 bits and its offset in 24.
  if (input_edge_indexes_.size() > TokenDecoderBase::kMaxInputPathLength ||
      input_path_buckets_->BucketSize(end_input_vertex) > TokenDecoderBase::kMaxInputPathOffset) {
    return false;
  }
  input_path_info_->path_score = score;
  input_path_info_->ranking_score = score;
  // The saved indexes go into the bucket of the end vertex, and the returned id identifies them
  // there.
  input_path_info_->sequence_id = static_cast<int32_t>(input_path_buckets_->SaveObjects(
      end_input_vertex, input_edge_indexes_.begin(), input_edge_indexes_.end()));
  input_path_info_->sequence_length = static_cast<int32_t>(input_edge_indexes_.size());
  return true;
}

void AutoCorrector::ResetInputPathInfoCache() { input_path_info_.reset(); }

// Copies property bits 1 to 5 into id bits 32 to 36: a property of 6 sets bits 32 and 33. Bits
// already set are never cleared.
void AutoCorrector::UpdateTokenCorrectionType(uint64_t id, TokenValue* value) const {
  const uint32_t property = bfs_iterator_->GetBitwiseProperty(id);
  for (int k = 1; k <= 5; ++k) {
    if ((property >> k) & 1) value->id |= uint64_t{1} << (kCorrectionTypeShift + k);
  }
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
