/*
 * Exercises BeamSearch through Initialize, Step and GetTopHypotheses, along with its ordering
 * helpers, TopK and RescoreWithLM. Each test builds hypothesis rows of log-probabilities with
 * LogProbs, whose unset entries sit at kLow, and drives steps in order from 0 through MustStep.
 * The cases pin down how the first step expands one parent per beam and how later steps rank
 * across parents and break ties. They also cover when an end id finishes a hypothesis under
 * end_margin, alt_end_id and stop_margin. Finally they check that bad sizes and the step limit are
 * refused without changing any state.
 */
#include "quillmere/device/ops/beam_search.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"

namespace quillmere {
namespace device {
namespace ops {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Score for every word not set explicitly, far enough below the set values (-1 and up in these
// tests) that it never outranks them.
constexpr float kLow = -20.0f;

// Every test search starts with alt_end_id at -1 and stop_margin unset; tests that need either one
// set it on the returned params.
BeamSearchParams Params(int num_beams, int hyps_per_beam, int end_id, float end_margin) {
  BeamSearchParams params;
  params.set_num_beams(num_beams);
  params.set_hyps_per_beam(hyps_per_beam);
  params.set_end_id(end_id);
  params.set_alt_end_id(-1);
  params.set_end_margin(end_margin);
  return params;
}

// `rows` rows of `vocab` log-probabilities, all `kLow`; set entries with `Set`.
struct LogProbs {
  // Row-major: entry (row, word) sits at row * vocab + word, so each row is one hypothesis slot.
  LogProbs(int rows, int vocab) : vocab(vocab), values(rows * vocab, kLow) {}
  // Returns the object so several Set calls can chain in one expression.
  LogProbs& Set(int row, int word, float value) {
    values[row * vocab + word] = value;
    return *this;
  }
  int vocab;
  std::vector<float> values;
};

// Runs one step, expecting success; returns whether the search is done.
bool MustStep(BeamSearch& search, int step, const std::vector<int32_t>& source_lengths,
              const LogProbs& log_probs, const std::vector<float>& atten,
              std::vector<int32_t>* next_ids, std::vector<int32_t>* parent_ids = nullptr,
              std::vector<bool> flags = {}) {
  // The slot count comes from the log-probability size, and an empty flags vector becomes one
  // false flag per slot.
  const size_t num_hyps = log_probs.values.size() / log_probs.vocab;
  if (flags.empty()) flags.assign(num_hyps, false);
  absl::StatusOr<bool> done =
      search.Step(step, source_lengths, flags, log_probs.values, atten, next_ids, parent_ids);
  // EXPECT rather than ASSERT lets the test carry on; a failed step then reads as not done through
  // value_or.
  EXPECT_TRUE(done.ok()) << done.status();
  return done.value_or(false);
}

// One beam of one hypothesis: step 0 picks id 4 at -0.5, step 1 ends with id 2 at -0.25.
std::vector<BeamSearch::Hypothesis> RunWorkedExample(bool with_attention) {
  BeamSearch search;
  // Attention is three wide and the step limit five; an end margin of 10 comfortably admits the
  // end id at step 1.
  EXPECT_TRUE(search.Initialize(/*atten_width=*/3, /*max_steps=*/5, Params(1, 1, 2, 10.0f)).ok());
  std::vector<int32_t> next_ids;
  const std::vector<float> no_attention;
  // Step 0: word 4 is the only entry above kLow, so it becomes the sole live id and nothing ends.
  EXPECT_FALSE(MustStep(search, 0, {3}, LogProbs(1, 5).Set(0, 4, -0.5f),
                        with_attention ? std::vector<float>{0.6f, 0.2f, 0.0f} : no_attention,
                        &next_ids));
  EXPECT_THAT(next_ids, ElementsAre(4));
  // Step 1: end id 2 finishes the only hypothesis and the search reports done.
  EXPECT_TRUE(MustStep(search, 1, {3}, LogProbs(1, 5).Set(0, 2, -0.25f),
                       with_attention ? std::vector<float>{0.3f, 0.1f, 0.0f} : no_attention,
                       &next_ids));
  // Beam 0's finished list, best first.
  return search.GetTopHypotheses()[0];
}

TEST(BeamSearchTest, WorkedValueWithAttention) {
  const std::vector<BeamSearch::Hypothesis> best = RunWorkedExample(true);
  ASSERT_THAT(best, SizeIs(1));
  EXPECT_THAT(best[0].seq_ids, ElementsAre(4, 2));
  EXPECT_THAT(best[0].scores, ElementsAre(-0.5f, -0.25f));
  // Both runs score -0.5 then -0.25 and differ only in attention, which moves normalized_score
  // from -4.845843 without it to -2.462165 with it.
  EXPECT_THAT(best[0].normalized_score, FloatNear(-2.462165f, 1e-5f));
  EXPECT_THAT(best[0].atten_probs[0], ElementsAre(0.6f, 0.2f, 0.0f));
  EXPECT_THAT(best[0].atten_probs[1], ElementsAre(0.3f, 0.1f, 0.0f));
  // StartsWith leaves room for further digits and for any fields after the normalized score.
  EXPECT_THAT(best[0].DebugString(),
              StartsWith("beam_id = 0, seq_ids = [4,2], scores = [-0.5,-0.25], "
                         "normalized_score = -2.46216"));
}

TEST(BeamSearchTest, WorkedValueWithoutAttention) {
  const std::vector<BeamSearch::Hypothesis> best = RunWorkedExample(false);
  ASSERT_THAT(best, SizeIs(1));
  EXPECT_THAT(best[0].normalized_score, FloatNear(-4.845843f, 1e-5f));
  // Without attention input, the stored rows are zeros of atten_width 3.
  EXPECT_THAT(best[0].atten_probs[1], ElementsAre(0.0f, 0.0f, 0.0f));
}

TEST(BeamSearchTest, FirstStepExpandsOneParentPerBeam) {
  BeamSearch search;
  // Two beams of three slots. Slot k belongs to beam k % 2, so at step 0 only rows 0 and 1 act as
  // parents.
  ASSERT_TRUE(search.Initialize(4, 5, Params(2, 3, 7, 0.0f)).ok());
  LogProbs log_probs(6, 8);
  log_probs.Set(0, 1, -0.1f).Set(0, 3, -0.2f).Set(0, 5, -0.3f);
  log_probs.Set(1, 6, -0.1f).Set(1, 2, -0.2f).Set(1, 4, -0.3f);
  // Slots 2 to 5 hold better scores, which the first step must not see.
  for (int row = 2; row < 6; ++row) log_probs.Set(row, 0, 5.0f);
  std::vector<int32_t> next_ids, parent_ids;
  EXPECT_FALSE(MustStep(search, 0, {4, 4}, log_probs, {}, &next_ids, &parent_ids));
  // Beam 0's best three words from row 0 (1 at -0.1, 3 at -0.2, 5 at -0.3) fill slots 0, 2 and 4;
  // beam 1's from row 1 (6, 2, 4) fill slots 1, 3 and 5.
  EXPECT_THAT(next_ids, ElementsAre(1, 6, 3, 2, 5, 4));
  // Each slot's parent is the first row of its beam.
  EXPECT_THAT(parent_ids, ElementsAre(0, 1, 0, 1, 0, 1));
}

TEST(BeamSearchTest, LaterStepsSelectAcrossParents) {
  BeamSearch search;
  // One beam of two slots, so from step 1 both rows are parents competing for the two places.
  ASSERT_TRUE(search.Initialize(4, 5, Params(1, 2, 7, 0.0f)).ok());
  std::vector<int32_t> next_ids, parent_ids;
  // Equal scores: the lower word id ranks first.
  MustStep(search, 0, {4}, LogProbs(2, 8).Set(0, 3, -1.0f).Set(0, 1, -1.0f), {}, &next_ids);
  EXPECT_THAT(next_ids, ElementsAre(1, 3));
  // Equal global scores and word ids: the lower parent ranks first.
  MustStep(search, 1, {4}, LogProbs(2, 8).Set(0, 5, -1.0f).Set(1, 5, -1.0f), {}, &next_ids,
           &parent_ids);
  EXPECT_THAT(next_ids, ElementsAre(5, 5));
  EXPECT_THAT(parent_ids, ElementsAre(0, 1));
  // Parent 1 now leads: both survivors descend from it.
  MustStep(search, 2, {4}, LogProbs(2, 8).Set(1, 2, -0.1f).Set(1, 4, -0.2f), {}, &next_ids,
           &parent_ids);
  // Row 0 holds only kLow at step 2, so its children fall far behind and both places go to row 1's
  // words 2 and 4.
  EXPECT_THAT(next_ids, ElementsAre(2, 4));
  EXPECT_THAT(parent_ids, ElementsAre(1, 1));
}

TEST(BeamSearchTest, OrdersBreakTies) {
  using Hyp = BeamSearch::Hyp;
  // Hyp's third field is the word id and its fifth the global score, which HigherScore compares
  // first.
  BeamSearch::HigherScore higher;
  EXPECT_TRUE(higher(Hyp{0, 5, 9, 0, -1.0f}, Hyp{0, 0, 0, 0, -2.0f}));
  // Equal global scores: the lower word id wins even though its second field is higher.
  EXPECT_TRUE(higher(Hyp{0, 5, 1, 0, -1.0f}, Hyp{0, 0, 2, 0, -1.0f}));
  // Equal score and word id: the lower second field, the parent, wins.
  EXPECT_TRUE(higher(Hyp{0, 0, 1, 0, -1.0f}, Hyp{0, 1, 1, 0, -1.0f}));
  // The order is strict: a Hyp is never higher than an equal one.
  EXPECT_FALSE(higher(Hyp{0, 0, 1, 0, -1.0f}, Hyp{0, 0, 1, 0, -1.0f}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN score ranks below any number, even -1e30 with a larger word id, in both argument orders.
  EXPECT_TRUE(higher(Hyp{0, 0, 9, 0, -1e30f}, Hyp{0, 0, 0, 0, nan}));
  EXPECT_FALSE(higher(Hyp{0, 0, 0, 0, nan}, Hyp{0, 0, 9, 0, -1e30f}));

  BeamSearch::Hypothesis shorter, longer;
  shorter.seq_ids = {1, 2};
  longer.seq_ids = {1, 2, 3};
  shorter.normalized_score = longer.normalized_score = -1.0f;
  BeamSearch::BetterTerminatedHyp better;
  // Equal normalized scores: the shorter sequence is better.
  EXPECT_TRUE(better(shorter, longer));
  EXPECT_FALSE(better(longer, shorter));
  longer.normalized_score = -0.5f;
  // A higher normalized score wins whatever the length.
  EXPECT_TRUE(better(longer, shorter));
}

TEST(BeamSearchTest, TopKKeepsTheBestAndReportsTheKthScore) {
  // Keeps the best two by global score, with HigherScore deciding the order.
  BeamSearch::TopK<BeamSearch::Hyp, BeamSearch::HigherScore, BeamSearch::ExtractGlobalScore> top(2);
  auto hyp = [](int word, float score) { return BeamSearch::Hyp{0, 0, word, score, score}; };
  // Until a cut happens, Add reports lowest(), a threshold that admits every candidate.
  EXPECT_EQ(top.Add(hyp(0, -5.0f)), std::numeric_limits<float>::lowest());
  EXPECT_EQ(top.Add(hyp(1, -1.0f)), std::numeric_limits<float>::lowest());
  EXPECT_EQ(top.Add(hyp(2, -3.0f)), std::numeric_limits<float>::lowest());
  // The fourth element cuts the list to the two best; -3 is the second best.
  EXPECT_EQ(top.Add(hyp(3, -2.0f)), -2.0f);
  EXPECT_EQ(top.size(), 2u);
  // Not better than the second best: dropped.
  EXPECT_EQ(top.Add(hyp(4, -2.5f)), -2.0f);
  EXPECT_EQ(top.size(), 2u);
  // -0.5 enters and pushes -2 out of the two kept.
  top.Add(hyp(5, -0.5f));
  // Sorted lists best first.
  const std::vector<BeamSearch::Hyp> sorted = top.Sorted();
  ASSERT_THAT(sorted, SizeIs(2));
  EXPECT_EQ(sorted[0].word_id, 5);
  EXPECT_EQ(sorted[1].word_id, 1);
}

TEST(BeamSearchTest, EndMarginDecidesWhetherAnEndIdFinishes) {
  struct Case {
    float end_margin;
    float end_score;
    bool finishes;
  };
  // One slot, with end id 2 and live word 3 at -0.2. An end finishes only when its score lies
  // within end_margin of the parent's best. A margin of 0 or below finishes nothing, even for the
  // best word, so -0.3 finishes at 0.5 while -0.8 misses by 0.1.
  for (const Case& c : std::vector<Case>{{0.0f, -0.1f, false},   // the parent's best, margin 0
                                         {-1.0f, -0.1f, false},  // negative margin
                                         {0.5f, -0.1f, true},    // the parent's best
                                         {0.5f, -0.3f, true},    // within the margin
                                         {0.5f, -0.8f, false}}) {  // outside it
    BeamSearch search;
    ASSERT_TRUE(search.Initialize(2, 3, Params(1, 1, 2, c.end_margin)).ok());
    std::vector<int32_t> next_ids;
    const bool done = MustStep(search, 0, {2},
                               LogProbs(1, 4).Set(0, 2, c.end_score).Set(0, 3, -0.2f), {},
                               &next_ids);
    // An end id is never kept alive.
    EXPECT_THAT(next_ids, ElementsAre(3)) << "end_margin " << c.end_margin;
    const std::vector<BeamSearch::Hypothesis> best = search.GetTopHypotheses()[0];
    if (c.finishes) {
      ASSERT_THAT(best, SizeIs(1)) << "end_margin " << c.end_margin << " score " << c.end_score;
      EXPECT_THAT(best[0].seq_ids, ElementsAre(2));
      // Done only when the finished score beats the live -0.2, which holds for -0.1 but not for
      // -0.3.
      EXPECT_EQ(done, c.end_score > -0.2f);
    } else {
      EXPECT_THAT(best, IsEmpty()) << "end_margin " << c.end_margin << " score " << c.end_score;
      EXPECT_FALSE(done);
    }
  }
}

TEST(BeamSearchTest, AltEndIdCountsOnlyWhereEnabledAndTheLowerScoringEndIsKept) {
  // End id 2 and alt end id 3, with a margin of 1 so every set word in row 0 is close enough to
  // end.
  BeamSearchParams params = Params(1, 2, 2, 1.0f);
  params.set_alt_end_id(3);
  for (bool enabled : {true, false}) {
    BeamSearch search;
    ASSERT_TRUE(search.Initialize(2, 3, params).ok());
    std::vector<int32_t> next_ids;
    MustStep(search, 0, {2},
             LogProbs(2, 6).Set(0, 2, -0.1f).Set(0, 3, -0.2f).Set(0, 4, -0.3f).Set(0, 5, -0.4f),
             {}, &next_ids, nullptr, {enabled, false});
    const std::vector<BeamSearch::Hypothesis> best = search.GetTopHypotheses()[0];
    ASSERT_THAT(best, SizeIs(1));
    if (enabled) {
      // Both 2 and 3 end but only one is recorded: 3, the lower at -0.2, while words 4 and 5 stay
      // live.
      EXPECT_THAT(best[0].seq_ids, ElementsAre(3));
      EXPECT_THAT(next_ids, ElementsAre(4, 5));
    } else {
      // With the flag off, 3 is an ordinary word and stays live alongside 4.
      EXPECT_THAT(best[0].seq_ids, ElementsAre(2));
      EXPECT_THAT(next_ids, ElementsAre(3, 4));
    }
  }
}

TEST(BeamSearchTest, EmptyBeamsNeverHoldTheSearchBack) {
  BeamSearch search;
  // Two beams of one slot each, atten_width 3.
  ASSERT_TRUE(search.Initialize(3, 4, Params(2, 1, 2, 1.0f)).ok());
  std::vector<int32_t> next_ids;
  // Both beams end at once, but beam 0 is empty: it records nothing and the search is done.
  LogProbs log_probs(2, 4);
  log_probs.Set(0, 2, -0.1f).Set(1, 2, -0.1f);
  EXPECT_TRUE(MustStep(search, 0, {0, 3}, log_probs, {}, &next_ids));
  const auto best = search.GetTopHypotheses();
  EXPECT_THAT(best[0], IsEmpty());
  EXPECT_THAT(best[1], SizeIs(1));

  BeamSearch all_empty;
  ASSERT_TRUE(all_empty.Initialize(3, 4, Params(2, 1, 2, 0.0f)).ok());
  // Lengths 0 and -1 both count as empty. With both beams empty, the first step reports done,
  // though every score is kLow and a margin of 0 finishes nothing.
  EXPECT_TRUE(MustStep(all_empty, 0, {0, -1}, LogProbs(2, 4), {}, &next_ids));
}

TEST(BeamSearchTest, StopMarginKeepsTheSearchGoing) {
  BeamSearchParams params = Params(1, 1, 2, 1.0f);
  for (float stop_margin : {0.0f, 1.0f}) {
    // The same params object is reused; only stop_margin changes between runs.
    params.set_stop_margin(stop_margin);
    BeamSearch search;
    ASSERT_TRUE(search.Initialize(2, 4, params).ok());
    std::vector<int32_t> next_ids;
    // The end id finishes at -0.1; the live hypothesis trails it by 0.5.
    const bool done =
        MustStep(search, 0, {2}, LogProbs(1, 4).Set(0, 2, -0.1f).Set(0, 3, -0.6f), {}, &next_ids);
    // The 0.5 gap ends the search at stop_margin 0 but not at 1, where the live hypothesis still
    // trails by less than the margin.
    EXPECT_EQ(done, stop_margin == 0.0f) << "stop_margin " << stop_margin;
  }
}

TEST(BeamSearchTest, MaxStepsExhaustsAndLeavesNothingFinished) {
  BeamSearch search;
  // Two steps are allowed, and with end_margin 0 the end ids at -0.1 never finish, so nothing is
  // recorded.
  ASSERT_TRUE(search.Initialize(2, 2, Params(2, 2, 2, 0.0f)).ok());
  std::vector<int32_t> next_ids;
  const LogProbs log_probs = LogProbs(4, 5).Set(0, 2, -0.1f).Set(1, 2, -0.1f);
  EXPECT_FALSE(MustStep(search, 0, {2, 2}, log_probs, {}, &next_ids));
  EXPECT_FALSE(MustStep(search, 1, {2, 2}, log_probs, {}, &next_ids));
  const std::vector<int32_t> before = next_ids;
  // A third step is refused with ResourceExhausted before next_ids is written.
  EXPECT_THAT(search.Step(2, std::vector<int32_t>{2, 2}, std::vector<bool>(4), log_probs.values,
                          {}, &next_ids, nullptr)
                  .status(),
              StatusIs(absl::StatusCode::kResourceExhausted, "Reached maximum number of steps"));
  EXPECT_EQ(next_ids, before);
  const auto best = search.GetTopHypotheses();
  ASSERT_THAT(best, SizeIs(2));
  // Running out of steps doesn't move the live hypotheses into the finished lists.
  EXPECT_THAT(best[0], IsEmpty());
  EXPECT_THAT(best[1], IsEmpty());
}

TEST(BeamSearchTest, FinishedListsHoldAtMostHypsPerBeam) {
  BeamSearch search;
  // One beam of two slots over six steps, with a margin of 10 so every end finishes.
  ASSERT_TRUE(search.Initialize(2, 6, Params(1, 2, 2, 10.0f)).ok());
  std::vector<int32_t> next_ids;
  for (int step = 0; step < 6; ++step) {
    // Both parents end every step, each time scoring a little lower.
    LogProbs log_probs(2, 5);
    const float end_score = -0.1f * (step + 1);
    // Row 0 also offers words 3 and 4 at -1.0, so two live hypotheses survive each step.
    log_probs.Set(0, 2, end_score).Set(1, 2, end_score).Set(0, 3, -1.0f).Set(0, 4, -1.0f);
    MustStep(search, step, {2}, log_probs, {}, &next_ids);
  }
  const std::vector<BeamSearch::Hypothesis> best = search.GetTopHypotheses()[0];
  // Far more than two ends are offered over the six steps, yet only two are kept.
  ASSERT_THAT(best, SizeIs(2));
  EXPECT_GE(best[0].normalized_score, best[1].normalized_score);
  // The best is the single end id from step 0, which scores -0.1.
  EXPECT_THAT(best[0].seq_ids, ElementsAre(2));
  // A second call still sees both, so reading the lists leaves them in place.
  EXPECT_THAT(search.GetTopHypotheses()[0], SizeIs(2));
}

TEST(BeamSearchTest, ScoresThatAreNotNumbersAreNeverSelected) {
  BeamSearch search;
  ASSERT_TRUE(search.Initialize(2, 3, Params(1, 2, 2, 0.0f)).ok());
  LogProbs log_probs(2, 5);
  // Word 0 holds NaN, which ranks below every number, so the places go to 3 and 4.
  log_probs.Set(0, 0, std::numeric_limits<float>::quiet_NaN()).Set(0, 3, -0.1f).Set(0, 4, -0.2f);
  std::vector<int32_t> next_ids;
  MustStep(search, 0, {2}, log_probs, {}, &next_ids);
  EXPECT_THAT(next_ids, ElementsAre(3, 4));
}

TEST(BeamSearchTest, RefusesInputsOfTheWrongSize) {
  // Valid inputs for two beams of two slots: 4 rows of vocab 5 give 20 log-probabilities, and 4
  // rows of atten_width 3 give 12 attention values.
  const std::vector<int32_t> lengths = {2, 2};
  const std::vector<bool> flags(4, false);
  const std::vector<float> log_probs(4 * 5, -1.0f);
  const std::vector<float> atten(4 * 3, 0.1f);
  struct Case {
    const char* name;
    int step;
    std::vector<int32_t> lengths;
    std::vector<bool> flags;
    std::vector<float> log_probs;
    std::vector<float> atten;
    bool null_next_ids;
  };
  // Each case changes one input. An empty attention vector is accepted elsewhere, but 11 values
  // instead of 12 is refused. A source length of 4 is refused for exceeding atten_width 3.
  const std::vector<Case> cases = {
      {"negative step", -1, lengths, flags, log_probs, atten, false},
      {"null next_ids", 0, lengths, flags, log_probs, atten, true},
      {"empty log_probs", 0, lengths, flags, {}, atten, false},
      {"short log_probs", 0, lengths, flags, std::vector<float>(19, -1.0f), atten, false},
      {"short atten_probs", 0, lengths, flags, log_probs, std::vector<float>(11), false},
      {"one source length", 0, {2}, flags, log_probs, atten, false},
      {"source longer than atten_width", 0, {2, 4}, flags, log_probs, atten, false},
      {"three flags", 0, lengths, std::vector<bool>(3), log_probs, atten, false},
  };
  for (const Case& c : cases) {
    BeamSearch search;
    ASSERT_TRUE(search.Initialize(3, 4, Params(2, 2, 2, 0.0f)).ok());
    // Sentinel contents, checked afterwards to show that a refused step writes neither output.
    std::vector<int32_t> next_ids = {7, 7};
    std::vector<int32_t> parent_ids = {7};
    EXPECT_THAT(search
                    .Step(c.step, c.lengths, c.flags, c.log_probs, c.atten,
                          c.null_next_ids ? nullptr : &next_ids, &parent_ids)
                    .status(),
                StatusIs(absl::StatusCode::kInvalidArgument, testing::_))
        << c.name;
    EXPECT_THAT(next_ids, ElementsAre(7, 7)) << c.name;
    EXPECT_THAT(parent_ids, ElementsAre(7)) << c.name;
    // Nothing changed: the same step then runs normally.
    EXPECT_TRUE(search.Step(0, lengths, flags, log_probs, atten, &next_ids, nullptr).ok())
        << c.name;
  }
}

TEST(BeamSearchTest, InitializeRefusesNegativeAndOverflowingSizes) {
  BeamSearch search;
  // A negative attention width and a negative beam count both fail with "Negative".
  EXPECT_THAT(search.Initialize(-1, 4, Params(1, 1, 2, 0.0f)),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("Negative")));
  EXPECT_THAT(search.Initialize(3, 4, Params(-1, 1, 2, 0.0f)),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("Negative")));
  // 65,536 beams of 65,536 slots is 2^32 hypotheses, beyond int, so Initialize refuses it as too
  // large.
  EXPECT_THAT(search.Initialize(3, 4, Params(1 << 16, 1 << 16, 2, 0.0f)),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("too large")));
  // A search without hypotheses initialises but cannot step.
  ASSERT_TRUE(search.Initialize(3, 4, Params(0, 4, 2, 0.0f)).ok());
  std::vector<int32_t> next_ids;
  // Zero beams mean zero slots; the step is refused even with empty lengths and flags.
  EXPECT_THAT(search.Step(0, {}, {}, std::vector<float>(4), {}, &next_ids, nullptr).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, testing::_));
  EXPECT_THAT(search.GetTopHypotheses(), IsEmpty());
}

// The step limit can come from model settings: a limit far above what a search reaches costs no
// memory up front, and a search started again on the same object forgets the earlier steps.
TEST(BeamSearchTest, HistoryGrowsWithTheStepsTaken) {
  BeamSearch search;
  std::vector<int32_t> next_ids;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(search
                    .Initialize(/*atten_width=*/3, std::numeric_limits<int>::max(),
                                Params(1, 1, 2, 10.0f))
                    .ok());
    EXPECT_FALSE(
        MustStep(search, 0, {3}, LogProbs(1, 5).Set(0, 4, -0.5f), {0.6f, 0.2f, 0.0f}, &next_ids));
    EXPECT_TRUE(
        MustStep(search, 1, {3}, LogProbs(1, 5).Set(0, 2, -0.25f), {0.3f, 0.1f, 0.0f}, &next_ids));
    const auto best = search.GetTopHypotheses();
    ASSERT_THAT(best, SizeIs(1));
    // The second run finds exactly one finished hypothesis, not the first run's as well.
    ASSERT_THAT(best[0], SizeIs(1)) << "run " << run;
    EXPECT_THAT(best[0][0].seq_ids, ElementsAre(4, 2));
    EXPECT_THAT(best[0][0].atten_probs[0], ElementsAre(0.6f, 0.2f, 0.0f));
  }
}

TEST(BeamSearchTest, RescoreWithLM) {
  BeamSearch search;
  ASSERT_TRUE(search.Initialize(2, 2, Params(1, 2, 2, 0.0f)).ok());
  // num_hyps is 2: the score of word 1 for parent 1 sits at 1 + 2 * 1.
  const std::vector<float> lm_scores = {0, 0, 0, -4.0f, 0};
  BeamSearch::Hyp hyp{0, 1, 1, -1.0f, -3.0f};
  // A weight of 0 leaves the local score at -1.
  search.RescoreWithLM(lm_scores, 0.0f, &hyp);
  EXPECT_EQ(hyp.local_score, -1.0f);
  search.RescoreWithLM(lm_scores, 0.5f, &hyp);
  // Weight 0.5 adds 0.5 × -4 = -2, taking the local score from -1 to -3; the global score moves by
  // the same amount, from -3 to -5.
  EXPECT_EQ(hyp.local_score, -3.0f);
  EXPECT_EQ(hyp.global_score, -5.0f);
}

TEST(BeamSearchTest, HypDebugString) {
  // Hyp prints its five fields in order, separated by spaces.
  EXPECT_EQ((BeamSearch::Hyp{1, 2, 3, -0.5f, 0.1f}).DebugString(), "1 2 3 -0.5 0.1");
  BeamSearch::Hypothesis hypothesis;
  hypothesis.seq_ids = {9};
  hypothesis.scores = {-1.0f / 3.0f};
  hypothesis.normalized_score = -1.0f / 3.0f;
  // Scores print with six significant digits, but normalized_score prints with nine, -0.33333334.
  EXPECT_EQ(hypothesis.DebugString(),
            "beam_id = 0, seq_ids = [9], scores = [-0.333333], normalized_score = -0.33333334");
}

}  // namespace
}  // namespace ops
}  // namespace device
}  // namespace quillmere
