/*
 * Checks RestCost on small charts built with the shared phrase-chart fixtures: the increments
 * Reset stores, estimates with and without rest cost, the distortion weight taken from the
 * monotonicity feature, the charge for gaps away from the last phrase, finite values when a word
 * has no phrase, and the checks that stop the process.
 */
#include "nlp/varok/mt/restcost.h"

#include <cmath>
#include <map>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/phrase_chart_fixtures.h"

namespace varok_mt {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using testing_chart::AddPair;
using testing_chart::Target;

constexpr float kA = -1.5f;
constexpr float kB = -0.25f;

// One word with one one-word edge of score kA; the end edge scores kB through its estimate.
struct OneWord {
  OneWord() : chart(ChartSpec()) {
    PhraseTablet tablet = testing_chart::Tablet({"w"});
    AddPair(&tablet, {"w"}, Target({"v"}), kA);
    chart.Reset(tablet);
    // Estimates are keyed by edge address, so the map must hold the chart's own end edge.
    estimates[&chart.Final()] = kB;
  }
  Chart chart;
  std::map<const ChartEdge*, float> estimates;
};

TEST(RestCostTest, OneWordExample) {
  OneWord fixture;
  RestCost rest_cost;
  rest_cost.Reset(DecoderSpec_Config(), fixture.chart, fixture.estimates);
  // The default configuration has rest cost on; the word's increment is its edge score and the
  // last element is the end edge's.
  EXPECT_THAT(rest_cost.rest(), ElementsAre(FloatEq(kA), FloatEq(kB)));
  // With the word uncovered the estimate is the end edge plus the word's increment, and there is
  // no distortion because the default weight is 0.
  EXPECT_FLOAT_EQ(rest_cost.Estimate({false}, 0), kB + kA);
  EXPECT_FLOAT_EQ(rest_cost.Estimate({true}, 1), kB);
}

TEST(RestCostTest, WithoutRestCostEveryEstimateIsZero) {
  OneWord fixture;
  DecoderSpec_Config config;
  config.set_use_rest_cost(false);
  RestCost rest_cost;
  rest_cost.Reset(config, fixture.chart, fixture.estimates);
  // One zero per backbone node.
  EXPECT_THAT(rest_cost.rest(), ElementsAre(0.0f, 0.0f));
  EXPECT_EQ(rest_cost.Estimate({false}, 0), 0.0f);
  EXPECT_EQ(rest_cost.Estimate({true}, 1), 0.0f);
}

TEST(RestCostTest, DistortionWeightFromTheMonotonicityFeature) {
  OneWord fixture;
  struct Case { double weight; float want; };
  // A positive weight is clamped to 0, and a negative one is kept.
  for (const Case& c : std::vector<Case>{{0.5, 0.0f}, {-0.5, -0.5f}}) {
    DecoderSpec_Config config;
    FF* ff = config.add_ffs();
    ff->set_name(RestCost::kMonotonicityFeature);
    ff->add_weights(c.weight);
    RestCost rest_cost;
    rest_cost.Reset(config, fixture.chart, fixture.estimates);
    EXPECT_EQ(rest_cost.distortion_weight(), c.want) << "weight " << c.weight;
  }
}

TEST(RestCostTest, GapAwayFromTheLastPhraseAddsDistortion) {
  Chart chart{ChartSpec()};
  PhraseTablet tablet = testing_chart::Tablet({"a", "b", "c", "d"});
  for (const char* word : {"a", "b", "c", "d"}) AddPair(&tablet, {word}, Target({word}), -1.0f);
  chart.Reset(tablet);
  DecoderSpec_Config config;
  FF* ff = config.add_ffs();
  ff->set_name(RestCost::kMonotonicityFeature);
  ff->add_weights(-0.5);
  RestCost rest_cost;
  rest_cost.Reset(config, chart, {});
  // Each word adds its -1 edge, and the end element is 0 because no estimate is given.
  EXPECT_THAT(rest_cost.rest(), ElementsAre(-1.0f, -1.0f, -1.0f, -1.0f, 0.0f));
  // Covered a and c, last phrase ends at 3: gaps [1, 2) and [3, 4); distances |1 - 3| and |3 - 2|.
  EXPECT_FLOAT_EQ(rest_cost.Estimate({true, false, true, false}, 3), -2.0f - 0.5f * (2 + 1));
}

TEST(RestCostTest, UnreachablePositionGivesNoNaN) {
  Chart chart{ChartSpec()};
  PhraseTablet tablet = testing_chart::Tablet({"a", "b", "c"});
  // b has no phrase, so no chain of edges reaches the end from positions 0 and 1, and their
  // completion scores are minus infinity.
  AddPair(&tablet, {"a"}, Target({"x"}), -1.0f);
  AddPair(&tablet, {"c"}, Target({"z"}), -1.0f);
  chart.Reset(tablet);
  RestCost rest_cost;
  rest_cost.Reset(DecoderSpec_Config(), chart, {});
  // Those increments would be infinity minus infinity; Reset stores 0 instead.
  for (float value : rest_cost.rest()) EXPECT_TRUE(std::isfinite(value)) << value;
  EXPECT_TRUE(std::isfinite(rest_cost.Estimate({false, false, false}, 0)));
  EXPECT_TRUE(std::isfinite(rest_cost.Estimate({true, false, true}, 3)));
}

TEST(RestCostDeathTest, BadInputsDie) {
  OneWord fixture;
  DecoderSpec_Config config;
  config.add_ffs()->set_name("F");
  config.add_ffs()->set_name("F");
  RestCost rest_cost;
  // Two feature functions named F trip the duplicate-name check.
  EXPECT_DEATH(rest_cost.Reset(config, fixture.chart, {}), "s2f.emplace");
  // A chart that was never reset has an empty backbone.
  Chart empty{ChartSpec()};
  EXPECT_DEATH(rest_cost.Reset(DecoderSpec_Config(), empty, {}), "chart.Backbone\\(\\).empty\\(\\)");
}

}  // namespace
}  // namespace varok_mt
