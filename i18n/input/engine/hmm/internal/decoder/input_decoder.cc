/*
 * Builds the input lattice from pushed alternatives, explicit edges and bulk token sequences,
 * keeping vertex numbers absolute while the bulk builder works in offsets from the open bulk
 * input's start. Each path funnels into AddEdge, which refuses ends past the 16-bit vertex range.
 * Any call other than BulkInput first runs EndBulkInput, so an open bulk input survives only while
 * BulkInput keeps getting its exact range. During BulkInput the builder calls back into the three
 * delegate methods. OnBulkInputUpdateFinished leaves the first changed vertex in
 * bulk_changed_vertex_, which BulkInput then reports.
 */
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"

#include <algorithm>

#include "absl/log/log.h"
#include "i18n/input/engine/lib/lattice/vertex_connectivity_bitmaps.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Scores at or below this never make an alternative the best of its position.
constexpr float kNoBestScore = -10000.0f;

}  // namespace

InputDecoder::InputDecoder()
    : lattice_(0), bulk_builder_(this, /*prune_leaf_nodes=*/false, /*confident_edges=*/false) {}

int InputDecoder::last_vertex() const {
  return lattice_.vertex_count() == 0 ? 0 : static_cast<int>(lattice_.vertex_count() - 1);
}

void InputDecoder::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  // ResetFrom also closes any bulk input; its range guard skips the lattice on an empty one, so
  // the lattice is reset below without a guard.
  ResetFrom(0);
  lattice_.ResetFrom(0);
  // A negative limit from the setting keeps no edge rather than wrapping to a huge one.
  lattice_.set_max_in_edge_num(
      static_cast<uint32_t>(std::max(setting.max_input_lattice_in_edges(), 0)));
  bulk_builder_.set_prune_leaf_nodes(setting.prune_bulk_input_leaf_nodes());
  lattice_capacity_ = setting.max_input_length();
  // Bulk token edges are marked confident unless any sub-state setting is a confident-state
  // decoder; one such entry is enough to turn them off.
  bool confident_edges = true;
  for (const auto& sub_setting : setting.sub_state_decoder_setting()) {
    if (sub_setting.type() == proto::SubStateDecoderSetting::CONFIDENT_STATE_DECODER) {
      confident_edges = false;
    }
  }
  bulk_builder_.set_confident_edges(confident_edges);
}

bool InputDecoder::AddEdge(float score, float secondary_score, bool confident,
                           InputType input_type, const std::string& text,
                           const std::string& confident_text, int32_t language, int start,
                           int end) {
  // Only the end is checked, since every caller passes start < end.
  if (end > lib::lattice::kMaxVertexIndex) {
    LOG(ERROR) << "Input lattice full at vertex " << start;
    return false;
  }
  return lattice_.AddEdge(InputEdge(score, secondary_score, confident, input_type, text,
                                    confident_text, /*category=*/-1, language,
                                    static_cast<int16_t>(start), static_cast<int16_t>(end)));
}

int InputDecoder::Push(const std::vector<ScoredInput>& alternatives, InputType input_type) {
  EndBulkInput();
  const int last = last_vertex();
  // Starting at kNoBestScore, only a strictly higher score becomes best, so among tied top scores
  // the first one's text becomes the confident text of the others.
  float best_score = kNoBestScore;
  const ScoredInput* best = nullptr;
  for (const ScoredInput& alternative : alternatives) {
    if (alternative.score > best_score) {
      best_score = alternative.score;
      best = &alternative;
    }
  }
  // A static empty string keeps every branch of the conditional an lvalue, so confident_text binds
  // without a temporary.
  static const std::string kNoText;
  bool added = false;
  for (const ScoredInput& alternative : alternatives) {
    // Every alternative tying best_score is confident. When all scores are at or below -10000,
    // best stays null, and one scoring exactly -10000 still equals best_score and counts as
    // confident with its own text.
    const bool confident = alternative.score == best_score;
    const std::string& confident_text =
        confident ? alternative.text : (best != nullptr ? best->text : kNoText);
    added |= AddEdge(alternative.score, alternative.secondary_score, confident, input_type,
                     alternative.text, confident_text, /*language=*/26, last, last + 1);
  }
  // The position counts as added if any alternative was stored. An empty vector returns the old
  // last vertex, which is 0 on an empty lattice.
  return added ? last + 1 : last;
}

