/*
 * Builds charts from fixture tablets and checks the edges per position, MaxSpan and MaxPhraseLen,
 * the marker edges, the rift and wall vectors, the choice of boundary words by configuration, the
 * death on a repeated configuration id, the message round trip and the Graphviz text. Most tests
 * make a tablet for the sentence words with testing_chart::Tablet, add pairs with AddPair, and
 * Reset a chart built from an empty or fixture spec. OutEdges turns a position's out-edges into
 * comparable tuples and also checks that each edge ends at the backbone node of its end position.
 */
#include "nlp/varok/mt/chart.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/phrase_chart_fixtures.h"

namespace varok_mt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_chart::AddPair;
using testing_chart::Target;

// (begin, end, source words, target words) of each out-edge of position p, in list order.
using EdgeView = std::tuple<int, int, std::string, std::string>;
// Keeps the out-edge list order, so ElementsAre checks the order in which Build adds edges.
std::vector<EdgeView> OutEdges(const Chart& chart, int p) {
  std::vector<EdgeView> out;
  for (const Chart::Edge* edge : chart.Backbone()[p]->out_edges()) {
    const ChartEdge& item = edge->GetItem();
    EXPECT_EQ(edge->Head(), chart.Backbone()[item.end]) << "edge head is not its end position";
    out.emplace_back(item.begin, item.end, absl::StrJoin(item.src->words_, " "),
                     absl::StrJoin(item.trg->words_, " "));
  }
  return out;
}

// Each of the two occurrences of "a b" gets one edge per target. Positions 1 and 3 start no tablet
// phrase, which gives four edges in all and MaxSpan 2 0 2 0.
TEST(ChartTest, PhraseYieldsAnEdgePerOccurrenceAndTarget) {
  PhraseTablet tablet = testing_chart::Tablet({"a", "b", "a", "b"});
  AddPair(&tablet, {"a", "b"}, Target({"x"}), -1.0f);
  AddPair(&tablet, {"a", "b"}, Target({"y"}), -2.0f);
  Chart chart{ChartSpec()};
  chart.Reset(tablet);

  ASSERT_EQ(chart.Backbone().size(), 5u);
  EXPECT_THAT(OutEdges(chart, 0), ElementsAre(EdgeView{0, 2, "a b", "x"}, EdgeView{0, 2, "a b", "y"}));
  EXPECT_THAT(OutEdges(chart, 1), IsEmpty());
  EXPECT_THAT(OutEdges(chart, 2), ElementsAre(EdgeView{2, 4, "a b", "x"}, EdgeView{2, 4, "a b", "y"}));
  EXPECT_EQ(chart.edges().size(), 4u);
  EXPECT_THAT(chart.MaxSpan(), ElementsAre(2, 0, 2, 0));
  EXPECT_EQ(chart.MaxPhraseLen(), 2);
  // Edges point into the chart's own copy of the tablet.
  EXPECT_EQ(chart.Backbone()[0]->out_edges().front()->GetItem().src,
            &chart.Tablet().begin()->first);
}

// A DOMINATED target adds no edge, while the test expects a REACTIVATED one to count as
// unfiltered.
TEST(ChartTest, FilteredTargetsYieldNoEdgeButReactivatedOnesDo) {
  PhraseTablet tablet = testing_chart::Tablet({"a", "b"});
  AddPair(&tablet, {"a"}, Target({"x"}, {}, TrgPhrasePB::DOMINATED), 0.0f);
  AddPair(&tablet, {"b"}, Target({"y"}, {}, TrgPhrasePB::REACTIVATED), 0.0f);
  Chart chart{ChartSpec()};
  chart.Reset(tablet);
  EXPECT_THAT(OutEdges(chart, 0), IsEmpty());
  EXPECT_THAT(OutEdges(chart, 1), ElementsAre(EdgeView{1, 2, "b", "y"}));
  EXPECT_THAT(chart.MaxSpan(), ElementsAre(0, 1));
}

// Edges from a position come shorter phrase first, and within one length in the tablet's order of
// targets, which puts x before y although y is added first.
TEST(ChartTest, OutEdgesAreOrderedByLengthThenTarget) {
  PhraseTablet tablet = testing_chart::Tablet({"a", "b"});
  AddPair(&tablet, {"a", "b"}, Target({"w"}), 0.0f);
  AddPair(&tablet, {"a"}, Target({"y"}), 0.0f);
  AddPair(&tablet, {"a"}, Target({"x"}), 0.0f);
  // Longer than the sentence from either position: never looked up.
  AddPair(&tablet, {"a", "b", "c"}, Target({"z"}), 0.0f);
  Chart chart{ChartSpec()};
  chart.Reset(tablet);
  EXPECT_THAT(OutEdges(chart, 0), ElementsAre(EdgeView{0, 1, "a", "x"}, EdgeView{0, 1, "a", "y"},
                                              EdgeView{0, 2, "a b", "w"}));
  // The unfitting three-word entry still sets MaxPhraseLen, but MaxSpan only counts phrases found
  // in the sentence.
  EXPECT_EQ(chart.MaxPhraseLen(), 3);
  EXPECT_THAT(chart.MaxSpan(), ElementsAre(2, 0));
}

