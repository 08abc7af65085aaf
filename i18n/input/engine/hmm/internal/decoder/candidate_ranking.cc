/*
 * Implements the strategy and ranking scores declared in the header, plus two helpers they share.
 * A strategy score puts a candidate into an integer class from how far its end vertex reaches
 * against `range_.end` and from its type. A ranking score then orders candidates inside a class by
 * a float. `IsCachedTextOneCharacter` and `LeadStateOf` let both Cangjie scores pick out
 * one-character candidates over confirmed tokens.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate_ranking.h"

#include <algorithm>

#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

bool IsCompletionType(CandidateType type) {
  return type == CandidateType::AUTO_COMPLETION || type == CandidateType::VITERBI_AUTO_COMPLETION;
}

bool IsConfidentTokenPathType(CandidateType type) {
  return type == CandidateType::CONFIDENT_TOKEN_PATH ||
         type == CandidateType::CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE;
}

// A one-character candidate over confirmed tokens, the class the Cangjie scores favour.
bool IsConfirmedOneCharacter(const Candidate& candidate) {
  if (!IsCachedTextOneCharacter(candidate)) return false;
  const DecodingState* lead = LeadStateOf(candidate);
  return lead != nullptr && (lead->flags & kConfirmedTokenPathState) != 0;
}

bool IsOneStatePath(const Candidate& candidate) {
  return IsPathCandidateType(candidate.type()) && candidate.min_path_length() == 1;
}

}  // namespace

bool IsCachedTextOneCharacter(const Candidate& candidate) {
  const std::string& text = candidate.cached_string();
  if (text.empty()) return false;
  // One character only when a single UTF-8 step lands exactly on the end. A three-byte character
  // steps to data()+3 == end; two characters stop short of the end.
  return string_utils::AdvanceOneUTF8Character(text.data()) == text.data() + text.size();
}

const DecodingState* LeadStateOf(const Candidate& candidate) {
  if (!IsPathCandidateType(candidate.type())) return candidate.GetDecodingState();
  const ScoredStatePathVector* paths = candidate.GetStatePaths();
  // Null when there is no path vector or the first path is empty, so callers must check before
  // dereferencing.
  if (paths == nullptr || paths->paths.empty() || paths->paths.front().empty()) return nullptr;
  return paths->paths.front().front();
}

int32_t CangjieStrategyScore::operator()(const Candidate& candidate) const {
  // Uses >=, so candidates ending past the range end still qualify; CangjieRankingScore below
  // requires == instead.
  if (candidate.GetEndVertexIndex() >= range_.end && IsConfirmedOneCharacter(candidate)) {
    // For example, a confirmed one-character auto-completion scores 2 and a plain one scores 4,
    // both above any path candidate's 1.
    return IsCompletionType(candidate.type()) ? 2 : 4;
  }
  return IsPathCandidateType(candidate.type()) ? 1 : 0;
}

int32_t FullRangeFirstStrategyScore::operator()(const Candidate& candidate) const {
  const CandidateType type = candidate.type();
  if (flags_.full_range_boost_confident_only && !IsConfidentTokenPathType(type)) return 0;
  // With `exclude_last_vertex`, auto-completions report one vertex further, so they may reach
  // `range_.end` where their plain end would not.
  if (candidate.GetActualEndVertexIndex(flags_.exclude_last_vertex) < range_.end) return 0;
  int32_t score = 1;
  // Sets the score rather than adding to it, so a one-state path starts at 2. With every flag and
  // bonus the score reaches 2+1+2+2+3 = 10.
  if (flags_.boost_single_state_paths && IsOneStatePath(candidate)) score = 2;
  if (flags_.boost_path_candidates && IsPathCandidateType(type)) score += 1;
  if (candidate.single_non_prefix_matched_token()) score += 2;
  if (!IsCompletionType(type) && flags_.boost_non_completion_candidates) score += 2;
  if (IsConfidentTokenPathType(type) && flags_.boost_confident_token_paths) score += 3;
  return score;
}

int32_t GetLongerVertexRangeFirstStrategyScore::operator()(const Candidate& candidate) const {
  // Clamps at `range_.end`, so overshooting earns nothing extra: with range [2,5), a candidate
  // ending at 7 scores 3, the same as one ending at 5.
  int32_t score = std::min(range_.end, candidate.GetEndVertexIndex()) - range_.start;
  if (boost_single_state_paths_ && IsOneStatePath(candidate)) score += 1;
  return score;
}

float GetBestPathUnigramScore::operator()(const Candidate& candidate) const {
  // The recorder is dereferenced unchecked, so it must be non-null whenever this score is called.
  return candidate.score() +
         recorder_->GetBestScoreToEnd(candidate.GetActualEndVertexIndex(exclude_last_vertex_));
}

float CangjieRankingScore::operator()(const Candidate& candidate) const {
  if (candidate.GetEndVertexIndex() == range_.end && IsConfirmedOneCharacter(candidate)) {
    const DecodingState* lead = LeadStateOf(candidate);
    // `lead` is non-null here because IsConfirmedOneCharacter already checked it.
    return lead->channel_score + lead->word_score;
  }
  return unigram_(candidate);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
