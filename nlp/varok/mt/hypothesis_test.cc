/*
 * These tests pin down four pieces of the hypothesis code. They check the memory layout and
 * defaults of a `TransHyp`, and how `Recombine` orders or drops the members of a `BackPtr` group.
 * They check how `RecombinationRanges` and `RecombinationKey` turn feature-function states into a
 * recombination key, and how the first-gap helpers advance. Each test uses only the public
 * functions, so the expected values show the contracts callers rely on.
 */
#include "nlp/varok/mt/hypothesis.h"

#include <limits>
#include <memory>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace varok_mt {
namespace {

using ::testing::ElementsAre;

// `Create(3, 2)` asks for three values and two states. Three floats end at byte 12, so the states
// start at byte 16, the next 8-byte boundary; with four values (16 bytes) no padding is needed.
// The argument of `GetStates` is the value count that fixes this offset.
TEST(TransHypTest, LayoutAndDefaults) {
  std::shared_ptr<TransHyp> hyp = TransHyp::Create(3, 2);
  const char* values_end = reinterpret_cast<const char*>(hyp->GetValues() + 3);
  const char* states = reinterpret_cast<const char*>(hyp->GetStates(3));
  EXPECT_EQ(states - values_end, 4) << "states start one 4-byte slot after three values";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(states) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<const char*>(hyp->GetStates(4)),
            reinterpret_cast<const char*>(hyp->GetValues() + 4));
  EXPECT_EQ(hyp->GetValues()[0], 0.0f);
  EXPECT_EQ(hyp->GetValues()[2], 0.0f);
  EXPECT_EQ(hyp->score, std::numeric_limits<float>::lowest());
  EXPECT_EQ(hyp->first_gap, 0);
  EXPECT_EQ(hyp->edge, nullptr);
  EXPECT_EQ(hyp->back, nullptr);
  // The whole object is writable (checked under AddressSanitizer).
  hyp->GetStates(3)[0] = 1;
  hyp->GetStates(3)[1] = 2;
}

// The hypothesis owns its `back` group through a shared pointer. Once the hypothesis goes out of
// scope and the test holds no other owner, the group is destroyed, which the weak pointer
// observes.
TEST(TransHypTest, ReleasingAHypothesisDropsItsBackReference) {
  auto group = std::make_shared<BackPtr>(std::vector<bool>{true}, 1);
  std::weak_ptr<BackPtr> watch = group;
  {
    std::shared_ptr<TransHyp> hyp = TransHyp::Create(1, 0);
    hyp->back = std::move(group);
  }
  EXPECT_TRUE(watch.expired());
}

// Builds a hypothesis with one value, one state and the given score, which is all `Recombine`
// compares.
std::shared_ptr<TransHyp> Hyp(float score) {
  std::shared_ptr<TransHyp> hyp = TransHyp::Create(1, 1);
  hyp->score = score;
  return hyp;
}

// The first call creates the group with the given coverage and cardinality. An equal score joins
// behind the head. A better score takes the front, and the old head ends up last, after the equal
// member. A worse score is appended at the end.
TEST(RecombineTest, BestStaysFirstAndEqualNewcomerStaysBehind) {
  const std::vector<bool> coverage{true, false};
  std::shared_ptr<BackPtr> slot;
  auto first = Hyp(-1.0f), equal = Hyp(-1.0f), better = Hyp(0.5f), worse = Hyp(-3.0f);
  Recombine(first, coverage, 1, true, false, &slot);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->coverage, coverage);
  EXPECT_EQ(slot->cardinality, 1);
  Recombine(equal, coverage, 1, true, false, &slot);
  EXPECT_THAT(slot->hyps, ElementsAre(first, equal));
  Recombine(better, coverage, 1, true, false, &slot);
  EXPECT_THAT(slot->hyps, ElementsAre(better, equal, first));
  Recombine(worse, coverage, 1, true, false, &slot);
  EXPECT_THAT(slot->hyps, ElementsAre(better, equal, first, worse));
}

