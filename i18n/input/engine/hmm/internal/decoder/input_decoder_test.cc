/*
 * Checks the decoder through the edges it leaves in the lattice: Push and its confidence marking,
 * refusal of invalid explicit edges, the per-vertex in-edge limit, bulk input sharing and
 * replacement, the capacity limit, ResetFrom and Compact. Edges renders each kept edge as
 * "start>end text/confident_text c|-", grouped by end vertex. The last test drives
 * BulkInputLatticeBuilder directly with a delegate that records its callbacks.
 */
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"

#include <limits>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The default capacity of 100 keeps bulk tests clear of the capacity limit unless they lower it.
proto::DecoderSetting Setting(int max_edges, int capacity = 100) {
  proto::DecoderSetting setting;
  setting.set_max_input_lattice_in_edges(max_edges);
  setting.set_max_input_length(capacity);
  return setting;
}

// Each kept edge as "start>end text/confident_text c|-".
std::vector<std::string> Edges(const InputDecoder& decoder) {
  std::vector<std::string> out;
  const auto& lattice = decoder.lattice();
  for (int v = 0; v < lattice.vertex_count(); ++v) {
    // The loop stops at the first null from in_edge_at, taking each vertex's kept edges in the
    // lattice's own order.
    for (uint32_t i = 0; const InputEdge* edge = lattice.in_edge_at(v, i); ++i) {
      out.push_back(std::to_string(edge->start_vertex) + ">" + std::to_string(edge->end_vertex) +
                    " " + edge->input + "/" + edge->confident_input +
                    (edge->confident ? " c" : " -"));
    }
  }
  return out;
}

TEST(InputDecoderTest, PushAppendsOnePositionPerCall) {
  InputDecoder decoder;
  decoder.ResetDecoderSetting(Setting(8));
  // On an empty lattice the first edge, 0>1, creates both vertices 0 and 1.
  EXPECT_EQ(decoder.Push({{"a", -1.0f}}, NORMAL_INPUT), 1);
  EXPECT_EQ(decoder.Push({{"b", -1.0f}}, NORMAL_INPUT), 2);
  EXPECT_THAT(Edges(decoder), ElementsAre("0>1 a/a c", "1>2 b/b c"));
  EXPECT_EQ(decoder.Push({}, NORMAL_INPUT), 2);
}

TEST(InputDecoderTest, EmptyPushClosesAnOpenBulkInput) {
  InputDecoder decoder;
  decoder.ResetDecoderSetting(Setting(8));
  lib::lattice::Range range{0, 0};
  // One sequence holding the single token "a" with language 26 and both scores 0 opens a bulk
  // input over range {0, 0}.
  ASSERT_TRUE(decoder.BulkInput({{{{"a", 26}}, 0.0f, 0.0f}}, SOURCE_TOKEN_INPUT, &range, nullptr));
  EXPECT_TRUE(decoder.IsValidBulkInputRange(range));
  // Even an empty push closes the bulk input, though it adds no position.
  EXPECT_EQ(decoder.Push({}, NORMAL_INPUT), decoder.last_vertex());
  EXPECT_FALSE(decoder.IsValidBulkInputRange(range));
}

TEST(InputDecoderTest, ConfidenceFollowsTheBestScore) {
  struct Case {
    std::vector<ScoredInput> alternatives;
    std::vector<std::string> want;
  };
  // Cases: a tie at -1 makes "a" and "b" both confident, while "c" points at "a", the first best.
  // All scores below -10000 leave no best and an empty confident text. A score of exactly -10000
  // equals the starting best score, so it is confident.
  for (const Case& c : std::vector<Case>{
           {{{"a", -1.0f}, {"b", -1.0f}, {"c", -3.0f}},
            {"0>1 a/a c", "0>1 b/b c", "0>1 c/a -"}},
           {{{"a", -10001.0f}, {"b", -20000.0f}}, {"0>1 a/ -", "0>1 b/ -"}},
           {{{"a", -10000.0f}}, {"0>1 a/a c"}},
       }) {
    InputDecoder decoder;
    decoder.ResetDecoderSetting(Setting(8));
    decoder.Push(c.alternatives, NORMAL_INPUT);
    EXPECT_EQ(Edges(decoder), c.want);
  }
}

