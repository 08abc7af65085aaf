/*
 * Collects, merges, orders, prunes and reorders the candidates for one input range, then answers
 * per-index queries on the result. FillCandidateList drives the whole pass: it gathers Viterbi
 * paths and state-lattice states through AddCandidate, which merges equal texts found through a
 * fingerprint index. It then optionally reranks and twiddles, sorts by a strategy score and then a
 * ranking score, runs the pruning passes and truncates. The promotions, emoji placement and
 * annotations come last. Viterbi candidates point into path_vectors_, which Reset clears. Segments
 * and tokens are cached by index, so every step that moves candidates must move or clear those
 * caches.
 */
#include "i18n/input/engine/hmm/internal/decoder/candidate_list.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/log/vlog_is_on.h"
#include "absl/strings/str_format.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate_ranking.h"
#include "i18n/input/engine/hmm/internal/decoder/input_unit.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/annotation_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "util/hash/crc.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using StatePath = lib::lattice::Path<DecodingState>;

constexpr int kUnknownLanguage = 26;
// Bit 0 of a word entry's flags: a restricted word, never offered as an unconfirmed conversion.
constexpr uint32_t kRestrictedWordEntryFlag = 1;
// The list dumps show at most this many candidates.
constexpr int kMaxDumpedCandidates = 100;
// Below this many candidates the per-data-source limits do not apply.
constexpr size_t kMinCandidatesForCountLimits = 16;
constexpr int kInitialTokenBit = 21;
constexpr int kFirstCorrectionBit = 32;

bool IsCompletionKind(CandidateType type) {
  return type == CandidateType::AUTO_COMPLETION || type == CandidateType::VITERBI_AUTO_COMPLETION;
}

bool IsConfidentTokenPathKind(CandidateType type) {
  return type == CandidateType::CONFIDENT_TOKEN_PATH ||
         type == CandidateType::CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE;
}

bool IsPathCandidate(const Candidate& candidate) { return IsPathCandidateType(candidate.type()); }

// The candidate type the producing decoder reports for `state`; STATE without a decoder.
CandidateType CandidateTypeOfState(const DecodingState& state) {
  if (state.decoder == nullptr) return CandidateType::STATE;
  return static_cast<CandidateType>(state.decoder->GetCandidateType(&state));
}

// Removes the candidates at the marked indices, keeping the order of the rest.
void RemoveMarked(const std::vector<bool>& remove, std::vector<Candidate>* candidates) {
  size_t kept = 0;
  for (size_t i = 0; i < candidates->size(); ++i) {
    if (remove[i]) continue;
    if (kept != i) (*candidates)[kept] = std::move((*candidates)[i]);
    ++kept;
  }
  candidates->resize(kept);
}

