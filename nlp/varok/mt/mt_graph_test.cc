/*
 * These tests serialize `MT_Graph` objects, read them back, and compare what survives. They cover
 * the feature-name dictionary, node coverage, edge phrases, spans, text and scores. They also
 * check that messages with no MT extensions read as empty payloads, that malformed edges leave the
 * graph empty, and that a repeated feature id stops the process.
 */
#include "nlp/varok/mt/mt_graph.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/varok/base/hash.h"

namespace varok_mt {
namespace {

using ::testing::UnorderedElementsAre;

// Wraps a coverage vector in a node, since nodes carry no other MT data.
MT_Node Coverage(std::vector<bool> coverage) {
  MT_Node node;
  node.coverage = std::move(coverage);
  return node;
}

// The text is the target words joined by single spaces, and the score is -1.5 times the span end,
// so an edge ending at 3 scores -4.5 and the 0–1 edge scores -1.5.
MT_Edge Phrase(std::vector<std::string> src, std::vector<std::string> trg, int begin, int end,
               const ChartEdge* chart_edge) {
  MT_Edge edge;
  edge.src_phrase.words_ = std::move(src);
  edge.trg_phrase.words_ = std::move(trg);
  edge.begin = begin;
  edge.end = end;
  edge.source_chart_edge = chart_edge;
  edge.text = "";
  for (const std::string& word : edge.trg_phrase.words_) {
    edge.text += (edge.text.empty() ? "" : " ") + word;
  }
  edge.score = -1.5 * end;
  return edge;
}

// A summary of an edge that survives a round trip: span, phrases, text, score and the coverages
// of its ends.
std::string Describe(const MT_Graph::Edge& edge) {
  // Coverages come from the tail and then the head, so one string identifies an edge independently
  // of node ids, which may differ after a read.
  const auto& mt = static_cast<const MT_Edge&>(edge.GetItem());
  std::string text = "[" + std::to_string(mt.begin) + "," + std::to_string(mt.end) + ") ";
  for (const std::string& w : mt.src_phrase.words_) text += w + " ";
  text += "-> " + mt.text + " " + std::to_string(mt.score) + " ";
  for (const auto* node : {edge.Tail(), edge.Head()}) {
    for (bool covered : static_cast<const MT_Node&>(node->GetItem()).coverage) {
      text += covered ? "1" : "0";
    }
    text += " ";
  }
  return text;
}

// The dictionary is written even when the graph has no nodes. Id 7 comes first because items
// follow ascending ids.
TEST(MT_GraphTest, EmptyGraphWritesItsDictionary) {
  MT_Graph graph;
  (*graph.mutable_ff_map())[varok::base::Thumbprint("lm", 2, 0)] = "lm";
  (*graph.mutable_ff_map())[7] = "word_penalty";
  varok_base::GraphPB pb;
  graph.Serialize(&pb);
  EXPECT_EQ(pb.node_size(), 0);
  EXPECT_EQ(pb.edge_size(), 0);
  ASSERT_TRUE(pb.HasExtension(mt_graph));
  const MT_GraphPB& dictionary = pb.GetExtension(mt_graph);
  ASSERT_EQ(dictionary.item_size(), 2);
  EXPECT_EQ(dictionary.item(0).fp(), 7u);  // ascending ids
  EXPECT_EQ(dictionary.item(0).name(), "word_penalty");
  EXPECT_EQ(dictionary.item(1).name(), "lm");
}

// The chart pointer is a non-null address that is never dereferenced; it only shows that the
// pointer is dropped on write. The copy starts with a stale entry, which must be replaced by the
// message's single name. Edges may be listed in a different order after reading, so the
// comparisons are unordered.
TEST(MT_GraphTest, RoundTripKeepsNodesEdgesAndPhrases) {
  const ChartEdge* chart_edge = reinterpret_cast<const ChartEdge*>(&chart_edge);
  MT_Graph graph;
  auto* start = graph.NewNode(Coverage({false, false, false}));
  auto* middle = graph.NewNode(Coverage({true, false, false}));
  auto* end = graph.NewNode(Coverage({true, true, true}));
  graph.NewEdge(start, middle, Phrase({"das"}, {"the"}, 0, 1, chart_edge));
  graph.NewEdge(middle, end, Phrase({"kleine", "haus"}, {"small", "house"}, 1, 3, chart_edge));
  graph.NewEdge(start, end, Phrase({"das", "kleine", "haus"}, {"the", "cottage"}, 0, 3, nullptr));
  (*graph.mutable_ff_map())[42] = "distortion";

  varok_base::GraphPB pb;
  graph.Serialize(&pb);
  for (const varok_base::EdgePB& edge_pb : pb.edge()) {
    const MT_EdgePB& mt = edge_pb.GetExtension(varok_nlp::nlp_edge).GetExtension(mt_edge);
    EXPECT_TRUE(mt.has_src_phrase() && mt.has_trg_phrase() && mt.has_span());
  }

  MT_Graph copy;
  (*copy.mutable_ff_map())[1] = "stale";
  ASSERT_TRUE(copy.Deserialize(pb));
  EXPECT_EQ(copy.nodes().size(), 3u);
  ASSERT_EQ(copy.edges().size(), 3u);
  EXPECT_EQ(copy.ff_map(), (std::map<uint64_t, std::string>{{42, "distortion"}}));
  std::vector<std::string> before;
  for (const auto* edge : graph.edges()) before.push_back(Describe(*edge));
  std::vector<std::string> after;
  for (const auto* edge : copy.edges()) {
    after.push_back(Describe(*edge));
    EXPECT_EQ(static_cast<const MT_Edge&>(edge->GetItem()).source_chart_edge, nullptr);
  }
  EXPECT_THAT(after, UnorderedElementsAre(before[0], before[1], before[2]));
  EXPECT_THAT(after, UnorderedElementsAre(
                         "[0,1) das -> the -1.500000 000 100 ",
                         "[1,3) kleine haus -> small house -4.500000 100 111 ",
                         "[0,3) das kleine haus -> the cottage -4.500000 000 111 "));
}

// A message with no MT extensions reads as empty phrases and a 0–0 span, and it still clears the
// stale name.
TEST(MT_GraphTest, MessageWithoutExtensionsReadsAsEmptyPayloads) {
  varok_base::GraphPB pb;
  pb.add_node()->set_id(0);
  pb.add_node()->set_id(1);
  varok_base::EdgePB* edge = pb.add_edge();
  edge->set_id(0);
  edge->add_tail(1);
  edge->set_head(0);
  MT_Graph graph;
  (*graph.mutable_ff_map())[1] = "stale";
  ASSERT_TRUE(graph.Deserialize(pb));
  EXPECT_TRUE(graph.ff_map().empty());
  ASSERT_EQ(graph.edges().size(), 1u);
  const auto& mt = static_cast<const MT_Edge&>((*graph.edges().begin())->GetItem());
  EXPECT_TRUE(mt.src_phrase.words_.empty());
  EXPECT_EQ(mt.begin, 0);
  EXPECT_EQ(mt.end, 0);
}

// Every case must be refused with no edges left. The first three are rejected by the base
// template's table bounds, the last two by the one-tail check in `MT_Graph::Deserialize`.
TEST(MT_GraphTest, RefusesEdgesThatDoNotFitTheNodeTable) {
  struct Case {
    const char* what;
    std::vector<int> tails;
    int head;
  };
  for (const Case& c : std::vector<Case>{{"tail past the table", {2}, 0},
                                         {"negative head", {0}, -1},
                                         {"head past the table", {0}, 5},
                                         {"no tail", {}, 1},
                                         {"two tails", {0, 1}, 1}}) {
    varok_base::GraphPB pb;
    pb.add_node()->set_id(0);
    pb.add_node()->set_id(1);
    varok_base::EdgePB* edge = pb.add_edge();
    edge->set_id(0);
    for (int tail : c.tails) edge->add_tail(tail);
    edge->set_head(c.head);
    MT_Graph graph;
    graph.NewNode(Coverage({true}));
    EXPECT_FALSE(graph.Deserialize(pb)) << c.what;
    EXPECT_TRUE(graph.edges().empty()) << c.what;
  }
}

// Two items with id 9 make the dictionary check fail; the death message matches the checked
// expression.
TEST(MT_GraphTest, RepeatedFeatureIdStops) {
  varok_base::GraphPB pb;
  MT_GraphPB* dictionary = pb.MutableExtension(mt_graph);
  for (const char* name : {"lm", "lm2"}) {
    MT_GraphPB::Item* item = dictionary->add_item();
    item->set_fp(9);
    item->set_name(name);
  }
  MT_Graph graph;
  EXPECT_DEATH(graph.Deserialize(pb), "ff_map_.emplace\\(item.fp\\(\\), item.name\\(\\)\\).second");
}

}  // namespace
}  // namespace varok_mt
