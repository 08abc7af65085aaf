// Candidate: one way to convert a range of the input, as the candidate list collects, ranks and
// reports it. A path candidate (types VITERBI, VITERBI_AUTO_COMPLETION and
// CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE) holds one or more paths of decoding states found by the
// Viterbi search, in a ScoredStatePathVector that the candidate list owns; every other kind holds
// one decoding state taken from the state lattice. CandidateType names the kinds with the values
// of the engine's CandidateStatus message.
//
//   ScoredStatePathVector paths;                  // owned by the candidate list
//   Candidate candidate(&paths);
//   candidate.AddViterbiStatePath(path, score, /*confident_token_path=*/false);
//   int priority = candidate.GetPriority();       // compared when two candidates read alike
//
// A candidate is a plain value; it borrows its path vector and its states, which must outlive it.
// A path candidate must hold at least one path before its vertices, priority or data sources are
// asked for. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_state_path_vector.h"
#include "i18n/input/engine/lib/lattice/path.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The values and names of proto::CandidateStatus_Type.
enum class CandidateType : int32_t {
  INVALID = 0,
  VITERBI = 1,
  STATE = 2,
  PHONETIC_MAPPING = 3,
  AUTO_COMPLETION = 4,
  PREDICTION = 5,
  VITERBI_AUTO_COMPLETION = 6,
  CONFIDENT_TOKEN_PATH = 7,
  EMODJI_CANDIDATE = 8,
  CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE = 9,
  UNKNOWN_STATE_CANDIDATE = 10,
};

// Whether a candidate of `type` holds paths (VITERBI, VITERBI_AUTO_COMPLETION or
// CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE) rather than one state.
bool IsPathCandidateType(CandidateType type);

class Candidate {
 public:
  // A VITERBI candidate without paths: the lowest finite score, INT_MAX as its shortest path.
  Candidate();
  // A STATE candidate of `state`.
  explicit Candidate(const DecodingState* state);
  // A single-state candidate of `type` (not a path kind) over `state`: its score, data source
  // and the flags corrected, in vocabulary, emoji and emoji annotation come from the state.
  Candidate(CandidateType type, const DecodingState* state);
  // A path candidate over `paths` (not owned), scored by the vector's score plus the mean extra
  // score of its first path.
  explicit Candidate(ScoredStatePathVector* paths);

  // Recomputes a path candidate's type (VITERBI_AUTO_COMPLETION when every path ends in an
  // auto-completion state, else VITERBI) and its corrected, emoji annotation and confirmed flags.
  void UpdateViterbiCandidateType();
  // Adds a Viterbi path of `score`. With `confident_token_path`, the candidate becomes a
  // CONFIDENT_TOKEN_PATH_VITERBI_CANDIDATE unless the path ends in an auto-completion state.
  void AddViterbiStatePath(const lib::lattice::Path<DecodingState>& path, float score,
                           bool confident_token_path);
  // Adds the one-state path of `state`, scored by its ranking score.
  void AddDecodingState(const DecodingState& state);
  // Whether the path's last state's producing decoder calls it AUTO_COMPLETION.
  static bool IsEndWithAutoCompletionState(const lib::lattice::Path<DecodingState>& path);

  // The first path's first state's start, or the state's start; 0 without either.
  int GetStartVertexIndex() const;
  // The first path's last state's end, or the state's end; 0 without either.
  int GetEndVertexIndex() const;
  // GetEndVertexIndex(), one further when `shift` and the candidate is an auto-completion
  // (AUTO_COMPLETION or VITERBI_AUTO_COMPLETION), whose last word reaches past the input.
  int GetActualEndVertexIndex(bool shift) const;
  // The path vector of a path candidate, else null.
  ScoredStatePathVector* GetStatePaths() const;
  // The state of a single-state candidate, else null.
  const DecodingState* GetDecodingState() const;
  bool IsFromSingleDataSource(bool allow_multi_state_paths) const;
  // The primary data source of the state a one-state candidate (or a path candidate's first
  // one-state path) stands for, as its decoder reports it; -1 when there is none.
  int32_t GetPrimaryDataSource() const;
  bool IsFromUserDictionary() const;
  // Out of vocabulary: no in-vocabulary one-state path, and (path kinds) every path holds a
  // state that is not in the vocabulary.
  bool IsOOVCandidate() const;
  // 4096 for the confident token path kinds, plus 256 unless the candidate is an
  // auto-completion, corrected, or holds an initial token.
  int32_t GetPriority() const;
  bool ContainsInitialToken() const;
  // The low 32 bits of the id of the first state.
  uint32_t GetFingerprint() const;

  CandidateType type() const { return type_; }
  uint32_t data_source_mask() const { return data_source_mask_; }
  void set_data_source_mask(uint32_t mask) { data_source_mask_ = mask; }
  float score() const { return score_; }
  // Replaces the ranking score, as a reranking model does.
  void set_score(float score) { score_ = score; }
  float channel_score_offset() const { return channel_score_offset_; }
  int32_t min_path_length() const { return min_path_length_; }

  const std::string& cached_string() const { return cached_string_; }
  void set_cached_string(absl::string_view text) { cached_string_ = std::string(text); }
  const std::vector<std::string>& cached_sequence() const { return cached_sequence_; }
  std::vector<std::string>* mutable_cached_sequence() { return &cached_sequence_; }
  const std::string& annotation() const { return annotation_; }
  void set_annotation(absl::string_view text) { annotation_ = std::string(text); }

  bool single_non_prefix_matched_token() const { return single_non_prefix_matched_token_; }
  void set_single_non_prefix_matched_token(bool value) {
    single_non_prefix_matched_token_ = value;
  }
  bool corrected() const { return corrected_; }
  bool in_vocabulary() const { return in_vocabulary_; }
  void set_in_vocabulary(bool value) { in_vocabulary_ = value; }
  bool emoji() const { return emoji_; }
  bool has_emoji_annotation() const { return has_emoji_annotation_; }
  bool confirmed() const { return confirmed_; }

 private:
  bool IsPathKind() const { return IsPathCandidateType(type_); }
  // The state a primary data source is read from, or null.
  const DecodingState* PrimarySourceState() const;

  std::string cached_string_;
  std::vector<std::string> cached_sequence_;
  CandidateType type_ = CandidateType::VITERBI;
  uint32_t data_source_mask_ = 0;
  // At most one of the two is set, by the kind: the paths of a path candidate, else its state.
  ScoredStatePathVector* paths_ = nullptr;
  const DecodingState* state_ = nullptr;
  float score_;
  float channel_score_offset_ = 0.0f;
  int32_t min_path_length_;
  std::string annotation_;
  bool single_non_prefix_matched_token_ : 1;
  bool corrected_ : 1;
  bool in_vocabulary_ : 1;
  bool emoji_ : 1;
  bool has_emoji_annotation_ : 1;
  bool confirmed_ : 1;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CANDIDATE_H_
