// Beam search over the per-step log-probabilities of an encoder-decoder translation model.
//
// One search serves one batch: each input sequence owns a beam of `hyps_per_beam` live
// hypotheses. At every step the caller hands in the model's log-probabilities (and, when it has
// them, its attention probabilities) for all live hypotheses; the search answers with the id each
// new hypothesis feeds next and the slot of the hypothesis it extends, so that the caller can
// reorder the model's recurrent state. A hypothesis that emits an end id is finished: its path is
// rebuilt from the step history, scored with length normalisation and a coverage penalty, and kept
// in its beam's bounded best-first list.
//
//   BeamSearch search;
//   RETURN_IF_ERROR(search.Initialize(source_positions, max_steps, params));
//   for (int step = 0;; ++step) {
//     ... run the model for next_ids, giving log_probs and atten_probs ...
//     ASSIGN_OR_RETURN(bool done, search.Step(step, source_lengths, alt_end_enabled, log_probs,
//                                             atten_probs, &next_ids, &parent_ids));
//     if (done) break;
//   }
//   std::vector<std::vector<BeamSearch::Hypothesis>> best = search.GetTopHypotheses();
//
// Slot layout: in every per-hypothesis list (log-probability rows, attention rows, flags, next
// ids) slot i belongs to beam i mod num_beams, and the hypothesis of rank r (0 is the best) of beam
// b sits in slot r * num_beams + b.
//
// Errors: `Initialize` refuses negative sizes and sizes whose products overflow. `Step` fails
// with RESOURCE_EXHAUSTED "Reached maximum number of steps" once `max_steps` steps have run, and
// with INVALID_ARGUMENT when its inputs do not have the sizes the search was initialised for; a
// failed `Step` changes nothing.
//
// Not thread-safe: one search belongs to one decoding run on one thread.
#ifndef QUILLMERE_DEVICE_OPS_BEAM_SEARCH_H_
#define QUILLMERE_DEVICE_OPS_BEAM_SEARCH_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "quillmere/device/ops/beam_search_params.pb.h"

namespace quillmere {
namespace device {
namespace ops {

class BeamSearch {
 public:
  // A live hypothesis: one step of one path.
  struct Hyp {
    int32_t beam_id = 0;
    // Slot, among the hypotheses that entered the step, of the hypothesis this one extends.
    int32_t hyp_id = 0;
    // The id this step appends.
    int32_t word_id = 0;
    // Log-probability of `word_id` (plus any language-model term).
    float local_score = 0.0f;
    // Summed score of the whole prefix.
    float global_score = 0.0f;

    // The five fields separated by single spaces, the scores in round-trip form.
    std::string DebugString() const;
  };

  // A finished hypothesis.
  struct Hypothesis {
    int32_t beam_id = 0;
    // Ids of steps 0 to t, the end id last.
    std::vector<int32_t> seq_ids;
    // The local score of each position.
    std::vector<float> scores;
    // The ranking score: length-normalised sum plus the weighted coverage penalty.
    float normalized_score = 0.0f;
    // For each position, the attention over the beam's source positions.
    std::vector<std::vector<float>> atten_probs;

    // "beam_id = 0, seq_ids = [4,2], scores = [-0.5,-0.25], normalized_score = -2.462165".
    std::string DebugString() const;
  };

  // Orders (true when a ranks before b). Scores that are not numbers rank below every number, so
  // that both stay strict weak orders whatever the model produces.
  struct HigherScore {
    bool operator()(const Hyp& a, const Hyp& b) const;
  };
  struct BetterTerminatedHyp {
    bool operator()(const Hypothesis& a, const Hypothesis& b) const;
  };
  struct ExtractGlobalScore {
    float operator()(const Hyp& hyp) const { return hyp.global_score; }
  };
  struct ExtractNormalizedScore {
    float operator()(const Hypothesis& hyp) const { return hyp.normalized_score; }
  };

  // A bounded best-k collection. Elements are appended unordered; when the list reaches 2k
  // elements it is cut by partial selection to the k best, with the k-th best at position k-1.
  // Once cut, an element that does not rank before that k-th best is dropped on arrival.
  template <typename T, typename Order, typename ScoreOf>
  class TopK {
   public:
    explicit TopK(int k) : k_(k) { items_.reserve(2 * static_cast<size_t>(k)); }

    // Adds `item` unless it cannot be among the k best. Returns the score of the k-th best as of
    // the last cut, a lower bound that only rises, or the lowest finite float before any cut.
    float Add(const T& item) {
      if (full_ && !Order()(item, items_[k_ - 1])) return ScoreOf()(items_[k_ - 1]);
      items_.push_back(item);
      if (items_.size() >= 2 * static_cast<size_t>(k_)) Shrink();
      return full_ ? ScoreOf()(items_[k_ - 1]) : std::numeric_limits<float>::lowest();
    }

