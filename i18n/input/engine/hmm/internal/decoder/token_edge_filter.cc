/*
 * Builds the unknown-token filter on the shared selection routine, whose advisor keeps the least
 * unknown-unit count per vertex.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_edge_filter.h"

#include <cstddef>

#include "i18n/input/engine/hmm/internal/decoder/token_value.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace token_edge_filter_internal {

std::vector<int> SelectByAdvisor(const std::vector<TokenEdge>& edges,
                                 const std::vector<int>& candidates,
                                 LeastSpecialTypeTokenizeAdvisor* advisor) {
  std::vector<int> selected;
  for (int i : candidates) {
    const TokenEdge& edge = edges[i];
    const int units = static_cast<int>(edge.input_path_length);
    // Advice is the old count at the end vertex minus the new one: with no count at vertex 4
    // (taken as 5), unknown edges of 3, 2 and 2 units give 2, 2, 0.
    const int32_t advice = advisor->AdviceAddToken(edge.original_value.id, edge.start_vertex,
                                                   edge.end_vertex, units);
    // Negative advice means a worse count, so the edge is neither selected nor added.
    if (advice < 0) continue;
    // Positive advice drops earlier picks, which no longer reach the least count; zero keeps ties.
    if (advice > 0) selected.clear();
    selected.push_back(i);
    advisor->AddToken(edge.original_value.id, edge.start_vertex, edge.end_vertex, units);
  }
  return selected;
}

}  // namespace token_edge_filter_internal

LeastUnknownFilter::LeastUnknownFilter()
    : advisor_([](uint32_t id) { return token_utils::IsUnknown(id); }) {}

void LeastUnknownFilter::Filter(const std::vector<TokenEdge>& edges, std::vector<bool>* keep) {
  std::vector<int> candidates(edges.size());
  for (size_t i = 0; i < edges.size(); ++i) candidates[i] = static_cast<int>(i);
  keep->assign(edges.size(), false);
  for (int i : token_edge_filter_internal::SelectByAdvisor(edges, candidates, &advisor_)) {
    (*keep)[i] = true;
  }
}

// Vertices are narrowed to the edge's int16_t vertex type.
void LeastUnknownFilter::ResetFrom(int vertex) { advisor_.ResetFrom(static_cast<int16_t>(vertex)); }

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