// With single-best set, a newcomer that does not beat the head is dropped, while a better one
// replaces the whole group. Clearing the may-drop flag (the fourth argument) appends even a worse
// member.
TEST(RecombineTest, SingleBestDropsAllButTheBest) {
  const std::vector<bool> coverage{true};
  std::shared_ptr<BackPtr> slot;
  auto first = Hyp(-1.0f), equal = Hyp(-1.0f), better = Hyp(2.0f);
  Recombine(first, coverage, 1, true, true, &slot);
  Recombine(equal, coverage, 1, true, true, &slot);
  EXPECT_THAT(slot->hyps, ElementsAre(first)) << "the equal newcomer is the one removed";
  Recombine(better, coverage, 1, true, true, &slot);
  EXPECT_THAT(slot->hyps, ElementsAre(better));
  // Without may_drop the group keeps every member.
  Recombine(first, coverage, 1, false, true, &slot);
  EXPECT_THAT(slot->hyps, ElementsAre(better, first));
}

// This feature function reports only its state counts; its scores are a fixed one-element array,
// because the key tests read nothing else.
class StateFunction : public FeatureFunction {
 public:
  StateFunction(int states, int exposed)
      : FeatureFunction(FFSpec_FF()), states_(states), exposed_(exposed) {}
  ScoreArray GetFFScores(const uint64_t*, const void*, FFSpec_Mode, uint64_t*) const override {
    return ScoreArray(1);
  }
  std::string GetFFName() const override { return "S"; }
  int GetNumStates() const override { return states_; }
  int GetNumExposedStates() const override { return exposed_; }
  int GetCategory() const override { return 0; }

 private:
  int states_, exposed_;
};

// State words are laid out back to back in function order: `all_two` takes words 0–1,
// `one_of_three` takes 2–4 (only 2 exposed) and `all_one` takes 5. `none` adds no range. A list
// with no states at all still yields a single empty range.
TEST(RecombinationKeyTest, Ranges) {
  StateFunction none(0, 0), all_two(2, 2), one_of_three(3, 1), all_one(1, 1);
  std::vector<FeatureFunction*> functions{&none, &all_two, &one_of_three, &all_one};
  // The hidden words 3 and 4 are never part of a range.
  EXPECT_THAT(RecombinationRanges(functions),
              ElementsAre(KeyRange{0, 2}, KeyRange{2, 1}, KeyRange{5, 1}));
  std::vector<FeatureFunction*> stateless{&none, &none};
  EXPECT_THAT(RecombinationRanges(stateless), ElementsAre(KeyRange{0, 0}));
}

// Only words inside a range feed the key: `a` and `b` differ only at word 1, which lies outside
// `{0, 1}`, so their keys match.
TEST(RecombinationKeyTest, KeysFollowExposedWordsOnly) {
  const std::vector<KeyRange> ranges{{0, 1}};
  const uint64_t a[] = {7, 1}, b[] = {7, 2}, c[] = {8, 1};
  EXPECT_EQ(RecombinationKey(a, ranges), RecombinationKey(b, ranges));
  EXPECT_NE(RecombinationKey(a, ranges), RecombinationKey(c, ranges));
  // Without exposed states every key is equal.
  const std::vector<KeyRange> empty_ranges{{0, 0}};
  EXPECT_EQ(RecombinationKey(a, empty_ranges), RecombinationKey(c, empty_ranges));
  EXPECT_EQ(RecombinationKey(a, {}), RecombinationKey(c, {}));
}

// A phrase starting at the gap (2 to 4) moves the gap to its end, while one starting elsewhere
// leaves it at 2. The skip stops at the limit, at the first uncovered position (3), or at the
// coverage size (5).
TEST(FirstGapTest, AdvancesOnlyFromTheGap) {
  EXPECT_EQ(NextFirstGap(2, 2, 4), 4);
  EXPECT_EQ(NextFirstGap(2, 3, 4), 2);
  const std::vector<bool> coverage{true, true, true, false, true};
  EXPECT_EQ(SkipCoveredPositions(0, coverage, 0), 0);
  EXPECT_EQ(SkipCoveredPositions(0, coverage, 2), 2);
  EXPECT_EQ(SkipCoveredPositions(0, coverage, 10), 3);
  EXPECT_EQ(SkipCoveredPositions(4, coverage, 10), 5);
}

}  // namespace
}  // namespace varok_mt
