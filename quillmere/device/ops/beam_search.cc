/*
 * Runs beam search one step at a time. Initialize checks sizes and records the params, then each
 * Step validates its inputs, expands the entering hypotheses with ComputeTopK, stores the chosen
 * hypotheses and their attention rows in a per-step history, and turns valid end-id candidates
 * into finished hypotheses with AssembleHypothesis, which walks that history backwards through
 * hyp_id links. The step history, the per-beam best finished scores and the finished lists are
 * shared state that GetTopHypotheses reads. Steps are meant to run in order from 0, since each
 * step reads the global scores that the previous step stored. All orderings go through
 * ScoreBefore, which ranks NaN below every number.
 */
#include "quillmere/device/ops/beam_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/types/span.h"
#include "strings/numbers.h"
#include "util/task/status_builder.h"

namespace quillmere {
namespace device {
namespace ops {
namespace {

// The initial best finished score of every beam (bits 0xFB4097CE).
constexpr float kNoFinishedScore = -1.0e36f;

// True when score a ranks before score b; a score that is not a number ranks below every number.
bool ScoreBefore(float a, float b) {
  // A NaN a never ranks first, and any number ranks before a NaN b; two NaNs tie, which keeps both
  // comparators strict weak orders.
  if (std::isnan(a)) return false;
  return std::isnan(b) || a > b;
}

// Scores tie when neither ranks before the other: equal numbers, or two NaNs.
bool ScoresTie(float a, float b) { return !ScoreBefore(a, b) && !ScoreBefore(b, a); }

// Copies the first `width` values of an attention row into `out` and adds them into `coverage`.
void TakeAttention(const float* row, int width, std::vector<float>* out,
                   std::vector<float>* coverage) {
  out->assign(row, row + width);
  // coverage must hold at least width entries; it accumulates over every position of one path.
  for (int i = 0; i < width; ++i) (*coverage)[i] += row[i];
}

}  // namespace

std::string BeamSearch::Hyp::DebugString() const {
  return absl::StrCat(beam_id, " ", hyp_id, " ", word_id, " ",
                      NUVIOx_strings::RoundTripFtoa(local_score), " ",
                      NUVIOx_strings::RoundTripFtoa(global_score));
}

std::string BeamSearch::Hypothesis::DebugString() const {
  return absl::StrCat("beam_id = ", beam_id, ", seq_ids = [", absl::StrJoin(seq_ids, ","),
                      "], scores = [", absl::StrJoin(scores, ","),
                      "], normalized_score = ", NUVIOx_strings::RoundTripFtoa(normalized_score));
}

bool BeamSearch::HigherScore::operator()(const Hyp& a, const Hyp& b) const {
  if (!ScoresTie(a.global_score, b.global_score)) {
    return ScoreBefore(a.global_score, b.global_score);
  }
  // On equal scores the lower word id, then the lower entering slot, ranks first, so selection
  // among equal scores does not depend on the order in which candidates arrive.
  if (a.word_id != b.word_id) return a.word_id < b.word_id;
  return a.hyp_id < b.hyp_id;
}

bool BeamSearch::BetterTerminatedHyp::operator()(const Hypothesis& a,
                                                 const Hypothesis& b) const {
  if (!ScoresTie(a.normalized_score, b.normalized_score)) {
    return ScoreBefore(a.normalized_score, b.normalized_score);
  }
  // Equal normalised scores favour the shorter sequence.
  return a.seq_ids.size() < b.seq_ids.size();
}

absl::Status BeamSearch::Initialize(int atten_width, int max_steps,
                                    const BeamSearchParams& params) {
  // Computed in 64 bits so that the checks below see products an int cannot hold; 50000 beams of
  // 50000 hypotheses give 2.5e9, above the int maximum.
  const int64_t num_hyps = int64_t{params.num_beams()} * params.hyps_per_beam();
  if (atten_width < 0 || max_steps < 0 || params.num_beams() < 0 || params.hyps_per_beam() < 0) {
    return util::InvalidArgumentErrorBuilder()
           << "Negative beam search size: atten_width " << atten_width << ", max_steps "
           << max_steps << ", num_beams " << params.num_beams() << ", hyps_per_beam "
           << params.hyps_per_beam();
  }
  constexpr int64_t kMaxInt = std::numeric_limits<int>::max();
  // hyps_per_beam + 2 candidates are kept per entering slot, and twice as many before a cut.
  if (num_hyps > kMaxInt || num_hyps * atten_width > kMaxInt ||
      params.hyps_per_beam() > kMaxInt / 2 - 4) {
    return util::InvalidArgumentErrorBuilder()
           << "Beam search too large: " << params.num_beams() << " beams of "
           << params.hyps_per_beam() << " hypotheses, atten_width " << atten_width;
  }
  atten_width_ = atten_width;
  max_steps_ = max_steps;
  params_ = params;
  // The checks above guarantee that the narrowing keeps the value.
  num_hyps_ = static_cast<int>(num_hyps);
  length_exponent_ = params.length_exponent();
  coverage_weight_ = params.coverage_weight();
  // The step history grows with the steps taken: the limit can come from model settings and be
  // far above what a search ever reaches.
  step_hyps_.clear();
  step_atten_.clear();
  // Every beam starts with a best finished score far below ordinary scores, so a live hypothesis
  // with an ordinary score keeps the search going until its beam has finished something.
  best_finished_score_.assign(params.num_beams(), kNoFinishedScore);
  // Each beam keeps at most hyps_per_beam finished hypotheses.
  finished_.assign(params.num_beams(), HypothesisTopK(params.hyps_per_beam()));
  return absl::OkStatus();
}

absl::Status BeamSearch::ValidateStep(int step, absl::Span<const int32_t> source_lengths,
                                      const std::vector<bool>& alt_end_enabled,
                                      absl::Span<const float> log_probs,
                                      absl::Span<const float> atten_probs,
                                      const std::vector<int32_t>* next_ids) const {
  if (step < 0) return util::InvalidArgumentErrorBuilder() << "Negative step " << step;
  if (next_ids == nullptr) return util::InvalidArgumentErrorBuilder() << "next_ids is null";
  // A num_hyps_ of 0 rejects every step. The row length V is log_probs.size() / num_hyps_; for
  // example, 4 hypotheses and 128 values give a V of 32.
  if (num_hyps_ == 0 || log_probs.empty() || log_probs.size() % num_hyps_ != 0) {
    return util::InvalidArgumentErrorBuilder()
           << "log_probs holds " << log_probs.size()
           << " values, not a non-empty multiple of the " << num_hyps_ << " hypotheses";
  }
  // Attention may be left out entirely; when it is given, it must hold exactly one row per slot.
  if (!atten_probs.empty() &&
      atten_probs.size() != static_cast<size_t>(num_hyps_) * atten_width_) {
    return util::InvalidArgumentErrorBuilder()
           << "atten_probs holds " << atten_probs.size() << " values, not " << num_hyps_
           << " rows of " << atten_width_;
  }
  if (source_lengths.size() != static_cast<size_t>(params_.num_beams())) {
    return util::InvalidArgumentErrorBuilder()
           << source_lengths.size() << " source lengths for " << params_.num_beams() << " beams";
  }
  // Lengths are bounded only from above; values below 1 pass here and mark an empty beam that Step
  // ignores.
  for (int32_t length : source_lengths) {
    if (length > atten_width_) {
      return util::InvalidArgumentErrorBuilder()
             << "Source length " << length << " exceeds atten_width " << atten_width_;
    }
  }
  if (alt_end_enabled.size() != static_cast<size_t>(num_hyps_)) {
    return util::InvalidArgumentErrorBuilder()
           << alt_end_enabled.size() << " alt_end_enabled flags for " << num_hyps_
           << " hypotheses";
  }
  return absl::OkStatus();
}

absl::StatusOr<bool> BeamSearch::Step(int step, absl::Span<const int32_t> source_lengths,
                                      const std::vector<bool>& alt_end_enabled,
                                      absl::Span<const float> log_probs,
                                      absl::Span<const float> atten_probs,
                                      std::vector<int32_t>* next_ids,
                                      std::vector<int32_t>* parent_ids) {
  // Both checks come before any state changes, so a failed step leaves the search as it was.
  if (step >= max_steps_) {
    return util::ResourceExhaustedErrorBuilder() << "Reached maximum number of steps";
  }
  absl::Status valid =
      ValidateStep(step, source_lengths, alt_end_enabled, log_probs, atten_probs, next_ids);
  if (!valid.ok()) return valid;

  const int num_beams = params_.num_beams();
  // Outputs are overwritten rather than appended to; parent_ids is optional.
  next_ids->assign(num_hyps_, 0);
  if (parent_ids != nullptr) parent_ids->assign(num_hyps_, 0);

  // The history grows the first time a step is reached; running a step again reuses and overwrites
  // its entries.
  if (step_hyps_.size() <= static_cast<size_t>(step)) {
    step_hyps_.resize(step + 1, std::vector<Hyp>(num_hyps_));
    step_atten_.resize(step + 1,
                       std::vector<float>(static_cast<size_t>(num_hyps_) * atten_width_));
  }
  std::vector<Hyp>& hyps = step_hyps_[step];
  // Entering slot i belongs to beam i mod num_beams and carries the global score that the previous
  // step left in slot i; at step 0 every path starts from 0.
  for (int i = 0; i < num_hyps_; ++i) {
    hyps[i].beam_id = i % num_beams;
    hyps[i].hyp_id = i;
    hyps[i].global_score = step == 0 ? 0.0f : step_hyps_[step - 1][i].global_score;
  }

  std::vector<Hyp> new_hyps;
  std::vector<EndingCandidate> ending;
  // Step passes no language-model scores, so ComputeTopK never rescores on this path.
  ComputeTopK(alt_end_enabled, log_probs, /*lm_scores=*/{}, /*first=*/step == 0, hyps, &new_hyps,
              &ending);

  float* step_atten = step_atten_[step].data();
  for (int i = 0; i < num_hyps_; ++i) {
    const Hyp& hyp = new_hyps[i];
    (*next_ids)[i] = hyp.word_id;
    // The new hypotheses overwrite the entering ones, so step_hyps_[step] ends up holding the live
    // hypotheses, each hyp_id naming the entering slot it extends.
    hyps[i] = hyp;
    if (!atten_probs.empty()) {
      // The copied row is the parent's and is stored at the parent's row index, which is where
      // AssembleHypothesis later looks it up.
      const size_t row = static_cast<size_t>(hyp.hyp_id) * atten_width_;
      std::copy_n(atten_probs.data() + row, atten_width_, step_atten + row);
    }
    if (!ending[i].valid) continue;
    const Hyp& candidate = ending[i].hyp;
    const int32_t source_length = source_lengths[candidate.beam_id];
    // Only valid candidates of non-empty beams finish.
    if (source_length < 1) continue;
    float& best = best_finished_score_[candidate.beam_id];
    // The best raw global score, not the normalised one, is tracked so that the stop test compares
    // it with live global scores.
    best = std::max(best, candidate.global_score);
    // ending[i] extends entering slot i, so its beam is i mod num_beams.
    finished_[i % num_beams].Add(AssembleHypothesis(step, source_length, candidate, atten_probs));
  }
  if (parent_ids != nullptr) {
    for (int i = 0; i < num_hyps_; ++i) (*parent_ids)[i] = hyps[i].hyp_id;
  }

  for (const Hyp& hyp : hyps) {
    // The search continues while a live hypothesis of a non-empty beam scores above that beam's
    // best finished score minus stop_margin; with a best of -3.0 and a margin of 1.0, a live -3.5
    // keeps it going and -4.5 does not.
    if (source_lengths[hyp.beam_id] >= 1 &&
        hyp.global_score > best_finished_score_[hyp.beam_id] - params_.stop_margin()) {
      return false;
    }
  }
  return true;
}

bool BeamSearch::IsEndingId(int32_t word_id, bool alt_end_enabled) const {
  if (word_id == params_.end_id()) return true;
  // A negative alt_end_id disables the alternative end id; even when it is set, it counts only for
  // slots whose flag is on.
  return params_.alt_end_id() >= 0 && alt_end_enabled && word_id == params_.alt_end_id();
}

void BeamSearch::ComputeTopK(const std::vector<bool>& alt_end_enabled,
                             absl::Span<const float> log_probs, absl::Span<const float> lm_scores,
                             bool first, const std::vector<Hyp>& hyps, std::vector<Hyp>* new_hyps,
                             std::vector<EndingCandidate>* ending) const {
  // Aborts rather than returning an error: callers must pass exactly one entering hypothesis per
  // slot.
  CHECK(hyps.size() == static_cast<size_t>(num_hyps_));
  const int num_beams = params_.num_beams();
  const int hyps_per_beam = params_.hyps_per_beam();
  new_hyps->assign(num_hyps_, Hyp());
  ending->assign(num_hyps_, EndingCandidate());
  std::vector<HypTopK> beam_top(num_beams, HypTopK(hyps_per_beam));
  // ValidateStep guarantees that log_probs is a non-empty multiple of num_hyps_.
  const size_t vocab_size = log_probs.size() / num_hyps_;
  const bool rescore = params_.lm_weight() > 0 && !lm_scores.empty();
  // An entering slot may lose its best one or two candidates to end ids.
  const int candidate_k = hyps_per_beam + (params_.alt_end_id() >= 0 ? 2 : 1);

  // At step 0 only slots 0 to num_beams - 1 are expanded, one per beam.
  const int num_inputs = first ? num_beams : num_hyps_;
  for (int i = 0; i < num_inputs; ++i) {
    const Hyp& parent = hyps[i];
    HypTopK candidates(candidate_k);
    float threshold = -std::numeric_limits<float>::infinity();
    const float* row = log_probs.data() + i * vocab_size;
    for (size_t j = 0; j < vocab_size; ++j) {
      const float global_score = row[j] + parent.global_score;
      // threshold is the k-th best score as of the last cut (the lowest finite float before any
      // cut), so most entries are rejected by one comparison; NaN scores fail the test and never
      // enter.
      if (global_score >= threshold) {
        threshold = candidates.Add(
            {parent.beam_id, parent.hyp_id, static_cast<int32_t>(j), row[j], global_score});
      }
    }
    const std::vector<Hyp> sorted = candidates.Sorted();
    // Every score may be NaN: then nothing entered.
    if (sorted.empty()) continue;
    // An end id finishes only when it scores within end_margin of the slot's best candidate; a
    // best of -1.2 with a margin of 2.0 gives a cutoff of -3.2.
    const float cutoff = sorted[0].global_score - params_.end_margin();
    for (const Hyp& candidate : sorted) {
      if (IsEndingId(candidate.word_id, alt_end_enabled[i])) {
        // A later qualifying candidate replaces an earlier one: of two end ids the lower-scoring
        // one is kept.
        if (candidate.global_score > cutoff) (*ending)[i] = {candidate, true};
      } else {
        // The non-ending candidates of all slots of a beam compete in one top-k list for that
        // beam.
        beam_top[parent.beam_id].Add(candidate);
      }
    }
  }

  for (int b = 0; b < num_beams; ++b) {
    const std::vector<Hyp> sorted = beam_top[b].Sorted();
    const int count = std::min<int>(hyps_per_beam, sorted.size());
    for (int r = 0; r < count; ++r) {
      Hyp hyp = sorted[r];
      // Rescoring comes after selection, so language-model scores change the reported scores but
      // not which candidates were chosen.
      if (rescore) RescoreWithLM(lm_scores, params_.lm_weight(), &hyp);
      (*new_hyps)[r * num_beams + b] = hyp;
    }
  }
  if (rescore) {
    for (EndingCandidate& candidate : *ending) {
      if (candidate.valid) RescoreWithLM(lm_scores, params_.lm_weight(), &candidate.hyp);
    }
  }
}

BeamSearch::Hypothesis BeamSearch::AssembleHypothesis(int step, int source_length,
                                                      const Hyp& candidate,
                                                      absl::Span<const float> atten_probs) const {
  Hypothesis result;
  result.beam_id = candidate.beam_id;
  result.seq_ids.resize(step + 1);
  result.scores.resize(step + 1);
  result.atten_probs.resize(step + 1);
  // Per source position, the total attention that the whole path gave it.
  std::vector<float> coverage(source_length, 0.0f);
  float sum = 0.0f;
  int parent = candidate.hyp_id;
  // parent is a slot in the list that step s produced; that hypothesis's hyp_id is the slot one
  // step earlier, and also the row under which its step-s attention was stored.
  for (int s = step - 1; s >= 0; --s) {
    const Hyp& hyp = step_hyps_[s][parent];
    result.seq_ids[s] = hyp.word_id;
    result.scores[s] = hyp.local_score;
    const float* row = step_atten_[s].data() + static_cast<size_t>(hyp.hyp_id) * atten_width_;
    TakeAttention(row, source_length, &result.atten_probs[s], &coverage);
    sum += hyp.local_score;
    parent = hyp.hyp_id;
  }
  result.seq_ids[step] = candidate.word_id;
  result.scores[step] = candidate.local_score;
  // Without attention this position gets zeros and adds nothing to coverage.
  if (atten_probs.empty()) {
    result.atten_probs[step].assign(source_length, 0.0f);
  } else {
    const float* row = atten_probs.data() + static_cast<size_t>(candidate.hyp_id) * atten_width_;
    TakeAttention(row, source_length, &result.atten_probs[step], &coverage);
  }

  float penalty = 0.0f;
  // Each position's coverage is clamped to [0.001, 0.5] before the log, so each term lies between
  // about -6.91 and -0.69; even a fully covered position subtracts about 0.69.
  for (float covered : coverage) penalty += std::log(std::min(std::max(covered, 0.001f), 0.5f));
  const float length = static_cast<float>(step + 1 + 5);
  // length_norm is ((t + 1 + 5) / 5) to the power length_exponent; at step 4 with exponent 0.6
  // this is 2^0.6 ≈ 1.516, so a summed score of -3.0 becomes about -1.98 before the penalty is
  // added.
  const float length_norm = std::pow(length, length_exponent_) / std::pow(5.0f, length_exponent_);
  result.normalized_score = (sum + candidate.local_score) / length_norm + coverage_weight_ * penalty;
  return result;
}

std::vector<std::vector<BeamSearch::Hypothesis>> BeamSearch::GetTopHypotheses() {
  std::vector<std::vector<Hypothesis>> result;
  result.reserve(finished_.size());
  // Sorted cuts each stored list as it goes, which is why the method is non-const; the stored
  // hypotheses remain, so later steps keep adding to them.
  for (HypothesisTopK& finished : finished_) result.push_back(finished.Sorted());
  return result;
}

void BeamSearch::RescoreWithLM(absl::Span<const float> lm_scores, float weight, Hyp* hyp) const {
  if (weight <= 0) return;
  const size_t index =
      static_cast<size_t>(hyp->word_id) + static_cast<size_t>(num_hyps_) * hyp->hyp_id;
  CHECK_LT(index, lm_scores.size()) << "no language-model score for " << hyp->DebugString();
  const float local_score = weight * lm_scores[index] + hyp->local_score;
  // The prefix score (old global minus old local) is kept and the new local score is added to it:
  // with global -5, local -1, a language-model score of -2 and weight 0.5, local becomes -2 and
  // global -6.
  hyp->global_score = local_score + (hyp->global_score - hyp->local_score);
  hyp->local_score = local_score;
}

}  // namespace ops
}  // namespace device
}  // namespace quillmere