    // Cuts the list to the k best when it is longer.
    void ShrinkIfLonger() {
      if (items_.size() > static_cast<size_t>(k_)) Shrink();
    }

    // The k best, best first. Leaves the stored list cut.
    std::vector<T> Sorted() {
      ShrinkIfLonger();
      std::vector<T> sorted = items_;
      std::sort(sorted.begin(), sorted.end(), Order());
      return sorted;
    }

    size_t size() const { return items_.size(); }

   private:
    void Shrink() {
      std::nth_element(items_.begin(), items_.begin() + (k_ - 1), items_.end(), Order());
      items_.resize(k_);
      full_ = true;
    }

    int k_;
    bool full_ = false;
    std::vector<T> items_;
  };

  BeamSearch() = default;
  BeamSearch(const BeamSearch&) = delete;
  BeamSearch& operator=(const BeamSearch&) = delete;

  // Prepares a search of at most `max_steps` steps over `params.num_beams()` beams whose attention
  // rows hold `atten_width` source positions. Fails with INVALID_ARGUMENT for negative sizes or
  // sizes whose products do not fit an int; a search with no hypotheses (a beam count or beam
  // width of 0) initialises but refuses every `Step`.
  absl::Status Initialize(int atten_width, int max_steps, const BeamSearchParams& params);

  // Runs step `step` (0, 1, 2, ...). `source_lengths` holds each beam's source length (a beam
  // below 1 is empty and ignored, at most `atten_width`); `alt_end_enabled` one flag per entering
  // slot, enabling `alt_end_id` for it; `log_probs` one row of V values per entering slot;
  // `atten_probs` nothing or one row of `atten_width` values per entering slot. Fills `next_ids`
  // and, when not null, `parent_ids` with one value per new slot. Returns true when the search is
  // done: no live hypothesis of a non-empty beam still scores above that beam's best finished
  // score minus `stop_margin`.
  absl::StatusOr<bool> Step(int step, absl::Span<const int32_t> source_lengths,
                            const std::vector<bool>& alt_end_enabled,
                            absl::Span<const float> log_probs, absl::Span<const float> atten_probs,
                            std::vector<int32_t>* next_ids, std::vector<int32_t>* parent_ids);

  // The finished hypotheses of each beam, best first, at most `hyps_per_beam` per beam; an empty
  // list for a beam where nothing finished. May be called at any point.
  std::vector<std::vector<Hypothesis>> GetTopHypotheses();

  // With `weight` > 0, adds `weight` times the language-model score of `hyp` (at index
  // word_id + num_hyps * hyp_id of `lm_scores`, which must hold it) to its local and global
  // scores; otherwise leaves `hyp` unchanged.
  void RescoreWithLM(absl::Span<const float> lm_scores, float weight, Hyp* hyp) const;

 private:
  using HypTopK = TopK<Hyp, HigherScore, ExtractGlobalScore>;
  using HypothesisTopK = TopK<Hypothesis, BetterTerminatedHyp, ExtractNormalizedScore>;

  // An entering slot's ending candidate; only `valid` ones finish.
  struct EndingCandidate {
    Hyp hyp;
    bool valid = false;
  };

  absl::Status ValidateStep(int step, absl::Span<const int32_t> source_lengths,
                            const std::vector<bool>& alt_end_enabled,
                            absl::Span<const float> log_probs, absl::Span<const float> atten_probs,
                            const std::vector<int32_t>* next_ids) const;

  // Selects the new live hypotheses from `hyps` (the entering ones) and, for each entering slot,
  // at most one ending candidate. At the first step only one slot per beam is expanded, since all
  // hypotheses of a beam are alike then.
  void ComputeTopK(const std::vector<bool>& alt_end_enabled, absl::Span<const float> log_probs,
                   absl::Span<const float> lm_scores, bool first, const std::vector<Hyp>& hyps,
                   std::vector<Hyp>* new_hyps, std::vector<EndingCandidate>* ending) const;

  // Rebuilds the path that `candidate` ends at step `step`, with the attention over the first
  // `source_length` source positions, and scores it.
  Hypothesis AssembleHypothesis(int step, int source_length, const Hyp& candidate,
                                absl::Span<const float> atten_probs) const;

  bool IsEndingId(int32_t word_id, bool alt_end_enabled) const;

  int atten_width_ = 0;
  int max_steps_ = 0;
  BeamSearchParams params_;
  int num_hyps_ = 0;
  float length_exponent_ = 0.0f;
  float coverage_weight_ = 0.0f;
  // step_hyps_[s]: the hypotheses step s produced.
  std::vector<std::vector<Hyp>> step_hyps_;
  // Per beam, the best global score of a finished hypothesis.
  std::vector<float> best_finished_score_;
  // step_atten_[s], row r: the attention that entering slot r produced at step s.
  std::vector<std::vector<float>> step_atten_;
  std::vector<HypothesisTopK> finished_;
};

}  // namespace ops
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_OPS_BEAM_SEARCH_H_
