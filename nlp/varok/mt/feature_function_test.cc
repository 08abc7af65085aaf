/*
 * Tests for the feature-function base class and `ScoreArray`. The first test checks that the base
 * class's default `GetNumExposedStates` and `Wait` reach the subclass's overrides. The second
 * checks that a phrase function reads the target phrase's dense value at its offset. The third
 * copies and moves arrays on both sides of the inline limit.
 */
#include "nlp/varok/mt/feature_function.h"

#include <utility>

#include "gtest/gtest.h"

namespace varok_mt {
namespace {

// Two states and category 1, with a `WaitForLookups` that sets its flag, so the base class's
// `Wait` and `GetNumExposedStates` can be seen calling the overrides.
class TwoStateFunction : public FeatureFunction {
 public:
  TwoStateFunction() : FeatureFunction(FFSpec_FF()) {}
  ScoreArray GetFFScores(const uint64_t*, const void*, FFSpec_Mode, uint64_t*) const override {
    return ScoreArray(1);
  }
  std::string GetFFName() const override { return "TWO_STATES"; }
  int GetNumStates() const override { return 2; }
  int GetCategory() const override { return 1; }
  void WaitForLookups(bool* flag) override { *flag = true; }
};

TEST(FeatureFunctionTest, BaseBehaviourGoesThroughTheOverrides) {
  TwoStateFunction function;
  EXPECT_EQ(function.GetNumExposedStates(), 2);
  EXPECT_EQ(function.GetValueSize(), 1);
  EXPECT_FALSE(function.HasBatchLookup());
  bool flag = false;
  function.Wait(&flag);
  EXPECT_TRUE(flag) << "the base Wait did not run the overriding WaitForLookups";
}

TEST(FeatureFunctionTest, PhraseFunctionReadsTheValueAtItsOffset) {
  class Phrase : public PhraseFeatureFunction {
   public:
    Phrase() : PhraseFeatureFunction(FFSpec_FF()) {}
    std::string GetFFName() const override { return "P"; }
  } function;
  TrgPhrase target;
  target.scores_.dense() = {1.0, 0.1};
  ChartEdge edge{nullptr, &target, 0.0f, 0, 1};
  // The dense values are {1.0, 0.1}, so offset 1 must yield 0.1, narrowed to float.
  function.set_value_offset(1);
  ScoreArray scores = function.GetFFScores(nullptr, &edge, FFSpec::NORMAL, nullptr);
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_EQ(scores[0], static_cast<float>(0.1));
  EXPECT_EQ(function.GetNumExposedStates(), 0);
  EXPECT_EQ(function.GetCategory(), 0);
}

TEST(ScoreArrayTest, InlineAndHeapStorageCopyAndMove) {
  // These counts straddle `kInline` (64): 0 and 1 are small inline arrays, 64 is the largest
  // inline array, and 65 and 200 use heap storage.
  for (size_t count : {size_t{0}, size_t{1}, size_t{64}, size_t{65}, size_t{200}}) {
    ScoreArray scores(count);
    for (size_t i = 0; i < count; ++i) scores[i] = static_cast<float>(i) + 0.5f;
    ScoreArray copy(scores);
    ScoreArray assigned;
    assigned = copy;
    ScoreArray moved(std::move(copy));
    // Starts with 3 values, so the move assignment must replace an existing inline array of a
    // different size.
    ScoreArray move_assigned(3);
    move_assigned = std::move(moved);
    ASSERT_EQ(move_assigned.size(), count);
    ASSERT_EQ(assigned.size(), count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(move_assigned[i], scores[i]) << "count " << count << " value " << i;
      EXPECT_EQ(assigned[i], scores[i]) << "count " << count << " value " << i;
    }
    // Copies never share storage with their source.
    if (count > 0) {
      EXPECT_NE(assigned.data(), scores.data());
    }
  }
}

}  // namespace
}  // namespace varok_mt
