/*
 * Derives a candidate's score, type, flags and data sources from the decoding states it wraps, and
 * answers the candidate list's queries about it. A single-state candidate reads everything from
 * its one state when it is built. A path candidate reads from the ScoredStatePathVector it
 * borrows. Each added path (AddViterbiStatePath, AddDecodingState) recomputes the type and flags
 * through UpdateViterbiCandidateType and can only raise the score and lower the shortest path
 * length. Every query branches on the type, so the type decides whether paths_ or state_ is read.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using StatePath = lib::lattice::Path<DecodingState>;

// A confident kind without the plain bonus (4096) still outranks a plain non-confident one (256).
constexpr int32_t kConfidentPriority = 4096;
constexpr int32_t kPlainPriority = 256;

bool HasFlag(const DecodingState& state, uint16_t flag) { return (state.flags & flag) != 0; }

bool AllStatesHave(const StatePath& path, uint16_t flag) {
  return std::all_of(path.begin(), path.end(),
                     [flag](const DecodingState* state) { return HasFlag(*state, flag); });
}

bool SomeStateHas(const StatePath& path, uint16_t flag) {
  return std::any_of(path.begin(), path.end(),
                     [flag](const DecodingState* state) { return HasFlag(*state, flag); });
}

bool IsSingleStateWith(const StatePath& path, uint16_t flag) {
  return path.size() == 1 && HasFlag(*path.front(), flag);
}

// An empty path gives 0 instead of dividing by zero; extra scores 1, 2 and 3 give 2.
float MeanExtraScore(const StatePath& path) {
  if (path.empty()) return 0.0f;
  float sum = 0.0f;
  for (const DecodingState* state : path) sum += state->extra_score;
  return sum / static_cast<float>(path.size());
}

bool IsAutoCompletionType(CandidateType type) {
  return type == CandidateType::AUTO_COMPLETION ||
         type == CandidateType::VITERBI_AUTO_COMPLETION;
}

}  // namespace

bool IsPathCandidateType(CandidateType type) {
  return type == CandidateType::VITERBI || type == CandidateType::VITERBI_AUTO_COMPLETION ||
         type == CandidateType::CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE;
}

// The lowest float lets the first real score win any std::max, and INT_MAX lets the first path's
// length win std::min.
Candidate::Candidate()
    : score_(std::numeric_limits<float>::lowest()),
      min_path_length_(INT_MAX),
      single_non_prefix_matched_token_(false),
      corrected_(false),
      in_vocabulary_(false),
      emoji_(false),
      has_emoji_annotation_(false),
      confirmed_(false) {}

Candidate::Candidate(const DecodingState* state) : Candidate(CandidateType::STATE, state) {}

Candidate::Candidate(CandidateType type, const DecodingState* state) : Candidate() {
  type_ = type;
  state_ = state;
  // A single-state candidate counts as a one-state path, even when the state is null.
  min_path_length_ = 1;
  if (state == nullptr) return;
  data_source_mask_ = static_cast<uint32_t>(state->source);
  // A state with ranking score -8 and extra score 0.5 gives a score of -7.5.
  score_ = state->ranking_score + state->extra_score;
  corrected_ = HasFlag(*state, kCorrectedState);
  in_vocabulary_ = HasFlag(*state, kInVocabularyState);
  emoji_ = HasFlag(*state, kEmojiState);
  has_emoji_annotation_ = HasFlag(*state, kEmojiAnnotationState);
}

Candidate::Candidate(ScoredStatePathVector* paths) : Candidate() {
  paths_ = paths;
  // A null or empty vector leaves the defaults: type VITERBI, the lowest score and no flags.
  if (paths == nullptr || paths->paths.empty()) return;
  // Only the first path's extra scores count, though the vector's score covers all of its paths.
  score_ = paths->score + MeanExtraScore(paths->paths.front());
  for (const StatePath& path : paths->paths) {
    min_path_length_ = std::min<int32_t>(min_path_length_, static_cast<int32_t>(path.size()));
    // Only one-state paths add their data source to the mask; multi-state paths add nothing.
    if (path.size() == 1) data_source_mask_ |= static_cast<uint32_t>(path.front()->source);
  }
  UpdateViterbiCandidateType();
  in_vocabulary_ = std::any_of(
      paths->paths.begin(), paths->paths.end(),
      [](const StatePath& path) { return IsSingleStateWith(path, kInVocabularyState); });
}

void Candidate::UpdateViterbiCandidateType() {
  if (paths_ == nullptr || paths_->paths.empty()) return;
  // Corrected starts true and stays so only while every path has a corrected state. With two paths
  // of which one has none, the result is false.
  bool corrected = true;
  bool all_auto_completion = true;
  bool confirmed = false;
  for (const StatePath& path : paths_->paths) {
    const bool ends_in_auto_completion = IsEndWithAutoCompletionState(path);
    if (corrected) corrected = SomeStateHas(path, kCorrectedState);
    if (IsSingleStateWith(path, kEmojiAnnotationState)) has_emoji_annotation_ = true;
    // Confirmed becomes true once any path that does not end in auto-completion has every state
    // confirmed, and then stays true.
    if (!ends_in_auto_completion && !confirmed) {
      confirmed = AllStatesHave(path, kConfirmedTokenPathState);
    }
    all_auto_completion = all_auto_completion && ends_in_auto_completion;
  }
  corrected_ = corrected;
  // This overwrites a CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE type. AddViterbiStatePath sets that
  // type again only when the path just added is a confident token path.
  type_ = all_auto_completion ? CandidateType::VITERBI_AUTO_COMPLETION : CandidateType::VITERBI;
  confirmed_ = confirmed;
}

void Candidate::AddViterbiStatePath(const StatePath& path, float score,
                                    bool confident_token_path) {
  if (paths_ == nullptr) return;
  paths_->AddStatePath(path, score);
  // The score only rises: the vector's updated score plus this path's mean extra score competes
  // with the old value.
  score_ = std::max(score_, paths_->score + MeanExtraScore(path));
  min_path_length_ = std::min<int32_t>(min_path_length_, static_cast<int32_t>(path.size()));
  UpdateViterbiCandidateType();
  // In-vocabulary is only ever set here, never cleared.
  if (!in_vocabulary_) in_vocabulary_ = IsSingleStateWith(path, kInVocabularyState);
  if (confident_token_path && !IsEndWithAutoCompletionState(path)) {
    type_ = CandidateType::CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE;
  }
  if (path.size() == 1) data_source_mask_ |= static_cast<uint32_t>(path.front()->source);
}

void Candidate::AddDecodingState(const DecodingState& state) {
  if (paths_ == nullptr) return;
  // The state becomes a one-state path scored by its ranking score.
  paths_->AddStatePath(StatePath{&state}, state.ranking_score);
  score_ = std::max(score_, paths_->score + state.extra_score);
  min_path_length_ = 1;
  UpdateViterbiCandidateType();
  if (!in_vocabulary_) in_vocabulary_ = HasFlag(state, kInVocabularyState);
  data_source_mask_ |= static_cast<uint32_t>(state.source);
}

bool Candidate::IsEndWithAutoCompletionState(const StatePath& path) {
  // An empty path, or a last state without a decoder, never counts as auto-completion.
  if (path.empty() || path.back()->decoder == nullptr) return false;
  return static_cast<CandidateType>(path.back()->decoder->GetCandidateType(path.back())) ==
         CandidateType::AUTO_COMPLETION;
}

int Candidate::GetStartVertexIndex() const {
  if (IsPathKind()) {
    return paths_ == nullptr || paths_->paths.empty() ? 0 : paths_->GetStartVertexIndex();
  }
  return state_ == nullptr ? 0 : state_->start_vertex;
}

int Candidate::GetEndVertexIndex() const {
  if (IsPathKind()) {
    return paths_ == nullptr || paths_->paths.empty() ? 0 : paths_->GetEndVertexIndex();
  }
  return state_ == nullptr ? 0 : state_->end_vertex;
}

// An AUTO_COMPLETION candidate ending at vertex 5 gives 6 with shift and 5 without it.
int Candidate::GetActualEndVertexIndex(bool shift) const {
  return GetEndVertexIndex() + (shift && IsAutoCompletionType(type_) ? 1 : 0);
}

ScoredStatePathVector* Candidate::GetStatePaths() const {
  return IsPathKind() ? paths_ : nullptr;
}

const DecodingState* Candidate::GetDecodingState() const {
  return IsPathKind() ? nullptr : state_;
}

bool Candidate::IsFromSingleDataSource(bool allow_multi_state_paths) const {
  if (IsPathKind()) {
    return paths_ != nullptr && paths_->IsFromSingleSource(allow_multi_state_paths);
  }
  return state_ != nullptr && HasFlag(*state_, kSingleDataSourceState);
}

int32_t Candidate::GetPrimaryDataSource() const {
  const DecodingState* source = PrimarySourceState();
  if (source == nullptr || source->decoder == nullptr) return -1;
  return source->decoder->GetPrimaryDataSource(source);
}

const DecodingState* Candidate::PrimarySourceState() const {
  if (!IsPathKind()) return state_;
  // A path candidate has a primary source only when its shortest path has one state; then the
  // first one-state path is taken.
  if (min_path_length_ != 1 || paths_ == nullptr) return nullptr;
  for (const StatePath& path : paths_->paths) {
    if (path.size() == 1) return path.front();
  }
  return nullptr;
}

bool Candidate::IsFromUserDictionary() const {
  if (!IsPathKind()) return state_ != nullptr && HasFlag(*state_, kUserScoredState);
  if (paths_ == nullptr) return false;
  return std::any_of(paths_->paths.begin(), paths_->paths.end(), [](const StatePath& path) {
    return IsSingleStateWith(path, kUserScoredState);
  });
}

// Not out of vocabulary when the flag is set, or when any path is empty or entirely in vocabulary.
// A single-state candidate without the flag is out of vocabulary.
bool Candidate::IsOOVCandidate() const {
  if (in_vocabulary_) return false;
  if (!IsPathKind()) return true;
  if (paths_ == nullptr) return true;
  for (const StatePath& path : paths_->paths) {
    if (path.empty() || AllStatesHave(path, kInVocabularyState)) return false;
  }
  return true;
}

// A CONFIDENT_TOKEN_PATH that is neither corrected nor holds an initial token gives 4096 + 256 =
// 4352. A corrected VITERBI candidate gives 0.
int32_t Candidate::GetPriority() const {
  int32_t priority = type_ == CandidateType::CONFIDENT_TOKEN_PATH ||
                             type_ == CandidateType::CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE
                         ? kConfidentPriority
                         : 0;
  if (!IsAutoCompletionType(type_) && !corrected_ && !ContainsInitialToken()) {
    priority += kPlainPriority;
  }
  return priority;
}

bool Candidate::ContainsInitialToken() const {
  // The two confident or completion path kinds never report an initial token. VITERBI checks every
  // state of every path, and any other kind checks its one state.
  switch (type_) {
    case CandidateType::VITERBI_AUTO_COMPLETION:
    case CandidateType::CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE:
      return false;
    case CandidateType::VITERBI:
      if (paths_ == nullptr) return false;
      return std::any_of(paths_->paths.begin(), paths_->paths.end(), [](const StatePath& path) {
        return SomeStateHas(path, kInitialTokenState);
      });
    default:
      return state_ != nullptr && HasFlag(*state_, kInitialTokenState);
  }
}

uint32_t Candidate::GetFingerprint() const {
  const DecodingState* first = nullptr;
  if (!IsPathKind()) {
    first = state_;
  } else if (paths_ != nullptr && !paths_->paths.empty() && !paths_->paths.front().empty()) {
    first = paths_->paths.front().front();
  }
  // Without a state the fingerprint is 0; otherwise the id is cut to its low 32 bits.
  return first == nullptr ? 0 : static_cast<uint32_t>(first->id);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
