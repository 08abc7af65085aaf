/*
 * Builds one list of correction edges for each input vertex. It first copies the in-edges that are
 * valid for the configured characters. Around the first confident in-edge it then adds edges for a
 * missing character, a redundant key and a replaced character. Each edge carries a code of one or
 * two input-edge indices, and GetReversedOriginalInputPath decodes that code to rebuild the typed
 * path. Between calls the model shares only the sorted character list and the penalty.
 */
#include "i18n/input/engine/hmm/internal/corrector/korean_correction_model.h"

#include <algorithm>
#include <set>

#include "i18n/input/engine/hmm/internal/corrector/correction_model_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Language value passed to the validity and confidence checks and stamped on every correction edge
// this model creates.
constexpr int kKorean = 9;
// Second index of a code whose correction covers a single input edge.
constexpr uint32_t kNoKoreanEdge = CorrectionModelUtils::kInvalidEdgeIndex;

const auto kKoreanModelRegistration =
    util_registration::internal::RegisterStatically<CorrectionModelRegisterer>(
        "KoreanCorrectionModel", "i18n/input/engine/hmm/internal/corrector/korean_correction_model",
        util_registration::ClassRegisterer<
            CorrectionModelInterface,
            const proto::CorrectionModelSetting&>::Create<KoreanCorrectionModel>);

// The first in-edge of `vertex` that is valid for `characters` and confident.
bool FindConfident(const InputLattice& lattice, int vertex,
                   const std::vector<std::string>& characters, unsigned* index) {
  // A vertex outside the int16 range cannot be cast to the lattice's index type, so it is treated
  // as having no confident edge.
  if (vertex < 0 || vertex > 0x7FFF) return false;
  return CorrectionModelUtils::FindConfidentInputIndex(lattice, static_cast<short>(vertex),
                                                       kKorean, &characters, index);
}

}  // namespace

KoreanCorrectionModel::KoreanCorrectionModel(const proto::CorrectionModelSetting& setting)
    : correction_penalty_(setting.correction_penalty()) {
  string_utils::SplitToUTF8Chars(setting.correction_chars(), &characters_);
  // IsValidInputEdge searches the list by bisection.
  std::sort(characters_.begin(), characters_.end());
}

void KoreanCorrectionModel::CorrectInputVertex(const InputLattice& input_lattice,
                                               const SeparatorManager& /*separator_manager*/,
                                               const VertexMap& vertex_map, int v,
                                               CorrectionLattice* correction_lattice) {
  // The list is appended before any early return, so each call adds exactly one list, even an
  // empty one.
  correction_lattice->emplace_back();
  const int c = static_cast<int>(correction_lattice->size()) - 1;
  std::vector<CorrectionEdge>& out = correction_lattice->back();
  // This is room for one missing and at most one replacement edge per character, plus the two
  // redundancy edges. For example, 3 characters reserve 8, and the copied edges can grow it
  // further.
  out.reserve(2 * characters_.size() + 2);
  auto start_of = [&vertex_map](const InputEdge& x) {
    return static_cast<int16_t>(vertex_map.SourceToCorrection(x.start_vertex));
  };
  const int16_t end = static_cast<int16_t>(c);

  // Holds the texts of the copied edges, so the replacement loop skips characters already typed at
  // this vertex.
  std::set<std::string> seen;
  const auto* in_edges =
      v >= 0 && v <= 0x7FFF ? input_lattice.in_edges(static_cast<int16_t>(v)) : nullptr;
  if (in_edges == nullptr) return;
  for (size_t i = 0; i < in_edges->size(); ++i) {
    const InputEdge& x = (*in_edges)[i];
    if (!CorrectionModelUtils::IsValidInputEdge(x, kKorean, &characters_)) continue;
    out.emplace_back(start_of(x), end, x.score, v,
                     CorrectionModelUtils::EncodeEdgeIndex(static_cast<unsigned>(i), kNoKoreanEdge),
                     NORMAL_INPUT, x.language, x.category, x.input, 0.0f, true, NO_CORRECTION);
    seen.insert(x.input);
  }

  unsigned i1 = 0;
  // Without a confident in-edge, only the copies are kept.
  if (!FindConfident(input_lattice, v, characters_, &i1)) return;
  const InputEdge& e1 = (*in_edges)[i1];
  unsigned i2 = 0;
  // has_e2 tells whether a confident edge precedes e1, which the redundancy edges need.
  const bool has_e2 = FindConfident(input_lattice, e1.start_vertex, characters_, &i2);
  const int16_t s1 = start_of(e1);

  // Each missing edge spans e1's input and appends one character to e1's text. Its score is the
  // penalty alone, not e1's score.
  for (const std::string& k : characters_) {
    out.emplace_back(s1, end, correction_penalty_, v,
                     CorrectionModelUtils::EncodeEdgeIndex(i1, kNoKoreanEdge), NORMAL_INPUT, kKorean,
                     e1.category, e1.input + k, 1.0f, true, MISSING_CORRECTION);
  }

  // The first redundancy edge spans e2 and e1 but keeps only e2's text, dropping e1. It costs both
  // scores plus the penalty, so scores 1 and 2 with penalty 3 give 6.
  if (e1.start_vertex > 0 && has_e2) {
    const InputEdge& e2 = *input_lattice.in_edge_at(e1.start_vertex, i2);
    const float score = e2.score + e1.score + correction_penalty_;
    const int16_t s2 = start_of(e2);
    out.emplace_back(s2, end, score, v, CorrectionModelUtils::EncodeEdgeIndex(i1, i2),
                     NORMAL_INPUT, kKorean, e2.category, e2.input, 1.0f, true,
                     REDUNDANCY_CORRECTION);
    // When e2 starts at correction vertex 0, a second edge with the same span and score keeps e1's
    // text instead, dropping e2.
    if (s2 == 0) {
      out.emplace_back(0, end, score, v, CorrectionModelUtils::EncodeEdgeIndex(i1, i2),
                       NORMAL_INPUT, kKorean, e1.category, e1.input, 1.0f, true,
                       REDUNDANCY_CORRECTION);
    }
  }

  // A replacement swaps e1's text for each configured character not already copied, at e1's score
  // plus the penalty.
  for (const std::string& k : characters_) {
    if (seen.count(k) != 0) continue;
    out.emplace_back(s1, end, e1.score + correction_penalty_, v,
                     CorrectionModelUtils::EncodeEdgeIndex(i1, kNoKoreanEdge), NORMAL_INPUT, kKorean,
                     e1.category, k, 1.0f, true, REPLACEMENT_CORRECTION);
  }
}

bool KoreanCorrectionModel::GetReversedOriginalInputPath(
    const InputLattice& input_lattice, const SeparatorManager& /*separator_manager*/,
    const CorrectionEdge& edge, std::vector<lib::lattice::EdgeStub>* path) const {
  unsigned i1 = 0;
  unsigned i2 = 0;
  // i1 is the edge ending at input_vertex, and i2 is the edge before it or the invalid index.
  CorrectionModelUtils::DecodeEdgeIndex(edge.input_edge_code, &i1, &i2);
  if (i1 == CorrectionModelUtils::kInvalidEdgeIndex) return false;
  path->clear();
  // The path is reversed: the edge ending at input_vertex comes first, then AppendEdgeBefore adds
  // what i2 names.
  path->push_back({edge.input_vertex, static_cast<int32_t>(i1)});
  AppendEdgeBefore(input_lattice, edge.input_vertex, i1, i2, path);
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
