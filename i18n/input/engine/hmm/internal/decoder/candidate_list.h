// CandidateList: the ranked conversion candidates of one range of the input, as the engine shows
// them or (on the transliteration road) takes the text of candidate 0.
//
// A fill collects path candidates from the N-best paths of the Viterbi search and single-state
// candidates from the state lattice, merging those with the same text as they arrive; then it
// reranks and twiddles them with optional outside models, sorts them (candidate_ranking.h),
// removes unwanted path candidates, prunes by counts, truncates, picks a highlight, applies a few
// promotion rules, moves emoji candidates next to the words they illustrate and annotates.
//
//   CandidateList list(state_lattice, &to_end_recorder, state_compatible_filter, &viterbi,
//                      token_builder, segment_builder, generation_model);
//   list.ResetDecoderSetting(setting);
//   if (list.FillCandidateList({0, last_vertex})) {
//     for (int i = 0; i < list.GetCandidateCount(); ++i) Show(list.GetCandidateString(i));
//   }
//
// Queries take a candidate index that the caller has checked against GetCandidateCount(); the
// list does not check them. Texts, segments and tokens are computed on first request and cached
// until the next Reset() or fill. Asking for the first path of a path candidate that holds none,
// or comparing with an empty scorer, is a programming error (a fatal check).
//
// The lattices, decoders, builders, filter, models and dictionaries are not owned and must
// outlive the list (or be replaced through the setters first). Not thread-safe: one list per
// engine, used on the engine's thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_LIST_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_LIST_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/node_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_state_path_vector.h"
#include "i18n/input/engine/hmm/internal/decoder/segment.h"
#include "i18n/input/engine/hmm/internal/decoder/state_compatible_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "i18n/input/engine/lib/lattice/path.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class AnnotationDictionary;
class CandidateList;
class LstmModel;

// Reorders or edits the candidates of a filled list given the input text (the confident strings
// of candidate 0's tokens). No data of this system provides one; the engine may set one.
class CandidateTwiddlerInterface {
 public:
  virtual ~CandidateTwiddlerInterface() = default;
  virtual void Twiddle(absl::string_view input, CandidateList* list) = 0;
};

// Whether `token` has the feature `kind` (a proto::TokenFeatureType value: 1 initial token, 2
// spatial correction, 3 to 7 the correction kinds). Kind 0 and unknown kinds: false.
bool TokenHasFeature(const Token& token, int kind);

class CandidateList {
 public:
  // Stores the references; the setting copies take their defaults until ResetDecoderSetting.
  // `viterbi_decoder` null means no path candidates; `generation_model` null skips the
  // restricted-word check.
  CandidateList(const StateLattice& state_lattice,
                LatticeBestPathToEndRecorder* best_path_to_end_recorder,
                const StateCompatibleFilterInterface& state_compatible_filter,
                const ViterbiDecoder* viterbi_decoder, const TokenBuilder& token_builder,
                const SegmentBuilder& segment_builder,
                const GenerationModelInterface* generation_model);
  CandidateList(const CandidateList&) = delete;
  CandidateList& operator=(const CandidateList&) = delete;
  ~CandidateList();

  // Empties the candidates and every cache and sets the range to (0, 0) and the highlight to 0.
  // Settings, count limits, separators and data pointers stay.
  void Reset();
  // Copies the setting and the fields the list reads.
  void ResetDecoderSetting(const proto::DecoderSetting& setting);

  // Fills the list for `range`; true when it holds at least one candidate. A range whose end is
  // not below the state lattice's vertex count answers false and leaves the list as it was.
  bool FillCandidateList(const lib::lattice::Range& range);
  // Moves the candidate whose text is the user's selection in `range` to the front, carrying its
  // cached segments and tokens. True when some candidate has that text.
  bool BoostSelectedCandidateInRange(const lib::lattice::Range& range);

  void HighlightCandidate(int index) { highlighted_index_ = index; }
  int highlighted_index() const { return highlighted_index_; }

