/*
 * Checks Rift's tables, the deaths on malformed vectors, jump validity, per-zone coverage counts,
 * admissible starts and phrase lengths, and how Leap::Reset trims the jump width under a bigram
 * budget. Zone and wall vectors are indexed by position + 1, so element 0 is the sentence begin,
 * and the vectors here carry one element past the last word.
 */
#include "nlp/varok/mt/rift.h"

#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/phrase_chart_fixtures.h"

namespace varok_mt {
namespace {

using ::testing::ElementsAre;
using testing_chart::AddPair;
using testing_chart::Target;

TEST(RiftTest, SizesAndStrides) {
  const std::vector<int> rift{0, 1, 1, 1, 2}, wall(5, 5);
  Rift r;
  r.Reset(rift, wall);
  // Zone 1 has three positions and zone 2 has one; index 0 stays 0.
  EXPECT_THAT(r.size(), ElementsAre(0, 3, 1));
  // The zone-1 run at indices 1 to 3 has 2, 1 and 0 positions after each entry.
  EXPECT_THAT(r.stride(), ElementsAre(0, 2, 1, 0, 0));
  EXPECT_EQ(r.jump(), -1);
  // Position -1 reads element 0.
  EXPECT_EQ(r.zone(-1), 0);
  EXPECT_EQ(r.zone(3), 2);
}

TEST(RiftTest, ZoneZeroMayRepeat) {
  const std::vector<int> rift{0, 0, 1, 0, 2}, wall(5, 5);
  Rift r;
  r.Reset(rift, wall);
  // Each positive zone is a single position, so no position has any of its run after it.
  EXPECT_THAT(r.size(), ElementsAre(0, 1, 1));
  EXPECT_THAT(r.stride(), ElementsAre(0, 0, 0, 0, 0));
}

TEST(RiftDeathTest, BadVectorsDie) {
  // split puts zone 1 in two runs.
  const std::vector<int> split{0, 1, 2, 1, 3}, wall5(5, 5), wall4(4, 5), one{0};
  Rift r;
  EXPECT_DEATH(r.Reset(split, wall5), "with the exception of zone 0, zones must be uninterrupted");
  EXPECT_DEATH(r.Reset(split, wall4), "rift.size\\(\\) == wall.size\\(\\)");
  EXPECT_DEATH(r.Reset(one, one), "2 <= rift.size\\(\\)");
}

TEST(RiftTest, ValidJumps) {
  // Six words in zone 1; the wall of position 2 is 1.
  const std::vector<int> rift{0, 1, 1, 1, 1, 1, 1, 2};
  std::vector<int> wall(8, 8);
  // Element 3 is position 2.
  wall[3] = 1;
  Rift r;
  r.Reset(rift, wall);
  EXPECT_TRUE(r.IsValidJump(3, 3));
  // A jump of 2 equals the wall plus one and is allowed.
  EXPECT_TRUE(r.IsValidJump(2, 4));
  EXPECT_FALSE(r.IsValidJump(2, 5)) << "5 - 2 > wall[2] + 1";
  EXPECT_TRUE(r.IsValidJump(4, 1)) << "walls limit only jumps to the right";

  // Zones 1, 1, 2, 2: a jump may stay in the previous word's zone or enter the next one.
  const std::vector<int> zones{0, 1, 1, 2, 2, 3};
  const std::vector<int> walls(6, 6);
  r.Reset(zones, walls);
  // Positions 0 and 1 lie in zone 1, positions 2 and 3 in zone 2, and position 4 in zone 3. Here
  // the previous word, position 0, is in zone 1, and position 3 is in zone 2, the next zone.
  EXPECT_TRUE(r.IsValidJump(1, 3));
  EXPECT_TRUE(r.IsValidJump(4, 3)) << "back within the previous word's zone";
  EXPECT_FALSE(r.IsValidJump(3, 1)) << "back into an earlier zone";
  EXPECT_FALSE(r.IsValidJump(0, 2)) << "from the sentence begin (zone 0) into zone 2";
}

TEST(RiftTest, SetCountsUncoveredPositionsPerZone) {
  const std::vector<int> zones{0, 1, 1, 2, 2, 3};
  const std::vector<int> walls(6, 6);
  Rift r;
  r.Reset(zones, walls);
  const std::vector<bool> coverage{true, false, true, false};
  // Positions 0 and 2 are covered. Set reads only the four coverage entries, so zone 3 at position
  // 4 keeps its count of 1.
  r.Set(coverage, 1, 2);
  EXPECT_THAT(r.size(), ElementsAre(0, 2, 2, 1));
  EXPECT_THAT(r.left(), ElementsAre(0, 1, 1, 1));
  EXPECT_EQ(r.first_gap(), 1);
  EXPECT_EQ(r.last(), 2);
  EXPECT_EQ(r.coverage(), &coverage);
}

TEST(RiftTest, AdmissibleStartsAndLengths) {
  // Five words in one zone, no walls; a and b covered, last phrase [0, 2), window 2.
  const std::vector<int> rift{0, 1, 1, 1, 1, 1, 2}, wall(7, 7);
  Rift r;
  r.Reset(rift, wall);
  r.set_jump(2);
  const std::vector<bool> coverage{true, true, false, false, false};
  r.Set(coverage, 2, 1);
  // The anchor is 2 from both the last end and the first gap, and the upper end, min(5, 2 + 2 +
  // 1), is the sentence length.
  EXPECT_EQ(r.StartRange(), std::make_pair(2, 5));
  EXPECT_FALSE(r.IsAdmissibleStart(1, 1)) << "covered";
  EXPECT_TRUE(r.IsAdmissibleStart(2, 3));
  // At the first gap d is 0, so only coverage, the wall and the chart span limit the length.
  EXPECT_EQ(r.MaxPhraseLength(2, 3), 3);
  EXPECT_EQ(r.MaxPhraseLength(2, 2), 2) << "capped by the chart's span";
  EXPECT_TRUE(r.IsAdmissibleStart(3, 1));
  EXPECT_EQ(r.MaxPhraseLength(3, 2), 1) << "one past the gap: d + 0 < 2 but d + 1 is not";
  EXPECT_FALSE(r.IsAdmissibleStart(4, 1)) << "two past the first gap with window 2";
  EXPECT_FALSE(r.IsAdmissibleStart(2, 0)) << "no phrase starts there";

  // A later zone only once the previous one is finished.
  const std::vector<int> zones{0, 1, 1, 2, 2, 3}, walls(6, 6);
  r.Reset(zones, walls);
  r.set_jump(4);
  const std::vector<bool> half{true, false, false, false};
  r.Set(half, 1, 0);
  // Position 1 of zone 1 is still uncovered, so zone 2 stays closed.
  EXPECT_FALSE(r.IsAdmissibleStart(2, 1));
  const std::vector<bool> done{true, true, false, false};
  r.Set(done, 2, 1);
  // Zone 1 is done and position 2 is the first gap, so d is 0.
  EXPECT_TRUE(r.IsAdmissibleStart(2, 1));
}

// Two one-word phrases with zero scores; the chart is returned for chaining.
Chart* TwoWordChart(Chart* chart) {
  PhraseTablet tablet = testing_chart::Tablet({"a", "b"});
  AddPair(&tablet, {"a"}, Target({"x"}), 0.0f);
  AddPair(&tablet, {"b"}, Target({"y"}), 0.0f);
  chart->Reset(tablet);
  return chart;
}

TEST(LeapTest, ZeroBudgetWithABigramAtWidthZeroGivesZero) {
  Chart chart{ChartSpec()};
  TwoWordChart(&chart);
  DecoderSpec_Config config;
  config.set_max_phrase_bigrams(0);
  // Width 0 already has the one pair, a then b, which exceeds a budget of 0, so the result is
  // max(-1, 0).
  EXPECT_EQ(Leap::Reset(chart, config, [](int, int) { return true; }), 0);
}

TEST(LeapTest, BudgetShrinksTheWidth) {
  // Four one-word phrases: width 0 has 3 adjacent bigrams, width 1 adds the jumps of one word.
  PhraseTablet tablet = testing_chart::Tablet({"a", "b", "c", "d"});
  for (const char* word : {"a", "b", "c", "d"}) AddPair(&tablet, {word}, Target({word}), 0.0f);
  Chart chart{ChartSpec()};
  chart.Reset(tablet);
  DecoderSpec_Config config;
  config.set_max_jump_width(4);
  // Width 0 counts 3 adjacent pairs, which is within the budget. Width 1 adds a-then-c as the
  // fourth pair and stops the search, so the width falls to 0.
  config.set_max_phrase_bigrams(3);
  EXPECT_EQ(Leap::Reset(chart, config, [](int, int) { return true; }), 0);
  config.set_max_phrase_bigrams(1000);
  // With room for every pair, the configured width of 4 stands.
  EXPECT_EQ(Leap::Reset(chart, config, [](int, int) { return true; }), 4);
}

TEST(LeapTest, EmptyBackboneAndDefaultBudgetKeepTheWidth) {
  Chart empty{ChartSpec()};
  DecoderSpec_Config config;
  config.set_max_jump_width(7);
  config.set_max_phrase_bigrams(0);
  int calls = 0;
  auto counting = [&calls](int, int) { ++calls; return true; };
  // A chart that was never reset has no backbone, so the width is returned before any counting.
  EXPECT_EQ(Leap::Reset(empty, config, counting), 7);

  Chart chart{ChartSpec()};
  TwoWordChart(&chart);
  config.clear_max_phrase_bigrams();
  EXPECT_EQ(Leap::Reset(chart, config, counting), 7);
  EXPECT_EQ(calls, 0) << "the default budget never counts";
}

}  // namespace
}  // namespace varok_mt