// The first candidate after 0 that is not a confident token path, or -1.
int FirstNonConfidentTokenPath(const std::vector<Candidate>& candidates) {
  for (size_t k = 1; k < candidates.size(); ++k) {
    if (!IsConfidentTokenPathKind(candidates[k].type())) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace

// Kind 1 is an initial in the value or the original value, and kind 2 is a spatial correction.
// Kinds 3 to 7 test bits 32 to 36 of the value id; kind 5, for instance, tests bit 34. Any other
// kind gives false.
bool TokenHasFeature(const Token& token, int kind) {
  switch (kind) {
    case 1:
      return token_utils::IsInitial(token.value.id) ||
             token_utils::IsInitial(token.original_value.id);
    case 2:
      return token.IsSpatialCorrection();
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      return ((token.value.id >> (kFirstCorrectionBit + kind - 3)) & 1) != 0;
    default:
      return false;
  }
}

CandidateList::CandidateList(const StateLattice& state_lattice,
                             LatticeBestPathToEndRecorder* best_path_to_end_recorder,
                             const StateCompatibleFilterInterface& state_compatible_filter,
                             const ViterbiDecoder* viterbi_decoder,
                             const TokenBuilder& token_builder,
                             const SegmentBuilder& segment_builder,
                             const GenerationModelInterface* generation_model)
    : state_lattice_(state_lattice),
      best_path_to_end_recorder_(best_path_to_end_recorder),
      state_compatible_filter_(state_compatible_filter),
      viterbi_decoder_(viterbi_decoder),
      token_builder_(token_builder),
      segment_builder_(segment_builder),
      generation_model_(generation_model) {
  // Starts from the same empty state that each fill starts from.
  Reset();
}

CandidateList::~CandidateList() = default;

void CandidateList::Reset() {
  path_vectors_.clear();
  fingerprint_index_.clear();
  duplicated_indices_.clear();
  tokens_cache_.clear();
  candidates_.clear();
  segments_cache_.clear();
  range_ = lib::lattice::Range();
  highlighted_index_ = 0;
}

void CandidateList::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  // The proto is kept whole because the compare strategy and the highlight threshold are read from
  // it later; everything else is copied into settings_.
  setting_ = setting;
  Settings& s = settings_;
  s.max_candidate_count = setting.max_candidate_count();
  s.allow_duplicate_candidates = setting.keep_duplicates_with_other_end();
  s.accept_compatible_earlier_states = setting.allow_early_start_states();
  s.max_multi_char_word_candidates = setting.max_multi_character_word_non_viterbi_candidates();
  s.boost_single_state_paths = setting.strategy_single_token_bonus();
  s.max_multi_state_path_candidates = setting.max_multi_token_candidates();
  s.max_auto_completion_states = setting.max_completion_candidates();
  s.allow_partial_range_candidates = setting.allow_partial_range_candidates();
  s.check_single_non_prefix_matched_token = setting.mark_single_non_prefix_token_candidates();
  s.use_full_range_first_strategy = setting.full_range_first_strategy();
  s.single_token_check_score_threshold = setting.single_non_prefix_token_score_threshold();
  // Zero means unset. The lowest float then lets the score test in
  // CheckSingleNonPrefixMatchedToken pass for any score above it.
  if (s.single_token_check_score_threshold == 0.0f) {
    s.single_token_check_score_threshold = std::numeric_limits<float>::lowest();
  }
  s.boost_non_completion_candidates = setting.strategy_general_bonus();
  s.candidate_highlight_strategy = setting.candidate_highlight_strategy();
  s.confidence_promotion_threshold = setting.confidence_promotion_threshold();
  s.exclude_last_vertex = setting.word_based_input();
  s.max_oov_path_candidates = setting.max_oov_candidates();
  s.keep_emoji_candidates_in_place = setting.keep_unmatched_emoji();
  s.boost_path_candidates = setting.strategy_word_type_bonus();
  s.promote_better_scored_candidate = setting.promote_higher_scored_candidate();
  s.boost_confident_token_paths = setting.strategy_type_7_9_bonus();
  s.full_range_boost_confident_only = setting.strategy_types_7_9_only();
  s.rerank_path_candidates = setting.rerank_viterbi_candidates();
  // Without a suggestion setting, these three fields keep their earlier values.
  if (setting.has_suggestion_setting()) {
    const proto::SuggestionSetting& suggestion = setting.suggestion_setting();
    s.strategy_sorted_candidate_count = suggestion.sort_start_index();
    s.max_non_confident_state_candidates = suggestion.max_non_confident_candidates();
    s.max_initial_expansion_candidates = suggestion.max_initial_expansion_candidates();
  }
}

void CandidateList::AddCandidatesSeparator(int prev_language, int next_language,
                                           absl::string_view separator) {
  // A later separator for the same language pair replaces the earlier one.
  separators_[{prev_language, next_language}] = std::string(separator);
}

void CandidateList::AddCandidatesCountLimits(int data_source, int limit) {
  // Negative sources are ignored, and slots added for lower sources are filled with INT32_MAX so
  // those sources stay unlimited.
  if (data_source < 0) return;
  if (static_cast<size_t>(data_source) >= count_limits_.size()) {
    count_limits_.resize(data_source + 1, std::numeric_limits<int32_t>::max());
  }
  count_limits_[data_source] = static_cast<uint32_t>(limit);
}

// ---------------------------------------------------------------------------------------------
// Texts and fingerprints.

const StatePath& CandidateList::FirstPath(const Candidate& candidate) const {
  const ScoredStatePathVector* paths = candidate.GetStatePaths();
  // Stops the program for a path candidate without paths.
  CHECK(paths != nullptr && !paths->paths.empty()) << "a path candidate without paths";
  return paths->paths.front();
}

std::vector<const DecodingState*> CandidateList::StatesOf(const Candidate& candidate) const {
  // A path candidate stands for the states of its first path only.
  if (IsPathCandidate(candidate)) return FirstPath(candidate);
  if (candidate.GetDecodingState() == nullptr) return {};
  return {candidate.GetDecodingState()};
}

Candidate* CandidateList::GetAndCacheCandidateString(Candidate* candidate) {
  // A path candidate caches both its text and its word sequence, while a single-state candidate
  // caches only its text.
  if (IsPathCandidate(*candidate)) {
    InitializeViterbiCandidateCachedStringAndSequence(candidate);
  } else if (candidate->GetDecodingState() != nullptr) {
    candidate->set_cached_string(
        state_compatible_filter_.GetStateCompatibleString(*candidate->GetDecodingState()));
  }
  return candidate;
}

void CandidateList::InitializeViterbiCandidateCachedStringAndSequence(Candidate* candidate) {
  std::string text;
  std::vector<std::string> sequence;
  InitializeStatePathStringAndSequence(FirstPath(*candidate), &text, &sequence);
  candidate->set_cached_string(text);
  *candidate->mutable_cached_sequence() = std::move(sequence);
}

void CandidateList::InitializeStatePathStringAndSequence(const StatePath& path, std::string* text,
                                                         std::vector<std::string>* sequence) const {
  // Without separators, the words are simply concatenated.
  if (separators_.empty()) {
    for (const DecodingState* state : path) {
      std::string word = state_compatible_filter_.GetStateCompatibleString(*state);
      text->append(word);
      sequence->push_back(std::move(word));
    }
    return;
  }
  // The separator goes between a state's last token language and the next state's first token
  // language. An unknown-state candidate counts as language 0, and a state without tokens counts
  // as 26. The first state is preceded by 26, so a (26, x) separator can start the text. With
  // states of languages 1 and 2 and a " " separator for (1, 2), the text is "A B".
  int previous_language = kUnknownLanguage;
  for (const DecodingState* state : path) {
    std::vector<Token> tokens;
    token_builder_.GetTokensFromDecodingState(state, &tokens);
    int next_language = kUnknownLanguage;
    if (CandidateTypeOfState(*state) == CandidateType::UNKNOWN_STATE_CANDIDATE) {
      next_language = 0;
    } else if (!tokens.empty()) {
      next_language = tokens.front().value.language;
    }
    std::string word = state_compatible_filter_.GetStateCompatibleString(*state);
    const auto separator = separators_.find({previous_language, next_language});
    if (separator != separators_.end()) text->append(separator->second);
    text->append(word);
    sequence->push_back(std::move(word));
    previous_language = tokens.empty() ? kUnknownLanguage : tokens.back().value.language;
  }
}

const std::string& CandidateList::GetCandidateString(int i) {
  Candidate& candidate = candidates_[i];
  // An empty cache means "not computed", so a candidate whose text really is empty is recomputed
  // on every call.
  if (candidate.cached_string().empty()) GetAndCacheCandidateString(&candidate);
  return candidate.cached_string();
}

// Computes without caching, so a const list can answer.
std::string CandidateList::GetCandidateString(const Candidate& candidate) const {
  if (!candidate.cached_string().empty()) return candidate.cached_string();
  if (IsPathCandidate(candidate)) {
    std::string text;
    std::vector<std::string> sequence;
    InitializeStatePathStringAndSequence(FirstPath(candidate), &text, &sequence);
    return text;
  }
  if (candidate.GetDecodingState() == nullptr) return std::string();
  return state_compatible_filter_.GetStateCompatibleString(*candidate.GetDecodingState());
}

// A single-state candidate starting at the range start uses the state's word fingerprint when it
// has one; everything else uses the low 16 bits of a CRC-16 of its text. Equal fingerprints only
// put candidates in one bucket, and AddCandidate still compares their texts.
uint16_t CandidateList::GetCandidateFingerPrint(Candidate* candidate) {
  const DecodingState* state = candidate->GetDecodingState();
  if (!IsPathCandidate(*candidate) && state != nullptr && state->start_vertex == range_.start) {
    uint16_t fingerprint = 0;
    if (state->GetWordFingerprint(&fingerprint)) return fingerprint;
  }
  if (candidate->cached_string().empty()) GetAndCacheCandidateString(candidate);
  const std::string& text = candidate->cached_string();
  const CRC* crc = CRC::Default(16, 0);
  uint64_t lo = 0;
  uint64_t hi = 0;
  crc->Empty(&lo, &hi);
  crc->Extend(&lo, &hi, text.data(), static_cast<int64_t>(text.size()));
  return static_cast<uint16_t>(lo & 0xFFFF);
}

// Returns the first index whose text matches, caching texts on the way; -1 when none does.
int32_t CandidateList::FindCandidate(absl::string_view text) {
  for (int i = 0; i < GetCandidateCount(); ++i) {
    if (GetCandidateString(i) == text) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Adding and merging.

void CandidateList::SaveCandidate(const Candidate& candidate, uint16_t fingerprint) {
  // The index is recorded before the push, so it equals the new candidate's position.
  fingerprint_index_[fingerprint].push_back(static_cast<int32_t>(candidates_.size()));
  candidates_.push_back(candidate);
}

// Returns true when the incoming candidate was stored, either as a new entry or by replacing an
// existing one. It returns false when it was merged into an existing candidate or lost to one.
// Only candidates with the same fingerprint and the same text are compared, and the data source
// masks of the two are joined in every outcome that keeps a candidate.
bool CandidateList::AddCandidate(const Candidate& candidate, float path_score) {
  Candidate incoming = candidate;
  // A copy, so its text can be cached without touching the caller's candidate.
  const uint16_t fingerprint = GetCandidateFingerPrint(&incoming);
  const auto indexed = fingerprint_index_.find(fingerprint);
  // An unseen fingerprint is stored at once, without computing the text.
  if (indexed == fingerprint_index_.end()) {
    SaveCandidate(incoming, fingerprint);
    return true;
  }
  if (incoming.cached_string().empty()) GetAndCacheCandidateString(&incoming);
  const bool incoming_is_path = IsPathCandidate(incoming);
  const std::vector<int32_t> indices = indexed->second;
  std::vector<int32_t> pending;
  for (const int32_t i : indices) {
    Candidate& existing = candidates_[i];
    // A state that is already a one-state path of a path candidate in this bucket is rejected
    // outright.
    if (IsPathCandidate(existing) && !incoming_is_path) {
      for (const StatePath& path : existing.GetStatePaths()->paths) {
        if (path.size() == 1 && path.front() == incoming.GetDecodingState()) return false;
      }
    }
    if (existing.cached_string().empty()) GetAndCacheCandidateString(&existing);
    // Same fingerprint but different text: not a duplicate.
    if (existing.cached_string() != incoming.cached_string()) continue;
    const bool same_end = existing.GetEndVertexIndex() == incoming.GetEndVertexIndex();
    const int32_t existing_priority = existing.GetPriority();
    const int32_t incoming_priority = incoming.GetPriority();
    const uint32_t mask = existing.data_source_mask() | incoming.data_source_mask();
    // With the same end vertex, higher priority wins and equal priority merges. When the existing
    // candidate wins and is a confident token path outside the vocabulary, it takes the incoming
    // in-vocabulary flag.
    if (same_end) {
      if (existing_priority > incoming_priority) {
        if (IsConfidentTokenPathKind(existing.type()) && !existing.in_vocabulary()) {
          existing.set_in_vocabulary(incoming.in_vocabulary());
        }
        existing.set_data_source_mask(mask);
        return false;
      }
      if (existing_priority == incoming_priority) {
        return MergeCandidate(incoming, path_score, &existing);
      }
      // The incoming candidate replaces the existing one. A confident token path outside the
      // vocabulary keeps the old in-vocabulary flag.
      const bool old_in_vocabulary = existing.in_vocabulary();
      existing = incoming;
      existing.set_data_source_mask(mask);
      if (IsConfidentTokenPathKind(incoming.type()) && !incoming.in_vocabulary()) {
        existing.set_in_vocabulary(old_in_vocabulary);
      }
      return true;
    }
    // With a different end vertex and duplicates allowed, both candidates stay; they are marked as
    // duplicated after the loop.
    if (settings_.allow_duplicate_candidates) {
      pending.push_back(i);
      continue;
    }
    if (existing_priority > incoming_priority) {
      existing.set_data_source_mask(mask);
      return false;
    }
    if (existing_priority < incoming_priority) {
      existing = incoming;
      existing.set_data_source_mask(mask);
      return true;
    }
    // At equal priority the comparator decides: incoming replaces existing only when it ranks
    // before it.
    if (!CompareCandidate(&incoming, &existing, settings_.boost_single_state_paths,
                          settings_.boost_path_candidates)) {
      return false;
    }
    VLOG(1) << "duplicate candidate found :" << existing.cached_string() << "old range ["
            << existing.GetStartVertexIndex() << ", " << existing.GetEndVertexIndex()
            << "] new range [" << incoming.GetStartVertexIndex() << ", "
            << incoming.GetEndVertexIndex() << "]";
    existing = incoming;
    existing.set_data_source_mask(mask);
    VLOG(1) << "After replacement:"
            << "range [" << existing.GetStartVertexIndex() << ", " << existing.GetEndVertexIndex()
            << "]";
    return true;
  }
  // Marks every pending match together with the index the incoming candidate is about to take,
  // which is the current size.
  if (!pending.empty()) {
    duplicated_indices_.insert(pending.begin(), pending.end());
    duplicated_indices_.insert(static_cast<int32_t>(candidates_.size()));
  }
  SaveCandidate(incoming, fingerprint);
  return true;
}

// Returns true only when `existing` was replaced by `candidate`. A path candidate absorbs the
// incoming path, or the incoming state, into its own vector and stays in place, so the result is
// false. A single-state candidate is replaced only by a strictly higher score.
bool CandidateList::MergeCandidate(const Candidate& candidate, float path_score,
                                   Candidate* existing) {
  if (IsPathCandidate(*existing)) {
    if (IsPathCandidate(candidate)) {
      existing->AddViterbiStatePath(FirstPath(candidate), path_score,
                                    IsConfidentTokenPathKind(candidate.type()));
    } else {
      existing->AddDecodingState(*candidate.GetDecodingState());
    }
    existing->set_data_source_mask(existing->data_source_mask() | candidate.data_source_mask());
    return false;
  }
  const uint32_t mask = existing->data_source_mask() | candidate.data_source_mask();
  if (candidate.score() > existing->score()) {
    *existing = candidate;
    existing->set_data_source_mask(mask);
    return true;
  }
  existing->set_data_source_mask(mask);
  return false;
}

void CandidateList::CheckSingleNonPrefixMatchedToken(const StatePath& states,
                                                     Candidate* candidate) const {
  if (!settings_.check_single_non_prefix_matched_token) return;
  // The check runs when the candidate ends more than 3 vertices past the range start, or scores
  // above the threshold. For a range starting at 2, an end at 6 (4 past) is checked.
  if (candidate->GetEndVertexIndex() - range_.start > 3 ||
      candidate->score() > settings_.single_token_check_score_threshold) {
    candidate->set_single_non_prefix_matched_token(
        token_builder_.ContainsSingleNonPrefixMatchedToken(range_.start, states));
  }
}

void CandidateList::FillViterbiCandidates(const lib::lattice::Range& range) {
  std::vector<ViterbiDecoder::Path> paths;
  viterbi_decoder_->GetBestPaths(range.end, &paths);
  // In word-based input the paths ending one vertex earlier are added too; range end 5 also reads
  // paths to 4. Origin 1 paths are left out there.
  if (range.end >= 2 && settings_.exclude_last_vertex) {
    std::vector<ViterbiDecoder::Path> earlier;
    viterbi_decoder_->GetBestPaths(range.end - 1, &earlier);
    for (ViterbiDecoder::Path& path : earlier) {
      if (path.origin != 1) paths.push_back(std::move(path));
    }
  }
  for (const ViterbiDecoder::Path& path : paths) {
    if (path.states.empty()) continue;
    const DecodingState& last = *path.states.back();
    // Under exclude_last_vertex, an auto-completion ending one vertex before the range end counts
    // as reaching the end.
    const bool completion_at_end = settings_.exclude_last_vertex &&
                                   last.end_vertex == range.end - 1 &&
                                   CandidateTypeOfState(last) == CandidateType::AUTO_COMPLETION;
    if (!settings_.allow_partial_range_candidates && !completion_at_end &&
        last.end_vertex != range.end) {
      continue;
    }
    // Leading states that end at or before the range start lie outside the range and are cut off.
    const auto first = std::find_if(
        path.states.begin(), path.states.end(),
        [&range](const DecodingState* state) { return state->end_vertex > range.start; });
    if (first == path.states.end()) continue;
    const DecodingState& lead = **first;
    // The first kept state must start at the range start, or earlier if such starts are allowed
    // and the state is compatible.
    if (settings_.accept_compatible_earlier_states) {
      if (lead.start_vertex < range.start && !state_compatible_filter_.IsStateCompatible(lead)) {
        continue;
      }
    } else if (lead.start_vertex != range.start) {
      continue;
    }
    const StatePath sub_path(first, path.states.end());
    path_vectors_.push_back(std::make_unique<ScoredStatePathVector>());
    Candidate candidate(path_vectors_.back().get());
    // Origin 1 marks the path as a confident token path.
    candidate.AddViterbiStatePath(sub_path, path.score, path.origin == 1);
    CheckSingleNonPrefixMatchedToken(sub_path, &candidate);
    // A false return means the candidate was merged or discarded, so its own vector is dropped; a
    // stored candidate keeps pointing into path_vectors_.
    if (!AddCandidate(candidate, path.score)) path_vectors_.pop_back();
  }
}

void CandidateList::FillCandidatesFromStateLattice(const lib::lattice::Range& range) {
  // Only the range end is read by default. Partial ranges read every vertex after the start; for
  // [2, 6] that is vertices 3 to 6. Word-based input reads the end and the vertex before it.
  int first = range.end;
  if (settings_.allow_partial_range_candidates) {
    first = range.start + 1;
  } else if (settings_.exclude_last_vertex) {
    first = range.end - 1;
  }
  for (int vertex = first; vertex <= range.end; ++vertex) {
    FillCandidatesAtVertex(range, vertex);
  }
}

void CandidateList::FillCandidatesAtVertex(const lib::lattice::Range& range, int vertex) {
  const auto& bitmaps = state_lattice_.bitmaps();
  // Nothing ending at this vertex starts at or before the range start, so no state here can
  // qualify.
  if (bitmaps.MinStartVertex(static_cast<int16_t>(vertex)) > range.start) return;
  if (state_lattice_.vertex_count() < range.end) return;
  // A vertex short of the range end must be able to reach it.
  if (range.end != 0 && vertex != range.end &&
      !bitmaps.IsReachable(static_cast<int16_t>(vertex), static_cast<int16_t>(range.end))) {
    return;
  }
  if (vertex >= state_lattice_.vertex_count()) return;
  const StateLattice::InEdges* states = state_lattice_.in_edges(static_cast<int16_t>(vertex));
  if (states == nullptr) return;
  // Auto-completions must end at completion_end; other states must end at the range end unless
  // partial ranges are allowed.
  const int completion_end = settings_.exclude_last_vertex ? range.end - 1 : range.end;
  for (size_t j = 0; j < states->size(); ++j) {
    const DecodingState& state = (*states)[j];
    const CandidateType type = CandidateTypeOfState(state);
    if (type == CandidateType::AUTO_COMPLETION) {
      if (state.end_vertex != completion_end) continue;
    } else if (!settings_.allow_partial_range_candidates && state.end_vertex != range.end) {
      continue;
    }
    const bool starts_at_range = state.start_vertex == range.start;
    const bool compatible_earlier = settings_.accept_compatible_earlier_states &&
                                    state.start_vertex < range.start &&
                                    state_compatible_filter_.IsStateCompatible(state);
    if (!starts_at_range && !compatible_earlier) continue;
    Candidate candidate(type, &state);
    CheckSingleNonPrefixMatchedToken({&state}, &candidate);
    // The path score is only used when a path candidate absorbs another path, so 0 is passed for a
    // single state.
    AddCandidate(candidate, 0.0f);
  }
}

// ---------------------------------------------------------------------------------------------
// The fill.

void CandidateList::MaybeRemoveNonConfidentPornViterbiCandidates() {
  // Only path candidates outside the vocabulary are looked up, by exact text. Those whose entry
  // has flag bit 0 are removed.
  if (generation_model_ == nullptr || candidates_.empty()) return;
  std::unique_ptr<GenerationModelInterface::WordIterator, DestroyDeleter> iterator(
      generation_model_->GetWordIterator(DictionaryInterface::EXACT_MATCH));
  if (iterator == nullptr) return;
  GenerationModelInterface::EntryData entry;
  std::vector<bool> remove(candidates_.size(), false);
  size_t removed = 0;
  for (size_t i = 0; i < candidates_.size(); ++i) {
    const Candidate& candidate = candidates_[i];
    if (!IsPathCandidate(candidate) || candidate.in_vocabulary()) continue;
    const std::string& text = GetCandidateString(static_cast<int>(i));
    // The iterator is reset for each text so lookups do not chain onto the previous word.
    iterator->Reset();
    iterator->PushWord(text);
    // Done right after the push means the text has no entry.
    if (iterator->Done()) continue;
    iterator->GetEntryData(&entry);
    if ((entry.flags & kRestrictedWordEntryFlag) != 0) {
      remove[i] = true;
      ++removed;
    }
  }
  // The list never loses its last candidate to this check.
  if (removed == candidates_.size()) remove[0] = false;
  RemoveMarked(remove, &candidates_);
}

void CandidateList::RerankViterbiCandidates() {
  // Needs an initialized model and at least two candidates.
  if (rerank_model_ == nullptr || !rerank_model_->Initialized() || candidates_.size() < 2) {
    return;
  }
  for (Candidate& candidate : candidates_) {
    // The text and sequence of a path candidate are recomputed even when cached. A candidate with
    // an empty sequence keeps its score, as does one the model gives no score.
    if (IsPathCandidate(candidate)) InitializeViterbiCandidateCachedStringAndSequence(&candidate);
    if (candidate.cached_sequence().empty()) continue;
    const absl::optional<float> score =
        rerank_model_->EvaluateSequence(candidate.cached_sequence());
    if (score.has_value()) candidate.set_score(*score);
  }
}

void CandidateList::TwiddleCandidates() {
  if (twiddler_ == nullptr || candidates_.empty()) return;
  // The twiddler gets every candidate's text already cached.
  for (int i = 0; i < GetCandidateCount(); ++i) GetCandidateString(i);
  std::vector<Token> tokens;
  GetTokensFromCandidate(candidates_[0], &tokens);
  std::string input;
  // The twiddler's input is the top candidate's tokens joined through GetString(true).
  for (const Token& token : tokens) input.append(token.GetString(true));
  twiddler_->Twiddle(input, this);
  // The twiddler may have reordered or edited the candidates: cached segments and tokens would
  // answer for others.
  segments_cache_.clear();
  tokens_cache_.clear();
}

void CandidateList::PrunePathCandidates() {
  std::vector<bool> remove(candidates_.size(), false);
  int32_t path_count = 0;
  int32_t oov_count = 0;
  for (size_t i = 0; i < candidates_.size(); ++i) {
    const Candidate& candidate = candidates_[i];
    // Every path candidate counts toward path_count, removed or not. Once that count reaches the
    // limit, each later multi-state path is removed. With a limit of 2 and paths of lengths 1, 2,
    // 2, 1, the third is removed and the fourth kept.
    if (!IsPathCandidate(candidate)) continue;
    if (path_count >= settings_.max_multi_state_path_candidates &&
        candidate.min_path_length() > 1) {
      remove[i] = true;
    } else if (settings_.max_oov_path_candidates >= 0 && candidate.IsOOVCandidate()) {
      if (oov_count >= settings_.max_oov_path_candidates) remove[i] = true;
      ++oov_count;
    }
    ++path_count;
  }
  RemoveMarked(remove, &candidates_);
}

void CandidateList::MaybePromoteUserDictionaryCandidate() {
  if (candidates_.size() < 2) return;
  // Acts only when the second candidate, and not the first, is from the user dictionary.
  if (candidates_[0].IsFromUserDictionary() || !candidates_[1].IsFromUserDictionary()) return;
  // The boosts are off, so the user dictionary candidate moves up only when the comparator ranks
  // it first without them.
  if (CompareCandidate(&candidates_[1], &candidates_[0], false, false)) SwapCandidate(0, 1);
}

void CandidateList::ResetHighlightCandidate(const lib::lattice::Range& range) {
  // The second candidate's state is its own state, or the last in-vocabulary one-state path of a
  // path candidate.
  const DecodingState* second_state = nullptr;
  if (candidates_.size() >= 2) {
    const Candidate& second = candidates_[1];
    if (!IsPathCandidate(second)) {
      second_state = second.GetDecodingState();
    } else if (second.GetStatePaths() != nullptr) {
      for (const StatePath& path : second.GetStatePaths()->paths) {
        if (path.size() == 1 && (path.front()->flags & kInVocabularyState) != 0) {
          second_state = path.front();
        }
      }
    }
  }
  // Highlighting the second candidate needs strategy 1 and a top candidate outside the vocabulary.
  if (settings_.candidate_highlight_strategy != 1 || candidates_.size() < 2 ||
      candidates_[0].in_vocabulary() || second_state == nullptr) {
    return;
  }
  // Without a suggestion setting the threshold is 0.
  const float threshold = setting_.has_suggestion_setting()
                              ? setting_.suggestion_setting().highlight_score_threshold()
                              : 0.0f;
  // Written as a negation, this also returns on NaN.
  if (!(second_state->word_score > threshold)) return;
  FullRangeFirstStrategyScore::Flags flags;
  flags.boost_single_state_paths = settings_.boost_single_state_paths;
  flags.boost_path_candidates = settings_.boost_path_candidates;
  flags.boost_non_completion_candidates = settings_.boost_non_completion_candidates;
  flags.boost_confident_token_paths = false;
  flags.exclude_last_vertex = settings_.exclude_last_vertex;
  flags.full_range_boost_confident_only = settings_.full_range_boost_confident_only;
  // Full-range-first ordering with the confident token path boost off decides whether the second
  // candidate is highlighted.
  const CandidateScoreComparator<FullRangeFirstStrategyScore, GetBestPathUnigramScore> before(
      FullRangeFirstStrategyScore(range, flags),
      GetBestPathUnigramScore(best_path_to_end_recorder_, settings_.exclude_last_vertex));
  if (before(candidates_[1], candidates_[0])) highlighted_index_ = 1;
}

void CandidateList::MoveCandidateToFront(int k) {
  // Adjacent swaps keep the others in order and carry the caches along: k = 3 on [a, b, c, d]
  // gives [d, a, b, c].
  for (int i = k; i > 0; --i) SwapCandidate(i - 1, i);
}

void CandidateList::MaybePromoteConfidentCandidate() {
  // Only a negative threshold enables this, since confidence levels are never above 0.
  if (!(settings_.confidence_promotion_threshold < 0.0f)) return;
  if (candidates_.size() < 2 || !IsConfidentTokenPathKind(candidates_[0].type()) ||
      candidates_[0].in_vocabulary()) {
    return;
  }
  const int k = FirstNonConfidentTokenPath(candidates_);
  if (k < 0) return;
  // An auto-completion with at most 4 input characters must have a text length within half the
  // input length. With input 4 and text 7 the gap is 3, which exceeds 2, so nothing moves.
  if (IsCompletionKind(candidates_[k].type())) {
    const int32_t input_length = GetInputLength(k);
    if (input_length <= 4) {
      const int32_t text_length = string_utils::UTF8StrLen(GetCandidateString(k));
      if (std::abs(text_length - input_length) > 0.5 * input_length) return;
    }
  }
  if (candidates_[k].IsOOVCandidate()) return;
  if (GetConfidenceLevel(k) > settings_.confidence_promotion_threshold) MoveCandidateToFront(k);
}

void CandidateList::MaybePromoteBetterScoredCandidate() {
  if (!settings_.promote_better_scored_candidate || candidates_.size() < 2) return;
  // The top must be a confident token path in the vocabulary, and the first other candidate must
  // be in vocabulary and score strictly higher.
  if (!IsConfidentTokenPathKind(candidates_[0].type()) || !candidates_[0].in_vocabulary()) return;
  const int k = FirstNonConfidentTokenPath(candidates_);
  if (k < 0 || candidates_[k].IsOOVCandidate()) return;
  if (candidates_[k].score() > candidates_[0].score()) MoveCandidateToFront(k);
}

void CandidateList::MaybePromoteVerbatimInput() {
  if (candidates_.size() < 2) return;
  if (!IsConfidentTokenPathKind(candidates_[1].type()) || !candidates_[1].in_vocabulary()) return;
  // Swaps only when the top does not spell its own input and the second, a confident in-vocabulary
  // token path, does.
  if (GetCandidateString(0) == GetInputString(0)) return;
  if (GetCandidateString(1) == GetInputString(1)) SwapCandidate(0, 1);
}

bool CandidateList::FillCandidateList(const lib::lattice::Range& range) {
  // The range end must lie inside the state lattice.
  if (range.end >= state_lattice_.vertex_count()) return false;
  Reset();
  range_ = range;
  // Viterbi candidates are gathered first, so reranking and twiddling see only them; state-lattice
  // candidates join afterwards.
  if (viterbi_decoder_ != nullptr) FillViterbiCandidates(range);
  if (settings_.rerank_path_candidates) RerankViterbiCandidates();
  TwiddleCandidates();
  FillCandidatesFromStateLattice(range);
  // Under compare strategy 1, every text is cached before sorting.
  if (setting_.candidate_compare_strategy() == 1) {
    for (int i = 0; i < GetCandidateCount(); ++i) GetCandidateString(i);
  }
  SortCandidateListInternal(
      CreateStrategyScorer(settings_.boost_single_state_paths, settings_.boost_path_candidates),
      CreateRankingScorer());
  MaybeRemoveNonConfidentPornViterbiCandidates();
  PrunePathCandidates();
  if (!count_limits_.empty()) PruneCandidatesByCountLimits();
  PruneMultiCharacterWordNonViterbiCandidates();
  PruneCompletionCandidates();
  PruneNonConfidentAndInitialExpansionCandidates();
  MaybePromoteUserDictionaryCandidate();
  if (settings_.max_candidate_count > 0 &&
      candidates_.size() > static_cast<size_t>(settings_.max_candidate_count)) {
    candidates_.resize(settings_.max_candidate_count);
    if (segments_cache_.size() > candidates_.size()) segments_cache_.resize(candidates_.size());
    tokens_cache_.erase(tokens_cache_.lower_bound(settings_.max_candidate_count),
                        tokens_cache_.end());
  }
  // Promotions run after truncation, so they choose only among the kept candidates.
  ResetHighlightCandidate(range);
  MaybePromoteConfidentCandidate();
  MaybePromoteBetterScoredCandidate();
  MaybePromoteVerbatimInput();
  AdjustEmojiLocationInCandidateList();
  MaybeFillAnnotation();
  return !candidates_.empty();
}

bool CandidateList::BoostSelectedCandidateInRange(const lib::lattice::Range& range) {
  const std::string selected = state_compatible_filter_.GetSelectedCompatibleStringInRange(range);
  // An empty selection gives false. A selection found at index 0 gives true without moving
  // anything, and one not found gives false.
  if (selected.empty()) return false;
  const int32_t k = FindCandidate(selected);
  if (k >= 1) MoveCandidateToFront(k);
  return k >= 0;
}

// ---------------------------------------------------------------------------------------------
// Ordering.

std::function<int32_t(const Candidate&)> CandidateList::CreateStrategyScorer(
    bool boost_single_state_paths, bool boost_path_candidates) const {
  // Compare strategy 1 takes precedence, then full-range-first, then longer-range-first.
  if (setting_.candidate_compare_strategy() == 1) return CangjieStrategyScore(range_);
  if (settings_.use_full_range_first_strategy) {
    FullRangeFirstStrategyScore::Flags flags;
    flags.boost_single_state_paths = boost_single_state_paths;
    flags.boost_path_candidates = boost_path_candidates;
    flags.boost_non_completion_candidates = settings_.boost_non_completion_candidates;
    flags.boost_confident_token_paths = settings_.boost_confident_token_paths;
    flags.exclude_last_vertex = settings_.exclude_last_vertex;
    flags.full_range_boost_confident_only = settings_.full_range_boost_confident_only;
    return FullRangeFirstStrategyScore(range_, flags);
  }
  return GetLongerVertexRangeFirstStrategyScore(range_, boost_single_state_paths);
}

std::function<float(const Candidate&)> CandidateList::CreateRankingScorer() const {
  if (setting_.candidate_compare_strategy() == 1) {
    return CangjieRankingScore(best_path_to_end_recorder_, settings_.exclude_last_vertex, range_);
  }
  if (settings_.use_full_range_first_strategy) {
    return GetBestPathUnigramScore(best_path_to_end_recorder_, settings_.exclude_last_vertex);
  }
  return GetSimpleRankingScore();
}

void CandidateList::SortCandidateListInternal(
    const std::function<int32_t(const Candidate&)>& strategy,
    const std::function<float(const Candidate&)>& ranking) {
  using Scorer = std::function<int32_t(const Candidate&)>;
  using Ranker = std::function<float(const Candidate&)>;
  // Stable sorting keeps insertion order among equal candidates.
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   CandidateScoreComparator<Scorer, Ranker>(strategy, ranking));
  const int32_t sorted_count = settings_.strategy_sorted_candidate_count;
  // With a sorted count of 3 and 10 candidates, the first 3 keep their strategy order and the
  // other 7 are re-sorted by ranking score alone. A negative count, or one covering the whole
  // list, skips this.
  if (sorted_count < 0 || candidates_.size() <= static_cast<size_t>(sorted_count)) return;
  std::stable_sort(
      candidates_.begin() + sorted_count, candidates_.end(),
      CandidateScoreComparator<EmptyStrategyScore, Ranker>(EmptyStrategyScore(), ranking));
}

// True when `a` should come before `b`. Strategy 1 caches both texts first, since the scorers
// receive const candidates.
bool CandidateList::CompareCandidate(Candidate* a, Candidate* b, bool boost_single_state_paths,
                                     bool boost_path_candidates) {
  if (setting_.candidate_compare_strategy() == 1) {
    if (a->cached_string().empty()) GetAndCacheCandidateString(a);
    if (b->cached_string().empty()) GetAndCacheCandidateString(b);
  }
  using Scorer = std::function<int32_t(const Candidate&)>;
  using Ranker = std::function<float(const Candidate&)>;
  const Scorer strategy = CreateStrategyScorer(boost_single_state_paths, boost_path_candidates);
  const Ranker ranking = CreateRankingScorer();
  return CandidateScoreComparator<Scorer, Ranker>(strategy, ranking)(*a, *b);
}

bool CandidateList::CompareCandidate(Candidate* a, Candidate* b) {
  return CompareCandidate(a, b, settings_.boost_single_state_paths,
                          settings_.boost_path_candidates);
}

bool CandidateList::SwapCandidate(int i, int j) {
  const int count = GetCandidateCount();
  // Out-of-range indices change nothing and give false.
  if (i < 0 || j < 0 || i >= count || j >= count) return false;
  std::swap(candidates_[i], candidates_[j]);
  if (!segments_cache_.empty()) {
    // The segment cache is grown so both indices exist before swapping.
    if (segments_cache_.size() < candidates_.size()) segments_cache_.resize(candidates_.size());
    std::swap(segments_cache_[i], segments_cache_[j]);
  }
  // Cached tokens go with their candidates too, or later queries would answer for the other.
  auto token_i = tokens_cache_.find(i);
  auto token_j = tokens_cache_.find(j);
  std::vector<Token> moved_i;
  std::vector<Token> moved_j;
  const bool had_i = token_i != tokens_cache_.end();
  const bool had_j = token_j != tokens_cache_.end();
  if (had_i) moved_i = std::move(token_i->second);
  if (had_j) moved_j = std::move(token_j->second);
  tokens_cache_.erase(i);
  tokens_cache_.erase(j);
  if (had_i) tokens_cache_[j] = std::move(moved_i);
  if (had_j) tokens_cache_[i] = std::move(moved_j);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Pruning.

void CandidateList::KeepFirstCandidates(int32_t limit,
                                        const std::function<bool(Candidate*)>& matches) {
  if (limit < 0 || static_cast<size_t>(limit) >= candidates_.size()) return;
  std::vector<bool> remove(candidates_.size(), false);
  int32_t seen = 0;
  for (size_t i = 0; i < candidates_.size(); ++i) {
    if (!matches(&candidates_[i])) continue;
    if (seen >= limit) remove[i] = true;
    ++seen;
  }
  RemoveMarked(remove, &candidates_);
}

void CandidateList::PruneCandidatesByCountLimits() {
  // Below 16 candidates nothing is limited. Sources that are unknown or outside the table are
  // never limited, and removed candidates do not count.
  if (candidates_.size() < kMinCandidatesForCountLimits) return;
  std::vector<uint32_t> counts(count_limits_.size(), 0);
  std::vector<bool> remove(candidates_.size(), false);
  for (size_t i = 0; i < candidates_.size(); ++i) {
    const int32_t source = candidates_[i].GetPrimaryDataSource();
    if (source < 0 || static_cast<size_t>(source) >= count_limits_.size()) continue;
    if (counts[source] >= count_limits_[source]) {
      remove[i] = true;
    } else {
      ++counts[source];
    }
  }
  RemoveMarked(remove, &candidates_);
}

void CandidateList::PruneMultiCharacterWordNonViterbiCandidates() {
  KeepFirstCandidates(settings_.max_multi_char_word_candidates, [this](Candidate* candidate) {
    // Single-state candidates whose text is longer than one character.
    return !IsPathCandidate(*candidate) && !IsSingleCharCandidate(candidate);
  });
}

void CandidateList::PruneCompletionCandidates() {
  KeepFirstCandidates(settings_.max_auto_completion_states,
                      [](Candidate* candidate) { return IsCompletionKind(candidate->type()); });
}

void CandidateList::PruneNonConfidentAndInitialExpansionCandidates() {
  const auto state_with = [](const Candidate& candidate, uint16_t flag) {
    return candidate.type() == CandidateType::STATE && candidate.GetDecodingState() != nullptr &&
           (candidate.GetDecodingState()->flags & flag) != 0;
  };
  // STATE candidates without the confirmed flag are limited first; then STATE candidates with the
  // initial flag and text longer than one character.
  KeepFirstCandidates(settings_.max_non_confident_state_candidates,
                      [&state_with](Candidate* candidate) {
                        return candidate->type() == CandidateType::STATE &&
                               !state_with(*candidate, kConfirmedTokenPathState);
                      });
  KeepFirstCandidates(
      settings_.max_initial_expansion_candidates, [this, &state_with](Candidate* candidate) {
        return state_with(*candidate, kInitialTokenState) && !IsSingleCharCandidate(candidate);
      });
}

bool CandidateList::IsSingleCharCandidate(Candidate* candidate) {
  if (candidate->cached_string().empty()) GetAndCacheCandidateString(candidate);
  return string_utils::UTF8StrLenIgnoreVS(candidate->cached_string()) == 1;
}

// ---------------------------------------------------------------------------------------------
// Emoji and annotations.

void CandidateList::AdjustEmojiLocationInCandidateList() {
  // Pairs emoji candidates with annotated words through the emoji dictionary and moves each paired
  // emoji right after its word. Unless kept in place, paired emojis and emoji candidates without a
  // pair leave their old slots, and every other candidate keeps its relative order. Nothing
  // happens when no pair is found and nothing is removed; otherwise the caches are cleared.
  if (emoji_dictionary_ == nullptr || candidates_.empty()) return;
  for (int i = 0; i < GetCandidateCount(); ++i) GetCandidateString(i);
  absl::node_hash_map<std::string, int> emoji_to_index;
  BuildEmojiToIndexMap(&emoji_to_index);
  std::map<int, int> annotation_to_emoji;
  std::set<std::string> matched;
  BuildAnnotationToEmojiMap(emoji_to_index, &annotation_to_emoji, &matched);
  const size_t count = candidates_.size();
  std::vector<bool> consumed(count, false);
  if (!settings_.keep_emoji_candidates_in_place) {
    // Each paired emoji leaves its old slot.
    for (const auto& [word, emoji] : annotation_to_emoji) consumed[emoji] = true;
    MarkUnMatchedEmojiCandidate(matched, emoji_to_index, &consumed);
  }
  if (annotation_to_emoji.empty() &&
      std::find(consumed.begin(), consumed.end(), true) == consumed.end()) {
    return;
  }
  std::map<int, int> new_index;
  CalculateNewIndexOfEmojiAnnotation(annotation_to_emoji, consumed, &new_index);
  const size_t consumed_count = std::count(consumed.begin(), consumed.end(), true);
  // The new size is the old count minus removed candidates plus inserted emojis.
  std::vector<Candidate> new_list(count - consumed_count + new_index.size());
  std::vector<bool> taken(new_list.size(), false);
  FillEmojiCandidates(new_index, &new_list, &taken);
  FillNonEmojiCandidates(&new_list, &consumed, &taken);
  candidates_ = std::move(new_list);
  // Candidates moved: cached segments and tokens would answer for others.
  segments_cache_.clear();
  tokens_cache_.clear();
}

void CandidateList::BuildEmojiToIndexMap(absl::node_hash_map<std::string, int>* emoji_to_index) {
  for (int i = 0; i < GetCandidateCount(); ++i) {
    if (!candidates_[i].emoji()) continue;
    // With two emoji candidates of the same text, the first index is kept.
    emoji_to_index->emplace(GetCandidateString(i), i);
  }
}

void CandidateList::BuildAnnotationToEmojiMap(
    const absl::node_hash_map<std::string, int>& emoji_to_index,
    std::map<int, int>* annotation_to_emoji, std::set<std::string>* matched) {
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> iterator(
      emoji_dictionary_->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  if (iterator == nullptr) return;
  for (int i = 0; i < GetCandidateCount(); ++i) {
    if (!candidates_[i].has_emoji_annotation()) continue;
    if (iterator->Push(GetCandidateString(i))) {
      std::string value;
      for (; !iterator->Done(); iterator->Next()) {
        if (!iterator->GetValue(&value)) continue;
        const auto emoji = emoji_to_index.find(value);
        // Only the first dictionary value that names an emoji candidate not paired before is used.
        if (emoji == emoji_to_index.end() || matched->count(value) > 0) continue;
        // An emoji already right after its word does not move, but still counts as matched, so it
        // is not removed as unpaired.
        if (emoji->second != i + 1) (*annotation_to_emoji)[i] = emoji->second;
        matched->insert(value);
        break;
      }
    }
    // Reset for each candidate, so keys do not chain.
    iterator->Reset();
  }
}

void CandidateList::CalculateNewIndexOfEmojiAnnotation(
    const std::map<int, int>& annotation_to_emoji, const std::vector<bool>& consumed,
    std::map<int, int>* new_index) const {
  // For [w0, w1, e2, w3] with w0 paired to e2, e2 is removed. w0 keeps position 0 (no removals or
  // insertions before it), so e2 goes to position 1. The rest then fill in order: [w0, e2, w1,
  // w3].
  int inserted_before = 0;
  for (const auto& [word, emoji] : annotation_to_emoji) {
    // A word that was itself removed gets no emoji.
    if (consumed[word]) continue;
    const int removed_before =
        static_cast<int>(std::count(consumed.begin(), consumed.begin() + word, true));
    (*new_index)[word - removed_before + inserted_before] = emoji;
    ++inserted_before;
  }
}

void CandidateList::FillEmojiCandidates(const std::map<int, int>& new_index,
                                        std::vector<Candidate>* new_list,
                                        std::vector<bool>* taken) const {
  for (const auto& [word_position, emoji] : new_index) {
    (*new_list)[word_position + 1] = candidates_[emoji];
    (*taken)[word_position + 1] = true;
  }
}

void CandidateList::MarkUnMatchedEmojiCandidate(
    const std::set<std::string>& matched,
    const absl::node_hash_map<std::string, int>& emoji_to_index,
    std::vector<bool>* consumed) const {
  if (matched.size() == emoji_to_index.size()) return;
  for (const auto& [text, index] : emoji_to_index) {
    if (matched.count(text) == 0) (*consumed)[index] = true;
  }
}

void CandidateList::FillNonEmojiCandidates(std::vector<Candidate>* new_list,
                                           std::vector<bool>* consumed,
                                           std::vector<bool>* taken) const {
  const size_t old_count = candidates_.size();
  const size_t new_count = new_list->size();
  size_t old_index = 0;
  size_t position = 0;
  // Two cursors skip removed old entries and filled new slots, copying the rest in order. It marks
  // `consumed` and `taken` as it goes.
  while (position < new_count) {
    while (old_index < old_count && (*consumed)[old_index]) ++old_index;
    while (position < new_count && (*taken)[position]) ++position;
    if (old_index >= old_count || position >= new_count) break;
    (*new_list)[position] = candidates_[old_index];
    (*consumed)[old_index] = true;
    (*taken)[position] = true;
    ++old_index;
    ++position;
  }
}

void CandidateList::MaybeFillAnnotation() {
  if (annotation_dictionary_ == nullptr) return;
  for (int i = 0; i < GetCandidateCount(); ++i) {
    // Candidates without an entry keep the annotation they had.
    const absl::optional<std::string> annotation =
        annotation_dictionary_->LookUp(GetCandidateString(i));
    if (annotation.has_value()) candidates_[i].set_annotation(*annotation);
  }
}

// ---------------------------------------------------------------------------------------------
// Queries.

const std::string& CandidateList::GetCandidateAnnotation(int i) const {
  return candidates_[i].annotation();
}

lib::lattice::Range CandidateList::GetCandidateRange(int i) const {
  lib::lattice::Range range;
  // The start is always the list's range start, and the end is clipped to the range end.
  range.start = range_.start;
  range.end = std::min(range_.end, candidates_[i].GetEndVertexIndex());
  return range;
}

CandidateType CandidateList::GetCandidateType(int i) const {
  // The emoji flag overrides the stored type.
  return candidates_[i].emoji() ? CandidateType::EMODJI_CANDIDATE : candidates_[i].type();
}

float CandidateList::GetCandidateRankingScore(int i) const { return candidates_[i].score(); }

float CandidateList::GetCandidateChannelScore(int i) const {
  float channel = 0.0f;
  float word = 0.0f;
  GetCandidateDetailedScore(i, &channel, &word);
  // Only path candidates add the channel score offset.
  if (IsPathCandidate(candidates_[i])) channel += candidates_[i].channel_score_offset();
  return channel;
}

float CandidateList::GetCandidateWordScore(int i) const {
  float channel = 0.0f;
  float word = 0.0f;
  GetCandidateDetailedScore(i, &channel, &word);
  return word;
}

void CandidateList::GetCandidateDetailedScore(int i, float* channel_score,
                                              float* word_score) const {
  *channel_score = 0.0f;
  *word_score = 0.0f;
  // Sums over the first path's states, or the one state.
  for (const DecodingState* state : StatesOf(candidates_[i])) {
    *channel_score += state->channel_score;
    *word_score += state->word_score;
  }
}

bool CandidateList::IsCandidateCorrected(int i) const { return candidates_[i].corrected(); }

bool CandidateList::IsCandidateDuplicated(int i) const { return duplicated_indices_.count(i) > 0; }

void CandidateList::BuildSegmentsForCandidate(int i) {
  // Grown lazily; an empty entry means not built yet.
  if (segments_cache_.size() < candidates_.size()) segments_cache_.resize(candidates_.size());
  std::vector<Segment>& segments = segments_cache_[i];
  if (!segments.empty()) return;
  for (const DecodingState* state : StatesOf(candidates_[i])) {
    segments.emplace_back(segment_builder_, state);
  }
}

int32_t CandidateList::GetCandidateSegmentCount(int i) {
  BuildSegmentsForCandidate(i);
  return static_cast<int32_t>(segments_cache_[i].size());
}

const Segment* CandidateList::GetCandidateSegment(int i, int j) {
  BuildSegmentsForCandidate(i);
  return &segments_cache_[i][j];
}

const std::vector<Token>* CandidateList::GetAndCacheTokensFromIndex(int i) {
  auto cached = tokens_cache_.find(i);
  if (cached == tokens_cache_.end()) {
    cached = tokens_cache_.emplace(i, std::vector<Token>()).first;
    // Filled on first request and kept until the caches are cleared, trimmed or swapped.
    GetTokensFromCandidate(candidates_[i], &cached->second);
  }
  return &cached->second;
}

int32_t CandidateList::GetCandidateTokenCount(int i) {
  return static_cast<int32_t>(GetAndCacheTokensFromIndex(i)->size());
}

const Token* CandidateList::GetCandidateToken(int i, int j) {
  const std::vector<Token>* tokens = GetAndCacheTokensFromIndex(i);
  // Out-of-range token indices give null.
  if (j < 0 || static_cast<size_t>(j) >= tokens->size()) return nullptr;
  return &(*tokens)[j];
}

void CandidateList::GetTokensFromCandidate(const Candidate& candidate,
                                           std::vector<Token>* tokens) const {
  for (const DecodingState* state : StatesOf(candidate)) {
    token_builder_.GetTokensFromDecodingState(state, tokens);
  }
  // Tokens before the first one starting at the range start are dropped; when none starts there,
  // all are kept.
  const auto first_in_range =
      std::find_if(tokens->begin(), tokens->end(),
                   [this](const Token& token) { return token.range.start == range_.start; });
  if (first_in_range != tokens->end()) tokens->erase(tokens->begin(), first_in_range);
}

int32_t CandidateList::GetInputLength(int i) {
  BuildSegmentsForCandidate(i);
  int32_t length = 0;
  for (const Segment& segment : segments_cache_[i]) {
    for (const Token& token : segment.tokens()) {
      for (const InputUnit& unit : token.input_units) {
        // Counts code points of each input unit's GetString(true).
        length += string_utils::UTF8StrLen(unit.GetString(true));
      }
    }
  }
  return length;
}

std::string CandidateList::GetInputString(int i) {
  BuildSegmentsForCandidate(i);
  std::string input;
  for (const Segment& segment : segments_cache_[i]) {
    for (const Token& token : segment.tokens()) {
      for (const InputUnit& unit : token.input_units) input.append(unit.GetString(false));
    }
  }
  return input;
}

float CandidateList::GetConfidenceLevel(int i) {
  float channel_i = 0.0f;
  float word_i = 0.0f;
  float channel_0 = 0.0f;
  float word_0 = 0.0f;
  GetCandidateDetailedScore(i, &channel_i, &word_i);
  GetCandidateDetailedScore(0, &channel_0, &word_0);
  const int32_t input_length = GetInputLength(0);
  // For a top candidate in the vocabulary the base is its word score; otherwise it is computed
  // from the top's input length. With length 4 the base is -4.8 + 1.38 - 19 = -22.42.
  float base = word_0;
  if (!candidates_[0].in_vocabulary()) {
    // Without input the expected score is unbounded and the candidate no less confident than 0.
    if (input_length == 0) return 0.0f;
    const double length = static_cast<float>(input_length);
    base = static_cast<float>(length * -1.2 + 5.52 / length - 19.0);
  }
  // Capped at 0. With channel -3 and word -25 for i, channel -2 for the top, and base -22.42, the
  // level is -28 + 2 + 22.42 = -3.58.
  const float level = channel_i + word_i - channel_0 - base;
  return std::min(level, 0.0f);
}

const std::vector<std::string>* CandidateList::GetAndCacheCandidateSequence(Candidate* candidate) {
  // A path candidate's sequence is recomputed on every call.
  if (IsPathCandidate(*candidate)) InitializeViterbiCandidateCachedStringAndSequence(candidate);
  return &candidate->cached_sequence();
}

std::string CandidateList::GetDecodingStateString(const DecodingState& state) const {
  return state_compatible_filter_.GetStateCompatibleString(state);
}

bool CandidateList::IsEndWithAutoCompletionState(const StatePath& path) {
  return Candidate::IsEndWithAutoCompletionState(path);
}

// ---------------------------------------------------------------------------------------------
// Dumps.

void CandidateList::DebugLogStateLattice(int verbosity) const {
  // Does nothing unless logging at this verbosity is on.
  if (!VLOG_IS_ON(verbosity)) return;
  VLOG(verbosity) << ">>>>>>>> State Lattice >>>>>>>>";
  for (int64_t vertex = 0; vertex < state_lattice_.vertex_count(); ++vertex) {
    const StateLattice::InEdges* states = state_lattice_.in_edges(static_cast<int16_t>(vertex));
    const unsigned size = states == nullptr ? 0u : static_cast<unsigned>(states->size());
    VLOG(verbosity) << absl::StrFormat("state lattice at end vertex %d, size: %u",
                                       static_cast<int>(vertex), size);
    for (unsigned j = 0; j < size; ++j) {
      const DecodingState& state = (*states)[j];
      std::string word;
      state.GetWord(&word);
      VLOG(verbosity) << absl::StrFormat("[%3d] %s %s", static_cast<int>(j), word,
                                         state.DebugString());
    }
  }
  VLOG(verbosity) << "<<<<<<<< State Lattice <<<<<<<<";
}

void CandidateList::DebugLogCandidateList(int verbosity, const lib::lattice::Range& range) {
  if (!VLOG_IS_ON(verbosity)) return;
  const int count = GetCandidateCount();
  // At most 100 candidates are shown. Path candidates are marked V and list every path's states;
  // others are marked S with their state.
  const int shown = std::min(count, kMaxDumpedCandidates);
  VLOG(verbosity) << ">>>>>>>> Candidate List >>>>>>>>";
  VLOG(verbosity) << "Abbreviations:";
  VLOG(verbosity) << " rs: ranking score";
  VLOG(verbosity) << " fmst: boosted since 'full match single token'";
  VLOG(verbosity) << absl::StrFormat("Candidate List range:[%d - %d], size:%u (top %d shown)",
                                     range.start, range.end, static_cast<unsigned>(count), shown);
  for (int i = 0; i < shown; ++i) {
    const std::string& text = GetCandidateString(i);
    const Candidate& candidate = candidates_[i];
    const char* fmst = candidate.single_non_prefix_matched_token() ? "Y" : "N";
    if (IsPathCandidate(candidate)) {
      VLOG(verbosity) << absl::StrFormat("[%3d] %s rs:%8.4f fmst: %s %s", i, "V", candidate.score(),
                                         fmst, text);
      const std::vector<StatePath>& paths = candidate.GetStatePaths()->paths;
      for (size_t j = 0; j < paths.size(); ++j) {
        VLOG(verbosity) << absl::StrFormat("      viterbi path [%d]:", static_cast<int>(j));
        for (const DecodingState* state : paths[j]) {
          VLOG(verbosity) << "        " << state->DebugString();
        }
      }
    } else {
      const DecodingState* state = candidate.GetDecodingState();
      VLOG(verbosity) << absl::StrFormat("[%3d] %s rs:%8.4f fmst: %s %s %s", i, "S",
                                         candidate.score(), fmst, text,
                                         state == nullptr ? std::string() : state->DebugString());
    }
  }
  VLOG(verbosity) << "<<<<<<<< Candidate List <<<<<<<<";
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