  // Separator inserted into a path candidate's text between a word whose last token has language
  // `prev_language` and a following word whose first token has `next_language` (26 before the
  // first word). A later rule for the same pair replaces the earlier one.
  void AddCandidatesSeparator(int prev_language, int next_language, absl::string_view separator);
  void ClearCandidatesSeparators() { separators_.clear(); }

  // Limits the candidates whose primary data source is `data_source` (not negative) to `limit`;
  // sources never set are unlimited (2147483647).
  void AddCandidatesCountLimits(int data_source, int limit);
  void ClearCandidatesCountLimits() { count_limits_.clear(); }
  const std::vector<uint32_t>& count_limits() const { return count_limits_; }

  // Optional data, not owned; null turns the step off.
  void set_twiddler(CandidateTwiddlerInterface* twiddler) { twiddler_ = twiddler; }
  void set_emoji_dictionary(const DictionaryInterface* dictionary) {
    emoji_dictionary_ = dictionary;
  }
  void set_annotation_dictionary(const AnnotationDictionary* dictionary) {
    annotation_dictionary_ = dictionary;
  }
  void set_rerank_model(LstmModel* model) { rerank_model_ = model; }
  void set_generation_model(const GenerationModelInterface* model) { generation_model_ = model; }

  // Building the list.

  // Adds `candidate` or merges it into an older one with the same text; true when the list then
  // holds the new candidate's content (appended or written over the older one).
  bool AddCandidate(const Candidate& candidate, float path_score);
  // Merges `candidate` into `existing` (same text, end and priority); true when `existing` was
  // replaced by it.
  bool MergeCandidate(const Candidate& candidate, float path_score, Candidate* existing);
  // Appends `candidate` and indexes it under `fingerprint`.
  void SaveCandidate(const Candidate& candidate, uint16_t fingerprint);
  // The 16-bit fingerprint under which duplicates are looked for.
  uint16_t GetCandidateFingerPrint(Candidate* candidate);
  // Computes and stores the candidate's text (and a path candidate's word sequence).
  Candidate* GetAndCacheCandidateString(Candidate* candidate);
  void InitializeViterbiCandidateCachedStringAndSequence(Candidate* candidate);
  // Appends the text of `path` to `*text` and its words to `*sequence`; separators go into the
  // text only.
  void InitializeStatePathStringAndSequence(const lib::lattice::Path<DecodingState>& path,
                                            std::string* text,
                                            std::vector<std::string>* sequence) const;
  // The first candidate whose text is `text`, or -1.
  int32_t FindCandidate(absl::string_view text);

  // Ordering.

  std::function<int32_t(const Candidate&)> CreateStrategyScorer(bool boost_single_state_paths,
                                                                bool boost_path_candidates) const;
  std::function<float(const Candidate&)> CreateRankingScorer() const;
  void SortCandidateListInternal(const std::function<int32_t(const Candidate&)>& strategy,
                                 const std::function<float(const Candidate&)>& ranking);
  // Whether `a` ranks before `b` under the current setting.
  bool CompareCandidate(Candidate* a, Candidate* b, bool boost_single_state_paths,
                        bool boost_path_candidates);
  bool CompareCandidate(Candidate* a, Candidate* b);
  // Swaps two candidates with their cached segments and tokens; false (nothing changes) when an
  // index is negative or not below the count.
  bool SwapCandidate(int i, int j);

  // Pruning.

  void PruneCandidatesByCountLimits();
  void PruneMultiCharacterWordNonViterbiCandidates();
  void PruneCompletionCandidates();
  void PruneNonConfidentAndInitialExpansionCandidates();
  bool IsSingleCharCandidate(Candidate* candidate);

  // Emoji and annotations.