TEST(InputDecoderTest, InvalidEdgesAreRefused) {
  InputDecoder decoder;
  decoder.ResetDecoderSetting(Setting(8));
  decoder.Push({{"a", -1.0f}}, NORMAL_INPUT);
  struct Case {
    int start, end;
    std::string log;
  };
  // With last vertex 1, the cases cover an end two past the last vertex, a negative start and an
  // empty edge.
  for (const Case& c : std::vector<Case>{
           {0, 3, "Invalid input edge start_vertex: 0 end_vertex: 3 largest: 1"},
           {-1, 1, "Invalid input edge start_vertex: -1 end_vertex: 1 largest: 1"},
           {1, 1, "Invalid input edge start_vertex: 1 end_vertex: 1 largest: 1"},
       }) {
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(decoder.AddInputEdge(c.start, c.end, {"x", -1.0f}, NORMAL_INPUT), -1);
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre(c.log));
  }
  // None of the refused calls changed the lattice.
  EXPECT_THAT(Edges(decoder), ElementsAre("0>1 a/a c"));

  const std::string confident_text = "a";
  // A non-confident edge takes its confident text from the pointer, or an empty one from nullptr.
  // The third score field, -5, is never used.
  EXPECT_EQ(decoder.AddInputEdge(0, 1, {"b", -2.0f}, NORMAL_INPUT, false, &confident_text), 1);
  EXPECT_EQ(decoder.AddInputEdge(0, 2, {"ab", -2.0f, -5.0f}, NORMAL_INPUT, false, nullptr), 2);
  EXPECT_THAT(Edges(decoder), ElementsAre("0>1 a/a c", "0>1 b/a -", "0>2 ab/ -"));
  // Both scores of an explicit edge are the input's first score.
  EXPECT_EQ(decoder.lattice().in_edge_at(2, 0)->secondary_score, -2.0f);
}

TEST(InputDecoderTest, AVertexKeepsItsBestEdges) {
  InputDecoder decoder;
  // With a limit of 3 edges per vertex, "d" at -4 is already dropped by the push itself.
  decoder.ResetDecoderSetting(Setting(3));
  decoder.Push({{"a", -1.0f}, {"b", -2.0f}, {"c", -3.0f}, {"d", -4.0f}}, NORMAL_INPUT);
  auto texts = [&] {
    std::vector<std::string> out;
    for (uint32_t i = 0; const InputEdge* edge = decoder.lattice().in_edge_at(1, i); ++i) {
      out.push_back(edge->input);
    }
    return out;
  };
  EXPECT_THAT(texts(), UnorderedElementsAre("a", "b", "c"));
  decoder.AddInputEdge(0, 1, {"e", -3.0f}, NORMAL_INPUT);  // equal to the lowest kept: dropped
  EXPECT_THAT(texts(), UnorderedElementsAre("a", "b", "c"));
  // At -2.5 "f" outranks "c" at -3, which is evicted.
  decoder.AddInputEdge(0, 1, {"f", -2.5f}, NORMAL_INPUT);
  EXPECT_THAT(texts(), UnorderedElementsAre("a", "b", "f"));
}

// The in-edge limit comes from model settings: the largest one costs no memory up front, even
// over many positions, and keeps every edge.
TEST(InputDecoderTest, HugeInEdgeLimitKeepsEveryEdge) {
  InputDecoder decoder;
  // A capacity of 2000 is set only to match the scale of this test. 1000 positions with two
  // alternatives each give 2000 edges.
  decoder.ResetDecoderSetting(Setting(std::numeric_limits<int32_t>::max(), /*capacity=*/2000));
  for (int i = 0; i < 1000; ++i) decoder.Push({{"a", -1.0f}, {"b", -2.0f}}, NORMAL_INPUT);
  EXPECT_EQ(decoder.last_vertex(), 1000);
  EXPECT_EQ(Edges(decoder).size(), 2000u);
}

TEST(InputDecoderTest, BulkInputSharesLeadingTokens) {
  InputDecoder decoder;
  decoder.ResetDecoderSetting(Setting(8));
  lib::lattice::Range range{0, 0};
  int changed = -1;
  // The sequences share their first token, so "a" becomes one node, 1, with children "b" (2) and
  // "c" (3). Each leaf closes with an empty-text edge to vertex 4.
  ASSERT_TRUE(decoder.BulkInput({{{{"a", 26}, {"b", 26}}, -1.0f, -1.5f},
                                 {{{"a", 26}, {"c", 26}}, -2.0f, -2.5f}},
                                SOURCE_TOKEN_INPUT, &range, &changed));
  EXPECT_THAT(Edges(decoder), ElementsAre("0>1 a/a c", "1>2 b/b c", "1>3 c/c c", "2>4 / c",
                                          "3>4 / c"));
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(range.end, 4);
  EXPECT_EQ(changed, 1);
  // The leaf edge at index 1 of vertex 4 carries the second sequence's scores, -2 and -2.5.
  EXPECT_EQ(decoder.lattice().in_edge_at(4, 1)->score, -2.0f);
  EXPECT_EQ(decoder.lattice().in_edge_at(4, 1)->secondary_score, -2.5f);

  // Replacing it keeps the tree: only the closing edges are rebuilt.
  ASSERT_TRUE(decoder.BulkInput({{{{"a", 26}, {"b", 26}}, -1.0f, -1.0f}}, SOURCE_TOKEN_INPUT,
                                &range, &changed));
  EXPECT_EQ(changed, 4);
  EXPECT_THAT(Edges(decoder), ElementsAre("0>1 a/a c", "1>2 b/b c", "1>3 c/c c", "2>4 / c"));
  // A range not starting at the open bulk input's start, 0, is refused.
  lib::lattice::Range elsewhere{1, 4};
  EXPECT_FALSE(decoder.BulkInput({}, SOURCE_TOKEN_INPUT, &elsewhere, nullptr));
}

