/*
 * Implements the shared checks of the correction models. An input edge is usable by its type,
 * language, text and an optional character list. The confident-edge finder scans a vertex's
 * in-edges with that check, and two 16-bit in-edge indexes are packed into one integer.
 */
#include "i18n/input/engine/hmm/internal/corrector/correction_model_utils.h"

#include <algorithm>

namespace i18n_input {
namespace engine {
namespace hmm {

bool CorrectionModelUtils::IsValidInputEdge(const InputEdge& edge, int language,
                                            const std::vector<std::string>* characters) {
  if (edge.input_type != NORMAL_INPUT) return false;
  // Language 26 on either side, or -1 asked, matches anything; otherwise the languages must be
  // equal. For example, asking 9 for an edge of 16 fails, while asking -1 or 26 passes.
  if (language != kInvalidLanguageId && language != 26 && edge.language != 26 &&
      edge.language != language) {
    return false;
  }
  if (edge.input.empty()) return false;
  if (characters == nullptr) return true;
  // Matches the whole text against the list, so a multi-character text needs its own entry, and
  // the list must be sorted.
  return std::binary_search(characters->begin(), characters->end(), edge.input);
}

bool CorrectionModelUtils::FindConfidentInputIndex(const InputLattice& lattice,
                                                   const short& vertex, int language,
                                                   const std::vector<std::string>* characters,
                                                   unsigned* index) {
  const int64_t count = lattice.vertex_count();
  const int64_t last_vertex = count > 0 ? count - 1 : 0;
  // With an empty lattice last_vertex is 0, so every vertex fails here; vertex 0 fails in all
  // cases.
  if (vertex <= 0 || vertex > last_vertex) return false;
  const auto* in_edges = lattice.in_edges(vertex);
  if (in_edges == nullptr) return false;
  for (size_t i = 0; i < in_edges->size(); ++i) {
    const InputEdge& edge = (*in_edges)[i];
    if (edge.confident && IsValidInputEdge(edge, language, characters)) {
      *index = static_cast<unsigned>(i);
      return true;
    }
  }
  return false;
}

bool CorrectionModelUtils::FindConfidentInputIndex(const InputLattice& lattice,
                                                   const short& vertex,
                                                   const std::vector<std::string>* characters,
                                                   unsigned* index) {
  return FindConfidentInputIndex(lattice, vertex, kInvalidLanguageId, characters, index);
}

uint32_t CorrectionModelUtils::EncodeEdgeIndex(unsigned first, unsigned second) {
  // Each half ends up 16 bits wide: first through the mask, second because the result is 32 bits.
  // For example, (0x12345, 0x10007) gives 0x00072345.
  return static_cast<uint32_t>((second << kEdgeIndexBitsNum) | (first & kInvalidEdgeIndex));
}

void CorrectionModelUtils::DecodeEdgeIndex(unsigned code, unsigned* first, unsigned* second) {
  if (first != nullptr) *first = code & kInvalidEdgeIndex;
  if (second != nullptr) *second = code >> kEdgeIndexBitsNum;
}

bool CorrectionModelUtils::StartVertexAndScoreComparator(const TokenEdge& a, const TokenEdge& b) {
  if (a.start_vertex != b.start_vertex) return a.start_vertex < b.start_vertex;
  return a.score > b.score;
}

void AppendEdgeBefore(const InputLattice& lattice, int vertex, unsigned last, unsigned before,
                      std::vector<lib::lattice::EdgeStub>* path) {
  // Vertices above 0x7FFF are refused because the lookup takes a 16-bit vertex.
  if (before == CorrectionModelUtils::kInvalidEdgeIndex || vertex < 0 || vertex > 0x7FFF) return;
  const InputEdge* edge = lattice.in_edge_at(static_cast<int16_t>(vertex), last);
  if (edge == nullptr) return;
  // The stub pairs the start vertex of the last edge with `before`, the in-edge index of the
  // earlier edge there.
  path->push_back({edge->start_vertex, static_cast<int32_t>(before)});
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