  void AdjustEmojiLocationInCandidateList();
  void BuildEmojiToIndexMap(absl::node_hash_map<std::string, int>* emoji_to_index);
  void BuildAnnotationToEmojiMap(const absl::node_hash_map<std::string, int>& emoji_to_index,
                                 std::map<int, int>* annotation_to_emoji,
                                 std::set<std::string>* matched);
  // The new position of every word that gets an emoji after it (the key of `*new_index`), given
  // the old candidates that leave their places (`consumed`), mapped to its emoji's old index.
  void CalculateNewIndexOfEmojiAnnotation(const std::map<int, int>& annotation_to_emoji,
                                          const std::vector<bool>& consumed,
                                          std::map<int, int>* new_index) const;
  void FillEmojiCandidates(const std::map<int, int>& new_index, std::vector<Candidate>* new_list,
                           std::vector<bool>* taken) const;
  void MarkUnMatchedEmojiCandidate(const std::set<std::string>& matched,
                                   const absl::node_hash_map<std::string, int>& emoji_to_index,
                                   std::vector<bool>* consumed) const;
  void FillNonEmojiCandidates(std::vector<Candidate>* new_list, std::vector<bool>* consumed,
                              std::vector<bool>* taken) const;
  void MaybeFillAnnotation();

  // Queries; `i` must be a valid candidate index.

  int GetCandidateCount() const { return static_cast<int>(candidates_.size()); }
  const std::vector<Candidate>& candidates() const { return candidates_; }
  // For a twiddler: the candidates to reorder or edit.
  std::vector<Candidate>* mutable_candidates() { return &candidates_; }
  const lib::lattice::Range& range() const { return range_; }
  const std::set<int32_t>& duplicated_indices() const { return duplicated_indices_; }

  const std::string& GetCandidateString(int i);
  // The text of `candidate`, computed (not stored) when it has none.
  std::string GetCandidateString(const Candidate& candidate) const;
  const std::string& GetCandidateAnnotation(int i) const;
  // The fill range's start to the smaller of its end and the candidate's end.
  lib::lattice::Range GetCandidateRange(int i) const;
  // EMODJI_CANDIDATE for an emoji candidate, else its type.
  CandidateType GetCandidateType(int i) const;
  float GetCandidateRankingScore(int i) const;
  float GetCandidateChannelScore(int i) const;
  float GetCandidateWordScore(int i) const;
  void GetCandidateDetailedScore(int i, float* channel_score, float* word_score) const;
  bool IsCandidateCorrected(int i) const;
  bool IsCandidateDuplicated(int i) const;
  int32_t GetCandidateSegmentCount(int i);
  // Segment `j` (below the segment count) of candidate `i`.
  const Segment* GetCandidateSegment(int i, int j);
  void BuildSegmentsForCandidate(int i);
  int32_t GetCandidateTokenCount(int i);
  // Token `j` of candidate `i`, or null when `j` is not below the token count.
  const Token* GetCandidateToken(int i, int j);
  const std::vector<Token>* GetAndCacheTokensFromIndex(int i);
  void GetTokensFromCandidate(const Candidate& candidate, std::vector<Token>* tokens) const;
  // Code points of the confident input under candidate `i`.
  int32_t GetInputLength(int i);
  // The raw input under candidate `i`.
  std::string GetInputString(int i);
  // How far candidate `i` falls behind candidate 0; never above 0.
  float GetConfidenceLevel(int i);
  const std::vector<std::string>* GetAndCacheCandidateSequence(Candidate* candidate);
  std::string GetDecodingStateString(const DecodingState& state) const;
  static bool IsEndWithAutoCompletionState(const lib::lattice::Path<DecodingState>& path);

  // Dumps at verbosity `verbosity` (nothing unless it is enabled).
  void DebugLogStateLattice(int verbosity) const;
  void DebugLogCandidateList(int verbosity, const lib::lattice::Range& range);

