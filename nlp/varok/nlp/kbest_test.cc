/*
 * Builds small hypergraphs by hand and checks the searcher's ordering, tie breaking, lazy rank
 * raising, yield deduplication, signature collisions and caching. Two cases also run through the
 * graph's Unfold and NBest.
 */
#include "nlp/varok/nlp/kbest.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace varok_nlp {
namespace {

using ::testing::ElementsAre;
using Node = NLP_Hypergraph::Node;
using Edge = NLP_Hypergraph::Edge;

// X is a nonterminal slot filled by a tail's yield, and T is a literal word.
Rule::Token X() { return Rule::Token(Rule::kNonterminalSymbol, RulePB::NONTERMINAL); }
Rule::Token T(const std::string& word) { return Rule::Token(word, RulePB::TERMINAL); }

Edge* AddHyperedge(NLP_Hypergraph* graph, const std::vector<Node*>& tail, Node* head,
                   const Rule::Yield& rule, double score) {
  NLP_Hyperedge payload;
  payload.rule = Rule(rule);
  payload.score = score;
  // score and total_score are set alike, so a derivation starts from the same value whichever one
  // it reads.
  payload.total_score = score;
  return graph->NewEdge(tail, head, payload);
}

// The scores of the node's derivations, best first, until the searcher runs out (at most 20).
std::vector<double> AllScores(KBestSearcher* searcher, const Node* node) {
  std::vector<double> scores;
  for (int k = 1; k <= 20; ++k) {
    const Derivation* d = searcher->LazyKthBest(node, k, 20);
    if (d == nullptr) break;
    scores.push_back(d->score);
  }
  return scores;
}

TEST(KBestSearcherTest, LeafTailsGiveOneDerivation) {
  NLP_Hypergraph graph;
  Node* left = graph.NewNode(NLP_Node());
  Node* right = graph.NewNode(NLP_Node());
  Node* root = graph.NewNode(NLP_Node());
  // left and right have no in-edges, so each gives only a leaf derivation with an empty yield, and
  // the rule's yield is just "r".
  const Edge* edge = AddHyperedge(&graph, {left, right}, root, {X(), T("r"), X()}, 2.0);
  KBestSearcher searcher(graph, {}, false);
  const Derivation* best = searcher.LazyKthBest(root, 1, 2);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->edge, edge);
  EXPECT_THAT(best->ranks, ElementsAre(1, 1));
  EXPECT_EQ(best->yield.AsString(" "), "r");
  EXPECT_EQ(best->score, 2.0);
  ASSERT_EQ(best->trace.size(), 1u);  // leaf derivations are not traced
  EXPECT_EQ(best->trace[0], best);
  // Raising either tail's rank finds no second leaf derivation, so the root has no second
  // derivation.
  EXPECT_EQ(searcher.LazyKthBest(root, 2, 2), nullptr);
}

TEST(KBestSearcherTest, EqualScoresPreferTheOneBestEdge) {
  NLP_Hypergraph graph;
  Node* root = graph.NewNode(NLP_Node());
  AddHyperedge(&graph, {}, root, {T("first")}, 1.0);
  const Edge* second = AddHyperedge(&graph, {}, root, {T("second")}, 1.0);
  // The 1-best list names the second edge, so it wins the tie even though the first edge was added
  // first.
  std::vector<NLP_Hypergraph::Antecedent> best = {{second, {}, 1.0}};
  KBestSearcher searcher(graph, best, false);
  const Derivation* top = searcher.LazyKthBest(root, 1, 2);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->edge, second);
  EXPECT_TRUE(top->in_best);
}

