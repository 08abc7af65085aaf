/*
 * Checks NGram's windows. GetNStates and GetNNodes resize their output to the window size and fill
 * it from the back along the `prev` chain. Filling stops at the chain's end or at a stateless
 * node, and both calls return the number of entries filled. A fixture links two chains by hand,
 * and one table of cases runs every window through both calls, which must agree.
 */
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace lib {
namespace viterbi {
namespace {

struct ChainState {
  std::string name;
};

// A path root <- a <- b <- c, and a path a <- gap <- d <- e whose `gap` node has no state.
class NGramWindowTest : public ::testing::Test {
 protected:
  // Each node is {state, prev}. `root_` and `gap_node_` have no state, so a chain from `c_node_`
  // stops before the root and one from `e_node_` stops after `d`.
  NGramWindowTest() {
    a_node_ = {&a_, &root_};
    b_node_ = {&b_, &a_node_};
    c_node_ = {&c_, &b_node_};
    gap_node_ = {nullptr, &a_node_};
    d_node_ = {&d_, &gap_node_};
    e_node_ = {&e_, &d_node_};
  }

  // The names along a window, "-" for a null entry.
  static std::string Names(const std::vector<const ChainState*>& states) {
    std::string names;
    for (const ChainState* state : states) names += state == nullptr ? "-" : state->name;
    return names;
  }
  // Every non-null entry has a state, because filling stops before any stateless node, so the
  // dereference cannot meet the root or `gap_node_`.
  static std::string Names(const std::vector<const Node<ChainState>*>& nodes) {
    std::string names;
    for (const Node<ChainState>* node : nodes) names += node == nullptr ? "-" : node->state->name;
    return names;
  }

  ChainState a_{"a"}, b_{"b"}, c_{"c"}, d_{"d"}, e_{"e"};
  Node<ChainState> root_, a_node_, b_node_, c_node_, gap_node_, d_node_, e_node_;
};

TEST_F(NGramWindowTest, FillsFromTheBackAlongThePredecessorChain) {
  struct Case {
    const char* label;
    const Node<ChainState>* newest;
    int n;
    std::string window;
    int filled;
  };
  // As a trace for the first case, c, b and a fill slots 4, 3 and 2 of five. The root then stops
  // the walk, slots 0 and 1 stay null, and the result is "--abc" with 3 filled.
  const Case cases[] = {
      {"chain shorter than n", &c_node_, 5, "--abc", 3},
      {"chain as long as n", &c_node_, 3, "abc", 3},
      {"chain longer than n", &c_node_, 2, "bc", 2},
      {"window of one", &c_node_, 1, "c", 1},
      {"stateless node in the middle", &e_node_, 5, "---de", 2},
      {"stateless node just outside the window", &e_node_, 2, "de", 2},
      {"newest node is the root", &root_, 3, "---", 0},
      {"no node", nullptr, 2, "--", 0},
      {"empty window", &c_node_, 0, "", 0},
      {"negative window", &c_node_, -1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const NGram<ChainState> ngram{c.n, c.newest, 0};
    // Whatever the vectors held before is replaced.
    std::vector<const ChainState*> states(7, &a_);
    EXPECT_EQ(ngram.GetNStates(&states), c.filled);
    EXPECT_EQ(Names(states), c.window);

    std::vector<const Node<ChainState>*> nodes(7, &a_node_);
    EXPECT_EQ(ngram.GetNNodes(c.n, &nodes), c.filled);
    EXPECT_EQ(Names(nodes), c.window);
  }
}

TEST_F(NGramWindowTest, NodeWindowIgnoresTheOrderAndHoldsTheChainNodes) {
  // The order of 1 is ignored, since GetNNodes takes its window size from its own argument, 4.
  const NGram<ChainState> ngram{1, &c_node_, 0};
  std::vector<const Node<ChainState>*> nodes;
  EXPECT_EQ(ngram.GetNNodes(4, &nodes), 3);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0], nullptr);
  EXPECT_EQ(nodes[1], &a_node_);
  EXPECT_EQ(nodes[2], &b_node_);
  EXPECT_EQ(nodes[3], &c_node_);
}

}  // namespace
}  // namespace viterbi
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input