 private:
  // Copies of the setting fields the list reads, with their defaults before the first setting.
  struct Settings {
    int32_t max_candidate_count = 0;
    bool allow_duplicate_candidates = false;
    bool accept_compatible_earlier_states = false;
    int32_t max_multi_char_word_candidates = 0;
    bool boost_single_state_paths = false;
    int32_t max_multi_state_path_candidates = 0;
    int32_t max_auto_completion_states = -1;
    bool allow_partial_range_candidates = false;
    bool check_single_non_prefix_matched_token = false;
    bool use_full_range_first_strategy = true;
    float single_token_check_score_threshold = std::numeric_limits<float>::lowest();
    bool boost_non_completion_candidates = true;
    int32_t candidate_highlight_strategy = 0;
    float confidence_promotion_threshold = 0.0f;
    bool exclude_last_vertex = false;
    int32_t max_oov_path_candidates = -1;
    bool keep_emoji_candidates_in_place = false;
    bool boost_path_candidates = false;
    bool promote_better_scored_candidate = false;
    bool boost_confident_token_paths = true;
    bool full_range_boost_confident_only = false;
    bool rerank_path_candidates = false;
    int32_t strategy_sorted_candidate_count = 5;
    int32_t max_non_confident_state_candidates = 5;
    int32_t max_initial_expansion_candidates = 10;
  };

  // Steps of the fill, in the order it runs them.
  void FillViterbiCandidates(const lib::lattice::Range& range);
  void RerankViterbiCandidates();
  void TwiddleCandidates();
  void FillCandidatesFromStateLattice(const lib::lattice::Range& range);
  void FillCandidatesAtVertex(const lib::lattice::Range& range, int vertex);
  void MaybeRemoveNonConfidentPornViterbiCandidates();
  void PrunePathCandidates();
  void MaybePromoteUserDictionaryCandidate();
  void ResetHighlightCandidate(const lib::lattice::Range& range);
  void MaybePromoteConfidentCandidate();
  void MaybePromoteBetterScoredCandidate();
  void MaybePromoteVerbatimInput();

  // Sets the single-non-prefix-matched-token flag of `candidate` when the setting asks for it.
  void CheckSingleNonPrefixMatchedToken(const lib::lattice::Path<DecodingState>& states,
                                        Candidate* candidate) const;
  // Moves candidate `k` to the front by swapping it with each predecessor in turn.
  void MoveCandidateToFront(int k);
  // Keeps the first `limit` candidates for which `matches` holds; see the pruning steps.
  void KeepFirstCandidates(int32_t limit, const std::function<bool(Candidate*)>& matches);
  // The first path of a path candidate; a fatal check when it holds none.
  const lib::lattice::Path<DecodingState>& FirstPath(const Candidate& candidate) const;
  // The states of the candidate's first path, or its single state.
  std::vector<const DecodingState*> StatesOf(const Candidate& candidate) const;

  std::vector<Candidate> candidates_;
  // Candidate indices by fingerprint, in the order stored.
  absl::flat_hash_map<uint16_t, std::vector<int32_t>> fingerprint_index_;
  std::set<int32_t> duplicated_indices_;
  lib::lattice::Range range_;
  std::map<int32_t, std::vector<Token>> tokens_cache_;
  const StateLattice& state_lattice_;
  LatticeBestPathToEndRecorder* best_path_to_end_recorder_;
  const StateCompatibleFilterInterface& state_compatible_filter_;
  const ViterbiDecoder* viterbi_decoder_;
  const TokenBuilder& token_builder_;
  CandidateTwiddlerInterface* twiddler_ = nullptr;
  const DictionaryInterface* emoji_dictionary_ = nullptr;
  const AnnotationDictionary* annotation_dictionary_ = nullptr;
  std::vector<std::unique_ptr<ScoredStatePathVector>> path_vectors_;
  int32_t highlighted_index_ = 0;
  Settings settings_;
  std::vector<uint32_t> count_limits_;
  absl::node_hash_map<std::pair<int32_t, int32_t>, std::string> separators_;
  std::vector<std::vector<Segment>> segments_cache_;
  const SegmentBuilder& segment_builder_;
  const GenerationModelInterface* generation_model_;
  proto::DecoderSetting setting_;
  LstmModel* rerank_model_ = nullptr;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_LIST_H_