TEST(KBestSearcherTest, RanksOfATailRiseLazily) {
  NLP_Hypergraph graph;
  Node* leaf = graph.NewNode(NLP_Node());
  Node* x = graph.NewNode(NLP_Node());
  Node* root = graph.NewNode(NLP_Node());
  AddHyperedge(&graph, {leaf}, x, {X(), T("a")}, 5.0);
  AddHyperedge(&graph, {leaf}, x, {X(), T("b")}, 3.0);
  AddHyperedge(&graph, {x}, root, {X()}, 1.0);
  KBestSearcher searcher(graph, {}, false);
  // x's best is 5, so the root scores 5+1=6. Raising x's rank to 2 gives 3+1=4, and x has no third
  // derivation.
  EXPECT_THAT(AllScores(&searcher, root), ElementsAre(6.0, 4.0));
  // The second derivation uses x's rank 2, which is the edge with the word b.
  EXPECT_EQ(searcher.LazyKthBest(root, 2, 3)->yield.AsString(" "), "b");
  EXPECT_THAT(searcher.LazyKthBest(root, 2, 3)->ranks, ElementsAre(2));

  std::vector<std::vector<NLP_Hypergraph::Antecedent>> unfolded;
  graph.Unfold(3, false, &unfolded);
  ASSERT_EQ(unfolded.size(), 2u);
  // The first entry lists x's step before the root's, each with its own score.
  ASSERT_EQ(unfolded[0].size(), 2u);  // x's step, then the root's
  EXPECT_EQ(unfolded[0][0].yield.AsString(" "), "a");
  EXPECT_EQ(unfolded[0][0].score, 5.0);
  EXPECT_EQ(unfolded[0][1].score, 6.0);
}

TEST(KBestSearcherTest, UniqueSkipsRepeatedYields) {
  NLP_Hypergraph graph;
  Node* root = graph.NewNode(NLP_Node());
  AddHyperedge(&graph, {}, root, {T("same")}, -1.0);
  AddHyperedge(&graph, {}, root, {T("same")}, -2.0);
  AddHyperedge(&graph, {}, root, {T("other")}, -3.0);
  KBestSearcher unique(graph, {}, true);
  // With unique, the second "same" is skipped, leaving the scores -1 and -3.
  EXPECT_THAT(AllScores(&unique, root), ElementsAre(-1.0, -3.0));
  KBestSearcher all(graph, {}, false);
  EXPECT_THAT(AllScores(&all, root), ElementsAre(-1.0, -2.0, -3.0));
  std::vector<NBestHyp> nbest;
  // NBest with its unique flag also returns two texts, the second being "other".
  graph.NBest(5, true, &nbest);
  ASSERT_EQ(nbest.size(), 2u);
  EXPECT_EQ(nbest[1].text, "other");
}

TEST(KBestSearcherTest, OnlyTheFirstTwoRanksSign) {
  // Three tails with two derivations each (0 and -1): candidates differing only in the third
  // rank share a signature, so the third tail's second derivation is never used.
  NLP_Hypergraph graph;
  Node* leaf = graph.NewNode(NLP_Node());
  std::vector<Node*> tails;
  for (int i = 0; i < 3; ++i) {
    Node* tail = graph.NewNode(NLP_Node());
    AddHyperedge(&graph, {leaf}, tail, {X(), T("good")}, 0.0);
    AddHyperedge(&graph, {leaf}, tail, {X(), T("bad")}, -1.0);
    tails.push_back(tail);
  }
  Node* root = graph.NewNode(NLP_Node());
  AddHyperedge(&graph, tails, root, {X(), X(), X()}, 0.0);
  KBestSearcher searcher(graph, {}, false);
  // After (1,1,1) at 0, the successors (2,1,1) and (1,2,1) give -1 each, while (1,1,2) shares the
  // first one's signature. From those, (2,2,1) gives -2, and the rest either repeat a signature or
  // ask for a third rank that does not exist.
  EXPECT_THAT(AllScores(&searcher, root), ElementsAre(0.0, -1.0, -1.0, -2.0));
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(searcher.LazyKthBest(root, k, 4)->ranks[2], 1);
}

TEST(KBestSearcherTest, EarlierRanksAreStored) {
  NLP_Hypergraph graph;
  Node* root = graph.NewNode(NLP_Node());
  for (int i = 1; i <= 6; ++i) {
    // Six edges without tails score -1 to -6, so every derivation comes from GetCandidates.
    AddHyperedge(&graph, {}, root, {T("w" + std::to_string(i))}, -i);
  }
  KBestSearcher searcher(graph, {}, false);
  // Asking for the fifth first fills kbest with ranks 1 to 5.
  const Derivation* fifth = searcher.LazyKthBest(root, 5, 5);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(fifth->score, -5.0);
  const Derivation* second = searcher.LazyKthBest(root, 2, 5);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->score, -2.0);
  // A later call returns the stored pointer itself.
  EXPECT_EQ(searcher.LazyKthBest(root, 2, 5), second);
  // A k of 0 returns null.
  EXPECT_EQ(searcher.LazyKthBest(root, 0, 5), nullptr);
}

}  // namespace
}  // namespace varok_nlp