// With no words there is one node and no edges, and the final span is [0, 1). The rifts are 0 1
// because the end always adds a rift, and the walls keep their default of n + 2 = 2.
TEST(ChartTest, EmptySentence) {
  Chart chart{ChartSpec()};
  chart.Reset(testing_chart::Tablet({}));
  EXPECT_EQ(chart.Backbone().size(), 1u);
  EXPECT_TRUE(chart.edges().empty());
  EXPECT_EQ(chart.Final().begin, 0);
  EXPECT_EQ(chart.Final().end, 1);
  EXPECT_EQ(chart.Initial().begin, -1);
  EXPECT_EQ(chart.Initial().end, 0);
  EXPECT_THAT(chart.Rifts(), ElementsAre(0, 1));
  EXPECT_THAT(chart.Walls(), ElementsAre(2, 2));
  EXPECT_THAT(chart.MaxSpan(), IsEmpty());
  EXPECT_EQ(chart.MaxPhraseLen(), 0);
}

// Weights 1 + 2 give three zeros in each marker's dense scores.
TEST(ChartTest, MarkerTargetsHoldAZeroPerWeight) {
  Chart chart{ChartSpec()};
  chart.Reset(testing_chart::Tablet({"a"}, {testing_chart::Ff("A", 1), testing_chart::Ff("B", 2)}));
  for (const ChartEdge* marker : {&chart.Initial(), &chart.Final()}) {
    EXPECT_THAT(marker->trg->scores_.dense(), ElementsAre(0.0, 0.0, 0.0));
    EXPECT_TRUE(marker->trg->scores_.sparse().empty());
    EXPECT_EQ(marker->score, 0.0f);
  }
  EXPECT_THAT(chart.Initial().src->words_, ElementsAre("<S>"));
  EXPECT_THAT(chart.Final().trg->words_, ElementsAre("</S>"));
  EXPECT_EQ(chart.Final().trg->alignment_s2t_, 1u);
}

// Each case gives the words, the boundary words, a group value per word (none when empty) and the
// expected rifts and walls, both indexed by position + 1. In the last case the groups 0 1 1 2 rise
// before "b" and "d". The two breaks turn rifts 0 1 1 1 1 2 into 0 1 2 2 3 4, and the walls read 1
// 0 1 0 0 0, because only "b" has a follower in its run.
TEST(ChartTest, ReorderingConstraints) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> boundary;
    std::vector<int> groups;
    std::vector<int32_t> rift, wall;
  };
  for (const Case& c : std::vector<Case>{
           {{"x", ".", "y"}, {"."}, {}, {0, 1, 2, 3, 4}, {5, 5, 5, 5, 5}},
           {{"a", ",", "b"}, {}, {}, {0, 1, 1, 1, 2}, {5, 5, 5, 5, 5}},
           {{"a", "b", "c"}, {}, {0, 0, 1}, {0, 1, 1, 2, 3}, {2, 1, 0, 0, 0}},
           // A group change next to a boundary word is no extra break.
           {{"a", ".", "c"}, {"."}, {0, 1, 2}, {0, 1, 2, 3, 4}, {1, 0, 0, 0, 0}},
           {{"a", "b", "c", "d"}, {}, {0, 1, 1, 2}, {0, 1, 2, 2, 3, 4}, {1, 0, 1, 0, 0, 0}},
       }) {
    Chart chart{testing_chart::SpecWithBoundaries(c.boundary)};
    chart.Reset(testing_chart::Tablet(c.words, {}, c.groups));
    const std::string label = absl::StrJoin(c.words, " ");
    EXPECT_THAT(chart.Rifts(), ::testing::ElementsAreArray(c.rift)) << label;
    EXPECT_THAT(chart.Walls(), ::testing::ElementsAreArray(c.wall)) << label;
  }
}