TEST(InputDecoderTest, BulkInputBeyondTheCapacityChangesNothing) {
  InputDecoder decoder;
  // Capacity 4 on an empty lattice leaves room for 3 vertices after 0. The two sequences need
  // vertices 1 to 4, while "a b" alone needs 1 to 3.
  decoder.ResetDecoderSetting(Setting(8, /*capacity=*/4));
  lib::lattice::Range range{0, 0};
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(decoder.BulkInput({{{{"a", 26}, {"b", 26}}, 0.0f, 0.0f},
                                  {{{"a", 26}, {"c", 26}}, 0.0f, 0.0f}},
                                 SOURCE_TOKEN_INPUT, &range, nullptr));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Failed to append bulk input due to lattice capacity limitation."));
  // No vertex was written by the refused call.
  EXPECT_EQ(decoder.lattice().vertex_count(), 0);
  EXPECT_TRUE(decoder.BulkInput({{{{"a", 26}, {"b", 26}}, 0.0f, 0.0f}}, SOURCE_TOKEN_INPUT,
                                &range, nullptr));
}

TEST(InputDecoderTest, ResetFromAndCompact) {
  InputDecoder decoder;
  decoder.ResetDecoderSetting(Setting(8));
  decoder.Push({{"a", -1.0f}}, NORMAL_INPUT);
  decoder.Push({{"b", -1.0f}}, NORMAL_INPUT);
  // The edge 1>3 creates vertex 3, so vertex 2, reached by 1>2, has no way forward.
  decoder.AddInputEdge(1, 3, {"c", -1.0f}, NORMAL_INPUT);  // 2 no longer leads anywhere
  // Refused, since range end 2 is not the last vertex, 3.
  EXPECT_FALSE(decoder.Compact({0, 2}));
  EXPECT_TRUE(decoder.Compact({0, 3}));
  EXPECT_THAT(Edges(decoder), ElementsAre("0>1 a/a c", "1>3 c/c c"));
  // A vertex past the vertex count is ignored.
  decoder.ResetFrom(5);
  EXPECT_EQ(decoder.last_vertex(), 3);
  decoder.ResetFrom(0);
  EXPECT_EQ(decoder.lattice().vertex_count(), 0);
}

TEST(BulkInputLatticeBuilderTest, TreeNodesDifferByTextLanguageAndConfidence) {
  struct Recorder : BulkInputLatticeBuilderDelegate {
    void OnBulkInputEdgeAdded(const InputToken& token, InputType, bool confident, int start,
                              int end) override {
      edges.push_back(std::to_string(start) + ">" + std::to_string(end) + " " + token.text +
                      (confident ? " c" : " -"));
    }
    void OnBulkInputUpdateFinished(const std::vector<LeafNodeInfo>& leaves, int) override {
      for (const LeafNodeInfo& leaf : leaves) this->leaves.push_back(leaf.node);
    }
    void OnBulkInputResetFrom(int vertex) override { resets.push_back(vertex); }
    std::vector<std::string> edges;
    std::vector<int> leaves;
    std::vector<int> resets;
  } recorder;
  // Built with pruning and confident edges on, independent of any decoder setting.
  BulkInputLatticeBuilder builder(&recorder, /*prune_leaf_nodes=*/true, /*confident_edges=*/true);
  // FindOrAddChild returns the child node under parent 0. Nodes are shared only when text,
  // language and confidence all match, so the input type alone does not split "a" into a new node.
  EXPECT_EQ(builder.FindOrAddChild({"a", 26}, SOURCE_TOKEN_INPUT, true, 0), 1);
  EXPECT_EQ(builder.FindOrAddChild({"a", 26}, TARGET_TOKEN_INPUT, true, 0), 1);
  EXPECT_EQ(builder.FindOrAddChild({"a", 16}, SOURCE_TOKEN_INPUT, true, 0), 2);
  EXPECT_EQ(builder.FindOrAddChild({"a", 26}, SOURCE_TOKEN_INPUT, false, 0), 3);
  // Only newly created nodes report an edge.
  EXPECT_THAT(recorder.edges, ElementsAre("0>1 a c", "0>2 a c", "0>3 a -"));

  builder.Reset();
  recorder.edges.clear();
  // The second sequence is empty, and 9 is the capacity passed to Update.
  ASSERT_TRUE(builder.Update({{{{"x", 26}, {"y", 26}}, 0, 0}, {{}, 0, 0}}, SOURCE_TOKEN_INPUT, 9));
  EXPECT_THAT(recorder.leaves, ElementsAre(2, 0));  // an empty sequence ends at the root
  // Updating again strips the old leaf and rebuilds it; the shared inner node stays.
  ASSERT_TRUE(builder.Update({{{{"x", 26}, {"z", 26}}, 0, 0}}, SOURCE_TOKEN_INPUT, 9));
  EXPECT_THAT(recorder.resets, ElementsAre(1, 2));
  // The recorder was not cleared, so the first update's x and y edges remain, and the new "z" leaf
  // takes node number 2 again.
  EXPECT_THAT(recorder.edges, ElementsAre("0>1 x c", "1>2 y c", "1>2 z c"));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
