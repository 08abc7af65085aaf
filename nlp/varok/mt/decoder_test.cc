/*
 * Tests the decoder end to end on tiny Spanish-to-English charts built from (source, target, cost)
 * triples, where one TEST_COST feature with weight -1 makes a path's score minus the sum of its
 * costs. `TestSpec` and `MakeChart` must agree on that feature, because `Reset` checks the chart's
 * feature list against the configuration. Each test calls `Reset` before `Decode` and reads
 * results through `Traceback` or the `Best` helper. Death tests pin the CHECK messages of the
 * constructor and `Reset`. Two subclasses call the search steps directly: `Expand` for one
 * hypothesis, and the rescoring `Expand` and `PruneCardinality` on a hand-built stack.
 */
#include "nlp/varok/mt/decoder.h"

#include <stdint.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/varok/base/hash.h"
#include "nlp/varok/base/registerer.h"
#include "nlp/varok/mt/feature_function_registerer.h"

namespace varok_mt {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The cost of a pair, read from dense value 0 of its target phrase.
class TestCost : public PhraseFeatureFunction {
 public:
  using PhraseFeatureFunction::PhraseFeatureFunction;
  // This alias must match the name in `TestSpec` and `MakeChart`, since `Reset` compares each
  // chart feature's name with `GetFFName`.
  std::string GetFFName() const override { return "TEST_COST"; }
};

// Registers `TestCost` under the alias "TEST_COST". The constructor's `CreateByAlias` finds it
// through this registration, and an unregistered name dies with "Undefined alias".
const varok::base::RegistererWrapper<FeatureFunctionRegisterer, TestCost> test_cost_registration(
    "TestCost", "TEST_COST", "nlp/varok/mt/decoder_test", 0);

// Built once and never freed, so the spec's label and the tablet's config stay the same key of the
// decoder's config map.
const varok_nlp::Config& Label() {
  static const varok_nlp::Config* const label =
      new varok_nlp::Config(i18n::languages::SPANISH, i18n::languages::ENGLISH);
  return *label;
}

// A decoder of one TEST_COST feature with weight -1 (a pair's score is minus its cost).
DecoderSpec TestSpec(int jump = 2) {
  // Only the spec's fields set here differ from their defaults. Tests change single fields of
  // config 0 to reach other branches.
  DecoderSpec spec;
  FFSpec_FF* ff = spec.mutable_ff_spec()->add_ff();
  ff->set_name("TEST_COST");
  DecoderSpec_Config* config = spec.add_config();
  config->set_label(Label().text());
  // The census test reads this value back: with a width of 3, each `Reset` adds 3 to
  // "Decoder/JumpWidth".
  config->set_max_jump_width(jump);
  config->set_single_best_decoding_only(true);
  FF* active = config->add_ffs();
  active->set_name("TEST_COST");
  active->add_weights(-1.0);
  return spec;
}

struct Pair3 {
  std::string source;
  std::string target;
  float cost;
};

// Files each triple in the tablet with the score -cost, matching weight -1. Dense value 0 holds
// the raw cost, which `ApplyFeatures` multiplies by the weight.
std::unique_ptr<Chart> MakeChart(const std::string& text, const std::vector<Pair3>& pairs) {
  nlp::Segment segment;
  nlp::PreprocUtilities::ConvertTextToSegment(text, &segment, false, false, " ");
  FF ff;
  ff.set_name("TEST_COST");
  ff.add_weights(-1.0);
  PhraseTablet tablet(Label(), text, segment, {ff});
  for (const Pair3& pair : pairs) {
    TrgPhrase target;
    target.words_ = absl::StrSplit(pair.target, ' ', absl::SkipEmpty());
    target.scores_ = varok_base::HybridVector(1, 0);
    target.scores_.dense()[0] = pair.cost;
    tablet[SrcPhrase{absl::StrSplit(pair.source, ' ', absl::SkipEmpty())}].emplace(target,
                                                                                 -pair.cost);
  }
  auto chart = std::make_unique<Chart>(ChartSpec());
  chart->Reset(tablet);
  return chart;
}

// Drops the first and last pairs, the sentence markers, and joins the phrases between them by a
// blank.
std::string Best(const Decoder& decoder) {
  std::vector<std::string> words;
  const auto path = decoder.Traceback();
  for (size_t i = 1; i + 1 < path.size(); ++i) words.push_back(path[i].first);
  return absl::StrJoin(words, " ");
}

TEST(DecoderTest, OneWordSentenceTracesBackThreePairs) {
  Decoder decoder(TestSpec());
  auto chart = MakeChart("a", {{"a", "x y", 1.0f}});
  decoder.Reset(*chart, nullptr);
  ASSERT_TRUE(decoder.Decode().ok());
  EXPECT_THAT(decoder.Traceback(),
              ElementsAre(Pair("<S>", 1), Pair("x y", 1), Pair("</S>", 1)));
}

// The three segmentations cost 1+1+1 = 3, 1.5+1 = 2.5 and 1+3 = 4, so "xy z" wins. Its first
// phrase covers 2 source words and its second covers 1.
TEST(DecoderTest, PicksTheCheaperSegmentation) {
  Decoder decoder(TestSpec());
  auto chart = MakeChart("a b c", {{"a", "x", 1.0f},
                                   {"b", "y", 1.0f},
                                   {"a b", "xy", 1.5f},
                                   {"c", "z", 1.0f},
                                   {"b c", "yz", 3.0f}});
  decoder.Reset(*chart, nullptr);
  ASSERT_TRUE(decoder.Decode().ok());
  EXPECT_EQ(Best(decoder), "xy z");
  const auto path = decoder.Traceback();
  ASSERT_EQ(path.size(), 4u);
  EXPECT_EQ(path[1].second, 2);
  EXPECT_EQ(path[2].second, 1);
}

// Both pairs score -1. `Finalize` swaps only on a strictly lower front score, so the hypothesis
// filed first stays.
TEST(DecoderTest, EqualScoresKeepTheFirstFiled) {
  Decoder decoder(TestSpec());
  auto chart = MakeChart("a", {{"a", "x", 1.0f}, {"a", "y", 1.0f}});
  decoder.Reset(*chart, nullptr);
  ASSERT_TRUE(decoder.Decode().ok());
  EXPECT_EQ(Best(decoder), "x");
}

// No pair covers "b", so no hypothesis reaches full coverage. The next `Reset` must clear that
// failure.
TEST(DecoderTest, UncoveredWordIsReportedNotFatal) {
  Decoder decoder(TestSpec());
  auto chart = MakeChart("a b", {{"a", "x", 1.0f}});
  decoder.Reset(*chart, nullptr);
  EXPECT_EQ(decoder.Decode().code(), absl::StatusCode::kNotFound);
  EXPECT_TRUE(decoder.Traceback().empty());
  // The decoder serves the next sentence.
  auto next = MakeChart("a", {{"a", "x", 1.0f}});
  decoder.Reset(*next, nullptr);
  ASSERT_TRUE(decoder.Decode().ok());
  EXPECT_EQ(Best(decoder), "x");
}

// Two decodes of one sentence give two samples per statistic. The jump sum is 2 × 3.
TEST(DecoderTest, CensusCountsEachSentence) {
  Decoder decoder(TestSpec(3));
  varok_nlp::Census census;
  auto chart = MakeChart("a b", {{"a", "x", 1.0f}, {"b", "y", 1.0f}});
  for (int i = 0; i < 2; ++i) {
    decoder.Reset(*chart, &census);
    ASSERT_TRUE(decoder.Decode().ok());
  }
  const varok_nlp::Tracker<int>& jump = census.Get<int>("Decoder/JumpWidth");
  EXPECT_EQ(jump.num, 2);
  EXPECT_EQ(jump.sum, 6);
  EXPECT_EQ(census.Get<unsigned int>("Decoder/NumHypsBeforePruning").num, 2u);
  EXPECT_EQ(census.Get<double>("Decoder/Decode/Wall").num, 2.0);
  EXPECT_EQ(census.Get<double>("Decoder/Leap/CPU").num, 2.0);
}

TEST(DecoderDeathTest, TracebackNeedsSingleBest) {
  DecoderSpec spec = TestSpec();
  spec.mutable_config(0)->set_single_best_decoding_only(false);
  Decoder decoder(spec);
  auto chart = MakeChart("a", {{"a", "x", 1.0f}});
  decoder.Reset(*chart, nullptr);
  ASSERT_TRUE(decoder.Decode().ok());
  // Both the rule and the message come from the CHECK inside `Traceback`.
  EXPECT_DEATH(decoder.Traceback(), "config_->single_best_decoding_only\\(\\)");
}

TEST(DecoderDeathTest, ConfigurationChecks) {
  DecoderSpec twice = TestSpec();
  *twice.add_config() = twice.config(0);
  // The duplicate label makes the second `emplace` into the config map fail.
  EXPECT_DEATH(Decoder{twice},
               "config_map_.emplace\\(Config\\(config.label\\(\\)\\), &config\\).second");
  DecoderSpec beam = TestSpec();
  beam.mutable_config(0)->set_beamsize_cardinality(0);
  EXPECT_DEATH(Decoder{beam}, "0 < config.beamsize_cardinality\\(\\)");
  DecoderSpec alias = TestSpec();
  alias.mutable_ff_spec()->mutable_ff(0)->set_name("NO_SUCH_FEATURE");
  EXPECT_DEATH(Decoder{alias}, "Undefined alias \"NO_SUCH_FEATURE\"");
}

TEST(DecoderDeathTest, WeightCountMustMatchTheValues) {
  DecoderSpec spec = TestSpec();
  spec.mutable_config(0)->mutable_ffs(0)->add_weights(1.0);
  Decoder decoder(spec);
  auto chart = MakeChart("a", {{"a", "x", 1.0f}});
  // The spec lists two weights, while TEST_COST has one value. This is checked in `Reset`, not in
  // the constructor.
  EXPECT_DEATH(decoder.Reset(*chart, nullptr), "ff_pb.weights_size\\(\\) == ff.value_size");
}

// Exposes the expansion of one hypothesis.
class ExpandingDecoder : public Decoder {
 public:
  using Decoder::Decoder;
  // Files the expansions of a hypothesis with `coverage` whose last phrase ended at `last_end`.
  Stacks ExpandFrom(const std::vector<bool>& coverage, int first_gap, int last_end) {
    // The hypothesis starts with score 0 and a last edge ending at `last_end`, so only the
    // reordering limits and the rest cost decide what gets filed.
    std::shared_ptr<TransHyp> h = TransHyp::Create(num_values(), num_states());
    h->score = 0;
    h->first_gap = first_gap;
    edge_.begin = last_end - 1;
    edge_.end = last_end;
    h->edge = &edge_;
    int cardinality = 0;
    for (bool covered : coverage) cardinality += covered ? 1 : 0;
    auto back = std::make_shared<BackPtr>(coverage, cardinality);
    back->hyps.push_back(h);
    // Positions the rift at the hypothesis's first gap and last word before expansion, as `Decode`
    // would have left it.
    rift_.Set(back->coverage, first_gap, last_end - 1);
    Stacks stacks;
    ScoreHeaps heaps(coverage.size() + 1);
    // Each heap starts at a very low floor, so no expansion falls below its top.
    for (ScoreHeap& heap : heaps) heap.push(-1e30f);
    Expand(cardinality, back->coverage, back, &stacks, &heaps);
    return stacks;
  }