int InputDecoder::AddInputEdge(int start_vertex, int end_vertex, const ScoredInput& input,
                               InputType input_type, bool confident,
                               const std::string* confident_input) {
  const int last = last_vertex();
  // With last = 1, (0, 1) and (0, 2) pass, while (0, 3), (-1, 1) and (1, 1) fail. On an empty
  // lattice only an end of 1 can pass.
  if (start_vertex < 0 || start_vertex >= end_vertex ||
      (end_vertex != last && end_vertex != last + 1)) {
    LOG(ERROR) << "Invalid input edge start_vertex: " << start_vertex
               << " end_vertex: " << end_vertex << " largest: " << last;
    return -1;
  }
  // Validation comes first, so a refused edge leaves an open bulk input open.
  EndBulkInput();
  const std::string confident_text =
      confident ? input.text : (confident_input != nullptr ? *confident_input : std::string());
  if (!AddEdge(input.score, input.score, confident, input_type, input.text, confident_text,
               /*language=*/26, start_vertex, end_vertex)) {
    return -1;
  }
  return last_vertex();
}

void InputDecoder::ResetFrom(int vertex) {
  EndBulkInput();
  // A negative vertex, or one at or past the vertex count, leaves the lattice as it is.
  if (vertex >= 0 && vertex < lattice_.vertex_count()) {
    lattice_.ResetFrom(static_cast<int16_t>(vertex));
  }
}

void InputDecoder::EndBulkInput() {
  bulk_start_vertex_ = -1;
  bulk_builder_.Reset();
}

bool InputDecoder::IsValidBulkInputRange(const lib::lattice::Range& range) const {
  const int last = last_vertex();
  if (range.start == last && range.end == last) return true;
  return bulk_start_vertex_ != -1 && range.start == bulk_start_vertex_ && range.end == last;
}

bool InputDecoder::BulkInput(const std::vector<ScoredTokenSequence>& sequences,
                             InputType input_type, lib::lattice::Range* range,
                             int* changed_vertex) {
  const int last = last_vertex();
  // An empty range at the last vertex opens a bulk input there. If one is already open at that
  // vertex, the builder's tree is kept rather than reset.
  if (range->start == last && range->end == last) {
    if (bulk_start_vertex_ != range->start) {
      EndBulkInput();
      bulk_start_vertex_ = range->start;
    }
  } else if (!(bulk_start_vertex_ != -1 && range->start == bulk_start_vertex_ &&
               range->end == last)) {
    return false;
  }
  bulk_changed_vertex_ = 0;
  const int64_t vertex_count = lattice_.vertex_count();
  // The first edge of an empty lattice also creates vertex 0, so one slot less is left. Capacity 4
  // on an empty lattice leaves 3, and 100 with 5 vertices leaves 95. The clamp keeps a negative
  // result at -1.
  const int64_t capacity =
      vertex_count == 0 ? int64_t{lattice_capacity_} - 1 : lattice_capacity_ - vertex_count;
  if (!bulk_builder_.Update(sequences, input_type,
                            static_cast<int>(std::max<int64_t>(capacity, -1)))) {
    return false;
  }
  range->start = bulk_start_vertex_;
  range->end = last_vertex();
  if (changed_vertex != nullptr) *changed_vertex = bulk_changed_vertex_;
  bulk_changed_vertex_ = 0;
  return true;
}

bool InputDecoder::Compact(const lib::lattice::Range& range) {
  const int last = last_vertex();
  if (range.end != last) return false;
  lattice_.Compact(static_cast<int16_t>(range.start), static_cast<int16_t>(range.end));
  return true;
}

void InputDecoder::OnBulkInputEdgeAdded(const InputToken& token, InputType input_type,
                                        bool confident, int start, int end) {
  AddEdge(0.0f, 0.0f, confident, input_type, token.text, token.text, token.language,
          bulk_start_vertex_ + start, bulk_start_vertex_ + end);
}

void InputDecoder::OnBulkInputUpdateFinished(const std::vector<LeafNodeInfo>& leaves,
                                             int changed_vertex) {
  // The builder reports an offset; it is stored absolute for BulkInput to hand back.
  bulk_changed_vertex_ = bulk_start_vertex_ + changed_vertex;
  // The closing vertex is one past the current last vertex, or 1 on an empty lattice so a leaf at
  // the root still gets a forward edge. With vertices 0 to 3, leaves 2 and 3 close as edges 2>4
  // and 3>4.
  const int final_vertex =
      lattice_.vertex_count() == 0 ? 1 : static_cast<int>(lattice_.vertex_count());
  static const std::string kNoText;
  for (const LeafNodeInfo& leaf : leaves) {
    AddEdge(leaf.score, leaf.secondary_score, leaf.confident, NORMAL_INPUT, kNoText, kNoText,
            /*language=*/26, bulk_start_vertex_ + leaf.node, final_vertex);
  }
}

void InputDecoder::OnBulkInputResetFrom(int vertex) {
  // The offset is made absolute and ignored when outside the lattice, as in ResetFrom.
  const int first = bulk_start_vertex_ + vertex;
  if (first >= 0 && first < lattice_.vertex_count()) {
    lattice_.ResetFrom(static_cast<int16_t>(first));
  }
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
