/*
 * Builds one list of correction edges for each input vertex from its usable in-edges, meaning
 * confident, NORMAL_INPUT and non-empty. For each usable edge it adds dropped, swapped and
 * missing-character edges. Then, for the first usable edge, it adds replacement and
 * case-conversion edges when the setting enables them. CorrectInputVertex refills seen_inputs_
 * before the replacement step reads it. pending_case_edge_ persists across calls and grows an
 * uppercased word while each call's vertex follows the word's last letter.
 * GetReversedOriginalInputPath turns an edge code back into input edges, or, for the pending word,
 * walks confident edges back to the segment start.
 */
#include "i18n/input/engine/hmm/internal/corrector/latin_correction_model.h"

#include "absl/strings/ascii.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_model_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr uint32_t kNoLatinEdge = CorrectionModelUtils::kInvalidEdgeIndex;
// The share of the penalty a swap of two typed letters costs.
constexpr float kMisorderPenaltyFactor = 0.6f;

const auto kLatinModelRegistration =
    util_registration::internal::RegisterStatically<CorrectionModelRegisterer>(
        "LatinCorrectionModel", "i18n/input/engine/hmm/internal/corrector/latin_correction_model",
        util_registration::ClassRegisterer<
            CorrectionModelInterface,
            const proto::CorrectionModelSetting&>::Create<LatinCorrectionModel>);

bool IsUsable(const InputEdge& edge) {
  return edge.input_type == NORMAL_INPUT && edge.confident && !edge.input.empty();
}

// The in-edges of `vertex`, or null.
const InputLattice::InEdges* InEdgesOf(const InputLattice& lattice, int vertex) {
  if (vertex < 0 || vertex > 0x7FFF) return nullptr;
  return lattice.in_edges(static_cast<int16_t>(vertex));
}

// The first confident NORMAL_INPUT in-edge of `vertex` with a text, and its index; null if none.
const InputEdge* FirstUsable(const InputLattice& lattice, int vertex, unsigned* index) {
  const auto* in_edges = InEdgesOf(lattice, vertex);
  if (in_edges == nullptr) return nullptr;
  for (size_t i = 0; i < in_edges->size(); ++i) {
    if (IsUsable((*in_edges)[i])) {
      *index = static_cast<unsigned>(i);
      return &(*in_edges)[i];
    }
  }
  return nullptr;
}

// A segment starts at vertex 0 or at a separator vertex.
bool IsSegmentStart(const SeparatorManager& separators, int vertex) {
  return vertex == 0 || separators.IsSeparator(vertex);
}

// Start of a correction edge: the source start vertex mapped into the correction lattice.
int16_t StartOf(const VertexMap& vertex_map, const InputEdge& edge) {
  return static_cast<int16_t>(vertex_map.SourceToCorrection(edge.start_vertex));
}

}  // namespace

LatinCorrectionModel::LatinCorrectionModel(const proto::CorrectionModelSetting& setting)
    : correction_penalty_(setting.correction_penalty()),
      case_conversion_penalty_(setting.case_conversion_penalty()),
      enable_replacement_correction_(setting.enable_replacement_correction()),
      enable_case_conversion_(setting.enable_case_conversion()) {
  // Unlike the Korean model, the list is not sorted, so edges are emitted in the configured order.
  string_utils::SplitToUTF8Chars(setting.correction_chars(), &characters_);
}