 private:
  ChartEdge edge_;
};

TEST(DynProTest, CoveredRunsStayWithinTheLimit) {
  ExpandingDecoder decoder(TestSpec(5));
  auto chart = MakeChart("a b c d e", {{"a", "1", 1},
                                       {"b", "2", 1},
                                       {"c", "3", 1},
                                       {"d", "4", 1},
                                       {"e", "5", 1},
                                       {"d e", "45", 1}});
  decoder.Reset(*chart, nullptr);
  // Words a and c are covered, giving two runs. The first gap is at 1 and the last phrase ended at
  // 3.
  const DynPro::Stacks stacks = decoder.ExpandFrom({true, false, true, false, false}, 1, 3);
  std::set<std::vector<bool>> reached;
  for (const auto& [cardinality, stack] : stacks) {
    for (const auto& [coverage, groups] : stack) reached.insert(coverage);
  }
  // Joining the two runs, extending the second, or both: allowed.
  EXPECT_TRUE(reached.count({true, true, true, false, false}));
  // Covering d touches the run at c, so the run count stays 2. "d e" does the same.
  EXPECT_TRUE(reached.count({true, false, true, true, false}));
  EXPECT_TRUE(reached.count({true, false, true, true, true}));
  // The last word alone would make a third run.
  EXPECT_FALSE(reached.count({true, false, true, false, true}));
}

// Exposes the rescoring pass over a hand-made stack.
class RescoringDecoder : public Decoder {
 public:
  using Decoder::Decoder;
  // Three groups of cardinality 1 with the first scores -1, -2, -3 in stack order.
  Stack ThreeGroups() {
    // Shared predecessor of cardinality 0. Because the current cardinality passed below is also 0,
    // the rescoring pass applies BATCH features to each hypothesis.
    auto origin = std::make_shared<BackPtr>(std::vector<bool>(3, false), 0);
    origin->hyps.push_back(TransHyp::Create(num_values(), num_states()));
    Stack stack;
    for (int i = 0; i < 3; ++i) {
      std::vector<bool> coverage(3, false);
      coverage[i] = true;
      std::shared_ptr<TransHyp> x = TransHyp::Create(num_values(), num_states());
      x->score = -1.0f - static_cast<float>(i);
      x->back = origin;
      auto slot = std::make_shared<BackPtr>(coverage, 1);
      slot->hyps.push_back(x);
      stack[coverage][0] = slot;
    }
    return stack;
  }
};

// In mode 0 the heap holds only the threshold, so all three groups survive. In mode 1 it holds the
// two best scores seen so far. With the order -1, -2, -3, its top is -2 when -3 arrives, so -3 is
// dropped.
TEST(DynProTest, RescoringPassWithAStackBeamDropsBelowTheKthBest) {
  for (int mode : {0, 1}) {
    DecoderSpec spec = TestSpec();
    spec.mutable_config(0)->set_beamsize_cardinality(2);
    spec.mutable_config(0)->set_pruning_mode(mode);
    RescoringDecoder decoder(spec);
    auto chart = MakeChart("a b c", {{"a", "1", 1}, {"b", "2", 1}, {"c", "3", 1}});
    decoder.Reset(*chart, nullptr);
    DynPro::Stack stack = decoder.ThreeGroups();
    float threshold = -1e30f;
    decoder.Expand(0, 1, &stack, &threshold);
    int groups = 0;
    for (const auto& [coverage, group_map] : stack) groups += static_cast<int>(group_map.size());
    EXPECT_EQ(groups, mode == 0 ? 3 : 2) << "pruning_mode " << mode;
  }
}

TEST(DynProTest, CardinalityBeamKeepsTheBestAndDropsEmptyCoverages) {
  DecoderSpec spec = TestSpec();
  spec.mutable_config(0)->set_beamsize_cardinality(2);
  RescoringDecoder decoder(spec);
  auto chart = MakeChart("a b c", {{"a", "1", 1}, {"b", "2", 1}, {"c", "3", 1}});
  decoder.Reset(*chart, nullptr);
  DynPro::Stack stack = decoder.ThreeGroups();
  // Keeping the 2 best of -1, -2 and -3 drops the -3 group at {F,F,T}. Its coverage, now empty, is
  // then erased.
  EXPECT_EQ(decoder.PruneCardinality(nullptr, &stack), 1);
  EXPECT_EQ(stack.size(), 2u);
  EXPECT_FALSE(stack.count({false, false, true}));
}

TEST(DynProTest, CubePruningFindsTheSameBest) {
  DecoderSpec spec = TestSpec();
  // Mode 3 turns on the capped score heaps in `Expand` and the queued lookups in `Finalize`.
  spec.mutable_config(0)->set_pruning_mode(3);
  Decoder decoder(spec);
  auto chart = MakeChart("a b c", {{"a", "x", 1.0f},
                                   {"b", "y", 1.0f},
                                   {"a b", "xy", 1.5f},
                                   {"c", "z", 1.0f}});
  decoder.Reset(*chart, nullptr);
  ASSERT_TRUE(decoder.Decode().ok());
  EXPECT_EQ(Best(decoder), "xy z");
}

TEST(DecoderTest, ReleasedStatesKeepTheResult) {
  DecoderSpec spec = TestSpec();
  spec.mutable_config(0)->set_release_expanded_states(true);
  Decoder decoder(spec);
  auto chart = MakeChart("a b", {{"a", "x", 1.0f}, {"b", "y", 1.0f}});
  decoder.Reset(*chart, nullptr);
  ASSERT_TRUE(decoder.Decode().ok());
  EXPECT_EQ(Best(decoder), "x y");
}

TEST(DecoderTest, GraphTracebackKeepsTheBestIncomingEdges) {
  // A beam of 1 trims every node to one incoming edge. A beam of 100 keeps the alternatives, such
  // as x and x2 over "a".
  for (int beam : {1, 100}) {
    DecoderSpec spec = TestSpec();
    spec.mutable_config(0)->set_single_best_decoding_only(false);
    spec.mutable_config(0)->set_beamsize_graph_edges(beam);
    Decoder decoder(spec);
    auto chart = MakeChart("a b", {{"a", "x", 1.0f},
                                   {"a", "x2", 0.0f},
                                   {"b", "y", 1.0f},
                                   {"b", "y2", 2.0f},
                                   {"a b", "xy", 2.5f}});
    decoder.Reset(*chart, nullptr);
    ASSERT_TRUE(decoder.Decode().ok());
    MT_Graph graph;
    decoder.Traceback(&graph);
    int most_incoming = 0;
    for (const MT_Graph::Node* node : graph.nodes()) {
      most_incoming = std::max(most_incoming, node->Indegree());
    }
    if (beam == 1) {
      EXPECT_EQ(most_incoming, 1);
    } else {
      EXPECT_GT(most_incoming, 1);
    }
    // A zero value leaves no sparse entry; the name is in the dictionary all the same.
    const uint64_t id = varok::base::Thumbprint("TEST_COST", 9, 0);
    EXPECT_THAT(graph.ff_map(), ElementsAre(Pair(id, "TEST_COST")));
    bool zero_edge_seen = false;
    for (const MT_Graph::Edge* edge : graph.edges()) {
      const auto& item = static_cast<const MT_Edge&>(edge->GetItem());
      if (item.text == "x2") {
        zero_edge_seen = true;
        // x2 has cost 0.0, so its single feature value is zero.
        EXPECT_TRUE(item.ff_values.sparse().empty());
        EXPECT_EQ(item.begin, 0);
        EXPECT_EQ(item.end, 1);
        EXPECT_EQ(item.source_chart_edge->trg->words_, std::vector<std::string>{"x2"});
      }
    }
    EXPECT_TRUE(zero_edge_seen);
  }
}

}  // namespace
}  // namespace varok_mt
