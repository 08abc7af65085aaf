/*
 * Builds the ranked candidate list for a vertex range of the token lattice. Fill collects the
 * listable out-edges of range.start and drops repeats of one original token per end vertex. It
 * then sorts with TokenCandidateComparator over a per-call string cache and groups edges by
 * display string. The accessors read what the last successful Fill built, and its edge pointers
 * point into the lattice.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_candidate_list.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Two edges over the same span read as the same token before expansion.
bool ExpandedBySameOriginalToken(const TokenEdge* a, const TokenEdge* b) {
  // Start vertices are not compared because every edge Fill collects starts at range.start, so
  // equal end vertices mean the same span.
  return a->end_vertex == b->end_vertex &&
         a->original_value.language == b->original_value.language &&
         a->original_value.id == b->original_value.id &&
         a->original_value.prefix_matched == b->original_value.prefix_matched;
}

// Brings edges with the same end vertex together, ordered by original value, ahead of the second
// std::unique pass.
struct TokenEdgeComparator {
  bool operator()(const TokenEdge* a, const TokenEdge* b) const {
    if (a->end_vertex != b->end_vertex) return a->end_vertex < b->end_vertex;
    return a->original_value.LessThan(b->original_value);
  }
};

// std::unique drops only adjacent repeats and keeps the first of each run, which is why Fill runs
// it both before and after sorting.
void RemoveRepeatsOfSameOriginalToken(std::vector<const TokenEdge*>* edges) {
  edges->erase(std::unique(edges->begin(), edges->end(), ExpandedBySameOriginalToken),
               edges->end());
}

}  // namespace

std::string CachedTokenStringProvider::GetTokenEdgeString(const TokenEdge& edge) const {
  auto it = cache_.find(&edge);
  // Edge addresses are the keys, so each edge's string is fetched from the wrapped provider once.
  // This matters because the comparator asks for both strings whenever the scores tie.
  if (it == cache_.end()) it = cache_.emplace(&edge, provider_->GetTokenEdgeString(edge)).first;
  return it->second;
}

// Higher scores rank first. With equal strategy scores, edge a with best-to-end -2 and ranking -1
// (sum -3) ranks before edge b with -1 and -3 (sum -4). Two identical strings compare as not less,
// so stable_sort keeps their prior order.
bool TokenCandidateComparator::operator()(const TokenEdge* a, const TokenEdge* b) const {
  const float strategy_a = strategy_score_provider_->GetStrategyScore(*a);
  const float strategy_b = strategy_score_provider_->GetStrategyScore(*b);
  if (strategy_a != strategy_b) return strategy_a > strategy_b;
  const float path_a = best_path_recorder_->GetBestScoreToEnd(a->end_vertex) + a->ranking_score;
  const float path_b = best_path_recorder_->GetBestScoreToEnd(b->end_vertex) + b->ranking_score;
  if (path_a != path_b) return path_a > path_b;
  const std::string string_a = string_provider_->GetTokenEdgeString(*a);
  const std::string string_b = string_provider_->GetTokenEdgeString(*b);
  if (string_a.size() != string_b.size()) return string_a.size() > string_b.size();
  // The sizes are equal at this point, so memcmp over that size compares the whole strings byte by
  // byte.
  return std::memcmp(string_a.data(), string_b.data(), string_a.size()) < 0;
}

TokenCandidateList::TokenCandidateList(const TokenLattice& lattice,
                                       const TokenEdgePathIteratorFactory* path_factory,
                                       const TokenStringProviderInterface* token_string_provider,
                                       LatticeBestPathToEndRecorder* best_path_recorder,
                                       TokenCandidateStrategyScoreProvider* strategy_score_provider)
    : lattice_(lattice),
      token_path_factory_(path_factory),
      token_string_provider_(token_string_provider),
      best_path_recorder_(best_path_recorder),
      strategy_score_provider_(strategy_score_provider) {}

// The first input edge with non-empty text that the path walk meets decides. If every input edge
// has empty text, the edge is not a source token.
bool TokenCandidateList::IsSourceToken(const TokenEdge& edge) const {
  for (auto it = token_path_factory_->GetIterator(edge); !it.Done(); it.Next()) {
    if (!it.edge().input.empty()) return it.edge().input_type == SOURCE_TOKEN_INPUT;
  }
  return false;
}

bool TokenCandidateList::IsListable(const TokenEdge& edge,
                                    const lib::lattice::Range& range) const {
  // The out-edge walk is bounded by the lattice's last vertex, not by the range, so edges ending
  // past range.end are dropped here.
  if (edge.end_vertex > range.end || edge.corrected) return false;
  const bool unlisted_language =
      std::find(no_token_candidate_languages_.begin(), no_token_candidate_languages_.end(),
                edge.value.language) != no_token_candidate_languages_.end();
  // `&&` evaluates left first, so the input path is walked only for edges whose language is on the
  // no-candidate list.
  return !(unlisted_language && IsSourceToken(edge));
}

std::vector<const TokenEdge*> TokenCandidateList::CollectEdges(const lib::lattice::Range& range,
                                                               int last) const {
  std::vector<const TokenEdge*> edges;
  for (TokenLattice::OutEdgeIterator it(&lattice_, range.start, last, /*check_reachable=*/true);
       !it.Done(); it.Next()) {
    if (IsListable(it.edge(), range)) edges.push_back(&it.edge());
  }
  return edges;
}

