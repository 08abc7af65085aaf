// Token edge filters: judge, together, all new token edges that end at one vertex and drop those
// that would make the best reading up to that vertex worse by a count of special input.
//
//   LeastUnknownFilter keeps the edges that lead to the fewest input units covered by unknown
//   tokens; LeastInitialFilter those that lead to the fewest units covered by initials
//   (incomplete syllables) of one language.
//
// Both rest on LeastSpecialTypeTokenizeAdvisor (tokenize_advisor.h). Their counts persist from
// vertex to vertex: only edges that pass through a filter (and, for the initial filter, digit
// edges) enter them. The token decoder owns its filters, calls Filter once per vertex with the
// vertex's pending edges and resets them with itself. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_FILTER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_FILTER_H_

#include <cstdint>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/tokenize_advisor.h"

namespace i18n_input {
namespace engine {
namespace hmm {

namespace token_edge_filter_internal {

// Selects among `candidates` (edge indices, in order) by `advisor`: a candidate that would
// worsen the least count at its end vertex is skipped, one that improves it replaces the
// selection so far; every selected edge is added to the advisor. The advisor sees each edge's
// original token id, its vertices and its input path length.
std::vector<int> SelectByAdvisor(const std::vector<TokenEdge>& edges,
                                 const std::vector<int>& candidates,
                                 LeastSpecialTypeTokenizeAdvisor* advisor);

}  // namespace token_edge_filter_internal

class TokenEdgeFilter {
 public:
  virtual ~TokenEdgeFilter() = default;
  // Sets `*keep` to one flag per edge, true to keep the edge.
  virtual void Filter(const std::vector<TokenEdge>& edges, std::vector<bool>* keep) = 0;
  // Forgets its state from `vertex` on.
  virtual void ResetFrom(int vertex) = 0;
};

class LeastUnknownFilter : public TokenEdgeFilter {
 public:
  LeastUnknownFilter();

  void Filter(const std::vector<TokenEdge>& edges, std::vector<bool>* keep) override;
  void ResetFrom(int vertex) override;

 private:
  LeastSpecialTypeTokenizeAdvisor advisor_;
};

class LeastInitialFilter : public TokenEdgeFilter {
 public:
  // What the filter decided for an edge.
  enum ACTION : int32_t {
    PENDING = 0,
    KEEP = 2,
  };

  // Judges the edges whose value language is `language` (a proto::Language); keeps the others.
  explicit LeastInitialFilter(int language);

  // A confident edge is preferred: the confident edges are selected first, then every edge
  // still pending against the counts that selection left.
  void Filter(const std::vector<TokenEdge>& edges, std::vector<bool>* keep) override;
  void ResetFrom(int vertex) override;

 private:
  int32_t language_;
  // Fed with the confident edges kept and with digit edges.
  LeastSpecialTypeTokenizeAdvisor confident_advisor_;
  // Fed with every edge kept.
  LeastSpecialTypeTokenizeAdvisor advisor_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_EDGE_FILTER_H_