// The boundary words are keyed to the configuration built from this string, and the test expects
// the fixture tablet's configuration to have another id. So "." is no boundary here, and the rifts
// come out as without boundaries.
TEST(ChartTest, BoundaryWordsOfAnotherPairDoNotApply) {
  Chart chart{testing_chart::SpecWithBoundaries({"."}, "mttrain_srclang=fr,mttrain_trglang=en")};
  chart.Reset(testing_chart::Tablet({"x", ".", "y"}));
  EXPECT_THAT(chart.Rifts(), ElementsAre(0, 1, 1, 1, 2));
}

TEST(ChartDeathTest, DuplicateConfigurationIdDies) {
  ChartSpec spec = testing_chart::SpecWithBoundaries({"."});
  *spec.add_config() = spec.config(0);
  // The copied entry repeats the first configuration id, which the constructor's CHECK rejects.
  EXPECT_DEATH(Chart{spec}, "duplicate key: ");
}

// The fractional scores check that edge scores come back as the same floats, and the one-weight
// feature spec gives each target one dense value to compare.
TEST(ChartTest, MessageRoundTrip) {
  PhraseTablet tablet = testing_chart::Tablet({"a", "b", "c"}, {testing_chart::Ff("F", 1)});
  AddPair(&tablet, {"a"}, Target({"x"}, {1.0}), 0.1f);
  AddPair(&tablet, {"b"}, Target({"y"}, {2.0}), 0.2f);
  AddPair(&tablet, {"c"}, Target({"z"}, {3.0}), 0.3f);
  AddPair(&tablet, {"a", "b"}, Target({"x", "y"}, {4.0}), 1.0f / 3.0f);
  Chart chart{ChartSpec()};
  chart.Reset(tablet);
  ChartPB pb;
  chart.Serialize(&pb);

  Chart read{ChartSpec()};
  ASSERT_TRUE(read.Deserialize(pb));
  ASSERT_EQ(read.Backbone().size(), 4u);
  // Edges come back in message order, so compare each position's edges as sets.
  auto sorted_edges = [](const Chart& c, int p) {
    std::vector<std::tuple<EdgeView, float>> out;
    for (const EdgeView& view : OutEdges(c, p)) out.emplace_back(view, 0.0f);
    // Scores are paired with views by index, relying on OutEdges keeping the out-edge order.
    int i = 0;
    for (const auto* e : c.Backbone()[p]->out_edges()) std::get<1>(out[i++]) = e->GetItem().score;
    std::sort(out.begin(), out.end());
    return out;
  };
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(sorted_edges(read, p), sorted_edges(chart, p)) << "position " << p;
  }
  // The final span is read from the message, since Deserialize does not run Build.
  EXPECT_EQ(read.Final().begin, 3);
  EXPECT_EQ(read.Final().end, 4);
  EXPECT_THAT(read.Initial().src->words_, ElementsAre("<S>"));
  for (const auto* e : read.Backbone()[0]->out_edges()) {
    const ChartEdge& item = e->GetItem();
    // The dense score tells the two edges from position 0 apart: 1.0 for "a" ending at 1, and 4.0
    // for "a b".
    EXPECT_EQ(item.trg->scores_.dense()[0], item.end == 1 ? 1.0 : 4.0);
    // Phrases point into the chart's own tablet.
    EXPECT_EQ(item.src, &read.Tablet().find(*item.src)->first);
  }
}

// A one-word sentence gives two nodes, so there is exactly one source diamond, one sink double
// circle and one arrow. The quoted target checks that the label escapes quote marks with
// backslashes, and only left-to-right output sets rankdir.
TEST(ChartTest, GraphvizOfOneEdge) {
  PhraseTablet tablet = testing_chart::Tablet({"a"});
  AddPair(&tablet, {"a"}, Target({"say", "\"hi\""}), 0.0f);
  Chart chart{ChartSpec()};
  chart.Reset(tablet);
  const std::string text = chart.Print(true);
  // Counts occurrences that may overlap, since each search resumes one character after the last
  // match.
  auto count = [&text](const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(absl::StartsWith(text, "digraph G {\n  rankdir=LR;\n  nodesep=.05;\n")) << text;
  EXPECT_EQ(count("shape=diamond"), 1) << text;
  EXPECT_EQ(count("shape=doublecircle"), 1) << text;
  EXPECT_EQ(count(" -> "), 1) << text;
  EXPECT_TRUE(absl::StrContains(text, "[label=\"SRC: a TRG: say \\\"hi\\\" SPAN: 0 1\"];\n"))
      << text;
  EXPECT_TRUE(absl::EndsWith(text, "}\n"));
  EXPECT_FALSE(absl::StrContains(chart.Print(false), "rankdir"));
}

}  // namespace
}  // namespace varok_mt