void LatinCorrectionModel::CorrectInputVertex(const InputLattice& input_lattice,
                                              const SeparatorManager& separator_manager,
                                              const VertexMap& vertex_map, int v,
                                              CorrectionLattice* correction_lattice) {
  correction_lattice->emplace_back();
  // Filled with the texts of every in-edge of this vertex, unusable ones included, because the
  // insert comes before the usability check.
  seen_inputs_.clear();
  // Index of the list just appended; every new edge ends at this correction vertex.
  const int16_t c = static_cast<int16_t>(correction_lattice->size() - 1);
  std::vector<CorrectionEdge>& out = correction_lattice->back();
  const auto* in_edges = InEdgesOf(input_lattice, v);
  if (in_edges == nullptr) return;

  for (size_t i = 0; i < in_edges->size(); ++i) {
    const InputEdge& e = (*in_edges)[i];
    seen_inputs_.insert(e.input);
    if (!IsUsable(e)) continue;
    const unsigned index = static_cast<unsigned>(i);

    // Redundant character: e is dropped, and its score with it.
    if (const auto* before = InEdgesOf(input_lattice, e.start_vertex)) {
      for (size_t j = 0; j < before->size(); ++j) {
        const InputEdge& p = (*before)[j];
        if (p.input_type != NORMAL_INPUT) continue;
        out.emplace_back(StartOf(vertex_map, p), c, p.score + correction_penalty_, v,
                         CorrectionModelUtils::EncodeEdgeIndex(index, static_cast<unsigned>(j)),
                         p.input_type, p.language, p.category, p.input, 1.0f, true,
                         REDUNDANCY_CORRECTION);
      }
    }

    // Swapped characters.
    unsigned j = 0;
    // Only the first usable edge before e is swapped. An equal text is skipped because the swap
    // would spell the same thing.
    const InputEdge* q = FirstUsable(input_lattice, e.start_vertex, &j);
    if (q != nullptr && q->input != e.input) {
      // Both scores plus 0.6 of the penalty, so a penalty of 5 adds 3.
      out.emplace_back(StartOf(vertex_map, *q), c,
                       e.score + q->score + kMisorderPenaltyFactor * correction_penalty_, v,
                       CorrectionModelUtils::EncodeEdgeIndex(index, j), e.input_type, e.language,
                       e.category, e.input + q->input, 1.0f, true, MISORDER_CORRECTION);
    }

    // A character missing before the last typed one.
    for (const std::string& k : characters_) {
      // Prepends each configured character to e's text over e's own span.
      out.emplace_back(StartOf(vertex_map, e), c, e.score + correction_penalty_, v,
                       CorrectionModelUtils::EncodeEdgeIndex(index, kNoLatinEdge), e.input_type,
                       e.language, e.category, k + e.input, 1.0f, true, MISSING_CORRECTION);
    }
  }

  unsigned m = 0;
  // m indexes the first usable in-edge, the same edge both Apply steps use and the path walk
  // picks.
  if (FirstUsable(input_lattice, v, &m) == nullptr) return;
  if (enable_replacement_correction_) {
    ApplyReplacementCorrection(input_lattice, separator_manager, vertex_map, v, m,
                               correction_lattice);
  }
  if (enable_case_conversion_) {
    ApplyCaseConversion(input_lattice, separator_manager, vertex_map, v, m, correction_lattice);
  }
}

void LatinCorrectionModel::ApplyReplacementCorrection(const InputLattice& input_lattice,
                                                      const SeparatorManager& separator_manager,
                                                      const VertexMap& vertex_map, int v,
                                                      unsigned m,
                                                      CorrectionLattice* correction_lattice) {
  // Guards back(), which the caller has already filled for this vertex.
  if (correction_lattice->empty()) return;
  const InputEdge* found =
      v >= 0 && v <= 0x7FFF ? input_lattice.in_edge_at(static_cast<int16_t>(v), m) : nullptr;
  if (found == nullptr) return;
  const InputEdge& e = *found;
  const int16_t c = static_cast<int16_t>(correction_lattice->size() - 1);
  std::vector<CorrectionEdge>& out = correction_lattice->back();
  // At a segment start, the replacement covers e alone.
  if (IsSegmentStart(separator_manager, e.start_vertex)) {
    for (const std::string& k : characters_) {
      if (seen_inputs_.count(k) != 0) continue;
      out.emplace_back(StartOf(vertex_map, e), c, e.score + correction_penalty_, v,
                       CorrectionModelUtils::EncodeEdgeIndex(m, kNoLatinEdge), e.input_type, e.language,
                       e.category, k, 1.0f, true, REPLACEMENT_CORRECTION);
    }
    return;
  }
  unsigned j = 0;
  // Elsewhere, the replacement spans q and e, keeps q's text and replaces e's; with no usable q,
  // nothing is added.
  const InputEdge* q = FirstUsable(input_lattice, e.start_vertex, &j);
  if (q == nullptr) return;
  for (const std::string& k : characters_) {
    if (seen_inputs_.count(k) != 0) continue;
    out.emplace_back(StartOf(vertex_map, *q), c, e.score + q->score + correction_penalty_, v,
                     CorrectionModelUtils::EncodeEdgeIndex(m, j), e.input_type, e.language,
                     e.category, q->input + k, 1.0f, true, REPLACEMENT_CORRECTION);
  }
}

