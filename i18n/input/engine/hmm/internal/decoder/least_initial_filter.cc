#include <cstddef>
#include <vector>

#include "absl/log/check.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The language of digit tokens (proto::Language DIGIT): digits are never initials, and a digit
// edge always counts for the confident pass of later vertices.
constexpr int16_t kDigitLanguage = 300;

bool IsInitialId(uint32_t id) { return token_utils::IsInitial(id); }

// The indices of the edges still pending, in order; only the confident ones when
// `confident_only`.
std::vector<int> PendingEdges(const std::vector<TokenEdge>& edges,
                              const std::vector<LeastInitialFilter::ACTION>& actions,
                              bool confident_only) {
  std::vector<int> pending;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (actions[i] != LeastInitialFilter::PENDING) continue;
    if (confident_only && !edges[i].confident) continue;
    pending.push_back(static_cast<int>(i));
  }
  return pending;
}

}  // namespace

LeastInitialFilter::LeastInitialFilter(int language)
    : language_(language), confident_advisor_(IsInitialId), advisor_(IsInitialId) {}

void LeastInitialFilter::ResetFrom(int vertex) {
  confident_advisor_.ResetFrom(static_cast<int16_t>(vertex));
  advisor_.ResetFrom(static_cast<int16_t>(vertex));
}

void LeastInitialFilter::Filter(const std::vector<TokenEdge>& edges, std::vector<bool>* keep) {
  using token_edge_filter_internal::SelectByAdvisor;
  // Edges of other languages are kept untouched.
  std::vector<ACTION> actions(edges.size(), PENDING);
  for (size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].value.language != language_) actions[i] = KEEP;
  }

  // Confident pass: the confident edges compete among themselves first, and what they reach
  // becomes the count every other edge is measured against.
  const std::vector<int> confident = PendingEdges(edges, actions, /*confident_only=*/true);
  for (int i : SelectByAdvisor(edges, confident, &confident_advisor_)) {
    actions[i] = KEEP;
    const TokenEdge& edge = edges[i];
    // AddToken accepts every token; a refusal would mean the counts are corrupt.
    const bool ok = advisor_.AddToken(edge.original_value.id, edge.start_vertex,
                                      edge.end_vertex, static_cast<int>(edge.input_path_length));
    CHECK(ok);
  }

  // Second pass: every edge still pending against the counts of all kept edges.
  const std::vector<int> pending = PendingEdges(edges, actions, /*confident_only=*/false);
  for (int i : SelectByAdvisor(edges, pending, &advisor_)) actions[i] = KEEP;

  // Digit edges always count for the confident pass of later vertices.
  for (const TokenEdge& edge : edges) {
    if (edge.value.language != kDigitLanguage) continue;
    confident_advisor_.AddToken(edge.original_value.id, edge.start_vertex, edge.end_vertex,
                                static_cast<int>(edge.input_path_length));
  }

  keep->resize(edges.size());
  for (size_t i = 0; i < edges.size(); ++i) (*keep)[i] = actions[i] == KEEP;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
