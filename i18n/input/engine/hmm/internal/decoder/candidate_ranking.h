// How the candidate list orders its candidates: a comparator built from an integer strategy score,
// which sorts candidates into classes (for example those covering the whole input before those
// covering part of it), and a float ranking score within a class. Ties go to the candidate's own
// score, then to its state fingerprint read as a signed number, so that the order is total.
//
//   FullRangeFirstStrategyScore strategy(range, {.boost_non_completion_candidates = true});
//   GetBestPathUnigramScore ranking(&recorder, /*exclude_last_vertex=*/false);
//   CandidateScoreComparator<FullRangeFirstStrategyScore, GetBestPathUnigramScore> before(
//       strategy, ranking);
//   std::stable_sort(candidates.begin(), candidates.end(), before);
//
// The scores read only what the candidate holds (its cached text is not computed here: a missing
// text never counts as one character). Building a comparator over an empty std::function is a
// programming error (a fatal check). The recorder is not owned and must outlive the scores. Not
// thread-safe: the recorder computes its bounds lazily.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_RANKING_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_RANKING_H_

#include <cstdint>
#include <functional>
#include <utility>

#include "absl/log/check.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// Whether the candidate's cached text is exactly one character by its lead byte's step; an empty
// text is not.
bool IsCachedTextOneCharacter(const Candidate& candidate);
// The first state of the first path of a path candidate, or the state of another one; null when
// there is none.
const DecodingState* LeadStateOf(const Candidate& candidate);

// Steps 2 to 4 of the comparator: ranking score, own score, signed fingerprint.
template <typename Ranking>
bool RankedBefore(const Ranking& ranking, const Candidate& a, const Candidate& b) {
  const float ranking_a = ranking(a);
  const float ranking_b = ranking(b);
  if (ranking_a != ranking_b) return ranking_a > ranking_b;
  if (a.score() != b.score()) return a.score() > b.score();
  return static_cast<int32_t>(a.GetFingerprint()) < static_cast<int32_t>(b.GetFingerprint());
}

// Scorers other than std::function are always callable.
template <typename Scorer>
void CheckScorerIsSet(const Scorer&) {}
template <typename Result>
void CheckScorerIsSet(const std::function<Result(const Candidate&)>& scorer) {
  CHECK(scorer != nullptr) << "a candidate comparator over an empty scorer";
}

// The comparator of the list: true when `a` ranks before `b`.
template <typename Strategy, typename Ranking>
class CandidateScoreComparator {
 public:
  CandidateScoreComparator(Strategy strategy, Ranking ranking)
      : strategy_(std::move(strategy)), ranking_(std::move(ranking)) {
    CheckScorerIsSet(strategy_);
    CheckScorerIsSet(ranking_);
  }

  bool operator()(const Candidate& a, const Candidate& b) const {
    const int32_t strategy_a = strategy_(a);
    const int32_t strategy_b = strategy_(b);
    if (strategy_a != strategy_b) return strategy_a > strategy_b;
    return RankedBefore(ranking_, a, b);
  }

 private:
  Strategy strategy_;
  Ranking ranking_;
};

// A comparator without the strategy term.
struct EmptyStrategyScore {};

template <typename Ranking>
class CandidateScoreComparator<EmptyStrategyScore, Ranking> {
 public:
  CandidateScoreComparator(EmptyStrategyScore, Ranking ranking) : ranking_(std::move(ranking)) {
    CheckScorerIsSet(ranking_);
  }

  bool operator()(const Candidate& a, const Candidate& b) const {
    return RankedBefore(ranking_, a, b);
  }

 private:
  Ranking ranking_;
};

// Strategy scores.

// One-character candidates over confirmed tokens reaching the range end first (4, or 2 for
// auto-completions), then path candidates (1), then the rest (0).
class CangjieStrategyScore {
 public:
  explicit CangjieStrategyScore(const lib::lattice::Range& range) : range_(range) {}
  int32_t operator()(const Candidate& candidate) const;

 private:
  lib::lattice::Range range_;
};

// Candidates reaching the range end first, with bonuses for path, confident-token-path, token
// and non-completion kinds as the flags ask. Scores lie between 0 and 10.
class FullRangeFirstStrategyScore {
 public:
  struct Flags {
    bool boost_single_state_paths = false;
    bool boost_path_candidates = false;
    bool boost_non_completion_candidates = false;
    bool boost_confident_token_paths = false;
    bool exclude_last_vertex = false;
    bool full_range_boost_confident_only = false;
  };

  FullRangeFirstStrategyScore(const lib::lattice::Range& range, const Flags& flags)
      : range_(range), flags_(flags) {}
  int32_t operator()(const Candidate& candidate) const;

 private:
  lib::lattice::Range range_;
  Flags flags_;
};

// The part of the range a candidate covers, plus 1 for a one-state path with
// `boost_single_state_paths`.
class GetLongerVertexRangeFirstStrategyScore {
 public:
  GetLongerVertexRangeFirstStrategyScore(const lib::lattice::Range& range,
                                         bool boost_single_state_paths)
      : range_(range), boost_single_state_paths_(boost_single_state_paths) {}
  int32_t operator()(const Candidate& candidate) const;

 private:
  lib::lattice::Range range_;
  bool boost_single_state_paths_;
};

// Ranking scores.

// The candidate's score plus the best score from its actual end vertex to the lattice end.
class GetBestPathUnigramScore {
 public:
  GetBestPathUnigramScore(LatticeBestPathToEndRecorder* recorder, bool exclude_last_vertex)
      : recorder_(recorder), exclude_last_vertex_(exclude_last_vertex) {}
  float operator()(const Candidate& candidate) const;

 private:
  LatticeBestPathToEndRecorder* recorder_;
  bool exclude_last_vertex_;
};

// A one-character candidate over confirmed tokens ending at the range end ranks by its lead
// state's channel and word scores; others as GetBestPathUnigramScore.
class CangjieRankingScore {
 public:
  CangjieRankingScore(LatticeBestPathToEndRecorder* recorder, bool exclude_last_vertex,
                      const lib::lattice::Range& range)
      : unigram_(recorder, exclude_last_vertex), range_(range) {}
  float operator()(const Candidate& candidate) const;

 private:
  GetBestPathUnigramScore unigram_;
  lib::lattice::Range range_;
};

// The candidate's own score.
struct GetSimpleRankingScore {
  float operator()(const Candidate& candidate) const { return candidate.score(); }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_RANKING_H_
