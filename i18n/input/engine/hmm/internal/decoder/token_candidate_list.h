// TokenCandidateList: answers which tokens could stand at a vertex range of the input, from the
// token lattice. Fill(range) collects every token edge that starts at the range's start vertex
// and ends inside the range, keeps one edge per (end vertex, original token), ranks them, and
// groups them into candidates by their display string; selecting a candidate hands the engine
// its range and token values for the token selection manager.
//
//   TokenCandidateList list(token_lattice, &token_decoder, &string_provider, &recorder,
//                           &composition_score_provider);
//   if (list.Fill({2, 5})) {
//     std::string text = list.GetTokenCandidateString(0);
//     list.GetTokenCandidate(0, &range, &values);
//   }
//
// Ranking: a higher strategy score first, then a higher best score to the lattice's end plus
// ranking score, then a longer display string, then the smaller string in byte order. Corrected
// edges are never listed, nor source tokens of a language listed as having no token candidates.
//
// Borrows the lattice, the path factory, the string provider, the best-path recorder and the
// strategy score provider; all must outlive the list. The candidates point into the token
// lattice and are valid only until it changes. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CANDIDATE_LIST_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CANDIDATE_LIST_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/node_hash_map.h"
#include "i18n/input/engine/hmm/internal/decoder/token_candidate_strategy_score_provider.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_string_provider.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// A string provider for one Fill: asks the wrapped provider at most once per edge.
class CachedTokenStringProvider : public TokenStringProviderInterface {
 public:
  explicit CachedTokenStringProvider(const TokenStringProviderInterface* provider)
      : provider_(provider) {}
  std::string GetTokenEdgeString(const TokenEdge& edge) const override;

 private:
  const TokenStringProviderInterface* provider_;
  mutable absl::node_hash_map<const TokenEdge*, std::string> cache_;
};

// Edge a ranks before edge b: a higher strategy score, else a higher best score from its end
// vertex to the lattice's end plus its ranking score, else a longer display string, else the
// smaller display string in byte order.
class TokenCandidateComparator {
 public:
  TokenCandidateComparator(const TokenStringProviderInterface* string_provider,
                           LatticeBestPathToEndRecorder* best_path_recorder,
                           TokenCandidateStrategyScoreProvider* strategy_score_provider)
      : string_provider_(string_provider),
        best_path_recorder_(best_path_recorder),
        strategy_score_provider_(strategy_score_provider) {}

  bool operator()(const TokenEdge* a, const TokenEdge* b) const;

 private:
  const TokenStringProviderInterface* string_provider_;
  LatticeBestPathToEndRecorder* best_path_recorder_;
  TokenCandidateStrategyScoreProvider* strategy_score_provider_;
};

class TokenCandidateList {
 public:
  // One listed candidate: its display string and its edges, all over the same vertex range.
  struct TokenCandidate {
    std::string string;
    std::vector<const TokenEdge*> edges;
  };

  TokenCandidateList(const TokenLattice& lattice, const TokenEdgePathIteratorFactory* path_factory,
                     const TokenStringProviderInterface* token_string_provider,
                     LatticeBestPathToEndRecorder* best_path_recorder,
                     TokenCandidateStrategyScoreProvider* strategy_score_provider);
  TokenCandidateList(const TokenCandidateList&) = delete;
  TokenCandidateList& operator=(const TokenCandidateList&) = delete;

  // Lists the candidates of `range`; true when there is at least one. A range ending past the
  // lattice's last vertex answers false and keeps the previous candidates.
  bool Fill(const lib::lattice::Range& range);
  // Empties the list, as when the token lattice its candidates point into is decoded anew.
  void Reset() { candidates_.clear(); }

  // False when `i` is not a candidate index. Otherwise `range` (when given) receives the
  // candidate's vertex range and `values` (when given) is appended the original token value of
  // each of its edges, in order.
  bool GetTokenCandidate(int i, lib::lattice::Range* range,
                         std::vector<const TokenValue*>* values) const;
  // The candidate's display string; "" when `i` is not a candidate index.
  std::string GetTokenCandidateString(int i) const;
  int GetTokenCandidateCount() const { return static_cast<int>(candidates_.size()); }

  // Whether the edge was read from a source token of a bulk input: the last input edge under it
  // with a non-empty text has input type SOURCE_TOKEN_INPUT.
  bool IsSourceToken(const TokenEdge& edge) const;

  // The proto::Language values whose source tokens are never listed.
  void set_no_token_candidate_languages(std::vector<int32_t> languages) {
    no_token_candidate_languages_ = std::move(languages);
  }
  const std::vector<TokenCandidate>& candidates() const { return candidates_; }

 private:
  // The listable edges from `range.start` that end inside the range, in lattice order.
  std::vector<const TokenEdge*> CollectEdges(const lib::lattice::Range& range, int last) const;
  bool IsListable(const TokenEdge& edge, const lib::lattice::Range& range) const;

  std::vector<TokenCandidate> candidates_;
  const TokenLattice& lattice_;
  const TokenEdgePathIteratorFactory* token_path_factory_;
  const TokenStringProviderInterface* token_string_provider_;
  LatticeBestPathToEndRecorder* best_path_recorder_;
  TokenCandidateStrategyScoreProvider* strategy_score_provider_;
  std::vector<int32_t> no_token_candidate_languages_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CANDIDATE_LIST_H_