void LatinCorrectionModel::ApplyCaseConversion(const InputLattice& input_lattice,
                                               const SeparatorManager& separator_manager,
                                               const VertexMap& vertex_map, int v, unsigned m,
                                               CorrectionLattice* correction_lattice) {
  if (correction_lattice->empty()) return;
  const InputEdge* found =
      v >= 0 && v <= 0x7FFF ? input_lattice.in_edge_at(static_cast<int16_t>(v), m) : nullptr;
  if (found == nullptr) return;
  const InputEdge& e = *found;
  const int16_t c = static_cast<int16_t>(correction_lattice->size() - 1);
  std::vector<CorrectionEdge>& out = correction_lattice->back();
  // Only ASCII letters change, so text already in capitals or with no letters leaves changed
  // false.
  const std::string upper = absl::AsciiStrToUpper(e.input);
  const bool changed = upper != e.input;

  if (IsSegmentStart(separator_manager, e.start_vertex)) {
    // A capital typed at a word start also counts as its small letter, with no penalty.
    if (e.input.size() == 1 && e.input[0] >= 'A' && e.input[0] <= 'Z') {
      out.emplace_back(StartOf(vertex_map, e), c, e.score, v,
                       CorrectionModelUtils::EncodeEdgeIndex(m, kNoLatinEdge), e.input_type, e.language,
                       e.category, absl::AsciiStrToLower(e.input), 1.0f, true,
                       REPLACEMENT_CORRECTION);
    }
    // Starts a new pending word here. The code (none, none) marks it for
    // GetReversedOriginalInputPath, and edit_distance 1 records that some letter was converted.
    pending_case_edge_ = std::make_unique<CorrectionEdge>(
        StartOf(vertex_map, e), c, e.score + (changed ? case_conversion_penalty_ : 0.0f), v,
        CorrectionModelUtils::EncodeEdgeIndex(kNoLatinEdge, kNoLatinEdge), e.input_type, e.language, e.category,
        upper, changed ? 1.0f : 0.0f, true, REPLACEMENT_CORRECTION);
    if (changed) out.push_back(*pending_case_edge_);
    return;
  }

  // The pending word continues only through the edge that follows its last letter; after a
  // deletion it would otherwise spell letters that are no longer typed.
  if (pending_case_edge_ != nullptr && pending_case_edge_->input_vertex != e.start_vertex) {
    pending_case_edge_.reset();
  }
  if (pending_case_edge_ != nullptr) {
    CorrectionEdge& pending = *pending_case_edge_;
    pending.end_vertex = c;
    pending.score += e.score;
    // The penalty is charged once per word. For "ab", the first letter gives "A" at s_a+p, and the
    // second gives "AB" at s_a+p+s_b.
    if (pending.edit_distance == 0.0f && changed) pending.score += case_conversion_penalty_;
    pending.input_vertex = v;
    pending.text += upper;
    if (changed) pending.edit_distance = 1.0f;
    // A word typed entirely in capitals keeps edit_distance 0 and is never emitted.
    if (pending.edit_distance != 0.0f) out.push_back(pending);
  }
  // The converted letter alone is offered as well, independent of the pending word.
  if (changed) {
    out.emplace_back(StartOf(vertex_map, e), c, e.score + case_conversion_penalty_, v,
                     CorrectionModelUtils::EncodeEdgeIndex(m, kNoLatinEdge), e.input_type, e.language,
                     e.category, upper, 1.0f, true, REPLACEMENT_CORRECTION);
  }
}

bool LatinCorrectionModel::GetReversedOriginalInputPath(
    const InputLattice& input_lattice, const SeparatorManager& separator_manager,
    const CorrectionEdge& edge, std::vector<lib::lattice::EdgeStub>* path) const {
  path->clear();
  unsigned i1 = 0;
  unsigned i2 = 0;
  CorrectionModelUtils::DecodeEdgeIndex(edge.input_edge_code, &i1, &i2);
  // A valid first index is rebuilt as in the Korean model.
  if (i1 != kNoLatinEdge) {
    path->push_back({edge.input_vertex, static_cast<int32_t>(i1)});
    AppendEdgeBefore(input_lattice, edge.input_vertex, i1, i2, path);
    return true;
  }
  // The pending case edge: the confident edges back to the segment start.
  int u = edge.input_vertex;
  unsigned x = 0;
  // Follows the first usable edge at each step, matching the edges the pending word was built
  // from. It stops at a start vertex of 0 or below, at a separator, or when no usable edge exists.
  while (const InputEdge* in = FirstUsable(input_lattice, u, &x)) {
    path->push_back({u, static_cast<int32_t>(x)});
    if (in->start_vertex <= 0 || separator_manager.IsSeparator(in->start_vertex)) break;
    u = in->start_vertex;
  }
  // Returns true even when no usable edge ends at input_vertex and the path stays empty.
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