bool TokenCandidateList::Fill(const lib::lattice::Range& range) {
  // With vertex_count 7 the last vertex is 6, so range {2, 6} is filled while {2, 7} returns false
  // and leaves candidates_ untouched. An empty lattice clamps to 0.
  const int last = std::max<int>(static_cast<int>(lattice_.vertex_count()) - 1, 0);
  if (last < range.end) return false;

  std::vector<const TokenEdge*> edges = CollectEdges(range, last);
  RemoveRepeatsOfSameOriginalToken(&edges);
  // Each (end vertex, original token) keeps its first edge in lattice order.
  std::stable_sort(edges.begin(), edges.end(), TokenEdgeComparator());
  RemoveRepeatsOfSameOriginalToken(&edges);
  const CachedTokenStringProvider strings(token_string_provider_);
  std::stable_sort(edges.begin(), edges.end(),
                   TokenCandidateComparator(&strings, best_path_recorder_,
                                            strategy_score_provider_));

  candidates_.clear();
  // Maps a display string to its candidate's index. Edges arrive best first, so a candidate's
  // range is the span of its best edge.
  std::map<std::string, size_t> candidate_of_string;
  for (const TokenEdge* edge : edges) {
    std::string text = strings.GetTokenEdgeString(*edge);
    const auto found = candidate_of_string.find(text);
    if (found == candidate_of_string.end()) {
      candidate_of_string.emplace(text, candidates_.size());
      candidates_.push_back({std::move(text), {edge}});
      continue;
    }
    // The same string over another span is a worse-ranked duplicate: dropped.
    TokenCandidate& candidate = candidates_[found->second];
    const TokenEdge* first = candidate.edges.front();
    // An edge joins only when it has the first edge's exact span. A second 2 -> 5 edge shown as
    // "ab" joins a 2 -> 5 "ab" candidate, while a 2 -> 4 edge shown as "ab" is dropped.
    if (edge->start_vertex == first->start_vertex && edge->end_vertex == first->end_vertex) {
      candidate.edges.push_back(edge);
    }
  }
  return !candidates_.empty();
}

bool TokenCandidateList::GetTokenCandidate(int i, lib::lattice::Range* range,
                                           std::vector<const TokenValue*>* values) const {
  if (i < 0 || i >= GetTokenCandidateCount()) return false;
  const TokenCandidate& candidate = candidates_[static_cast<size_t>(i)];
  if (range != nullptr) {
    range->start = candidate.edges.front()->start_vertex;
    range->end = candidate.edges.front()->end_vertex;
  }
  if (values != nullptr) {
    // `values` is appended to, never cleared, so anything already in it stays in front.
    for (const TokenEdge* edge : candidate.edges) values->push_back(&edge->original_value);
  }
  return true;
}

std::string TokenCandidateList::GetTokenCandidateString(int i) const {
  if (i < 0 || i >= GetTokenCandidateCount()) return "";
  return candidates_[static_cast<size_t>(i)].string;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
