/*
 * Tests the Viterbi decoder against a fake delegate that scores each node by its newest state's
 * score and records every call it gets. Each test initializes a decoder with options, adds states
 * over vertex ranges with AddState and closes a vertex with FinishAddState. It then reads the
 * closed vertex through GetBestPaths, formatted by Describe, and checks which paths survive, their
 * order and scores, and how often the delegate was asked to score. InspectableDecoder counts the
 * nodes a vertex keeps, and the NodeTable test checks the table's debug text directly.
 */
#include "i18n/input/engine/lib/viterbi/viterbi_decoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace lib {
namespace viterbi {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The decoder never looks inside a state; the fake delegate scores a state by its `score`.
struct TestState {
  std::string name;
  float score = 0.0f;
  bool is_final = false;
};

class FakeDelegate : public ViterbiDecoderDelegate<TestState> {
 public:
  // Counts the call and records the history the decoder passed in. When given a slot, it writes
  // history_of for the node. It returns the newest state's own score, so the expected scores in
  // these tests are sums of state scores plus any state penalty.
  float GetHmmScore(const NGram<TestState>& ngram, uint64_t* history, uint64_t* context) override {
    ++hmm_calls;
    seen_histories.push_back(ngram.history);
    if (history != nullptr) *history = history_of(*ngram.node);
    static_cast<void>(context);
    return ngram.node->state->score;
  }
  // Records each vertex asked about, so tests can check that every new vertex is asked once and in
  // order.
  int GetBeamWidth(int vertex) override {
    beam_width_calls.push_back(vertex);
    return beam_width;
  }
  // Refuses an extension whose (previous, newest) state pair is listed in `forbidden`; it
  // dereferences node->prev, so the checked node must have a predecessor.
  bool PrecheckNGram(const NGram<TestState>& ngram) override {
    const TestState* previous = ngram.node->prev->state;
    return forbidden.count({previous, ngram.node->state}) == 0;
  }
  uint64_t SentenceStartHistory() override { return kStartHistory; }
  bool IsHistorySupported() override { return use_history; }
  int GetNgramOrder() override { return order; }
  bool IsFinalState(const TestState* state) override { return state->is_final; }
  void ResetFrom(int vertex) override { reset_calls.push_back(vertex); }

  // Returned as the sentence-start history; HistoriesDecideRecombination expects the root's
  // extensions to be scored with it.
  static constexpr uint64_t kStartHistory = 7;
  int order = 2;
  int beam_width = 10;
  bool use_history = false;
  // The history the delegate reaches after a node's newest state.
  std::function<uint64_t(const Node<TestState>&)> history_of = [](const Node<TestState>&) {
    return uint64_t{0};
  };
  std::set<std::pair<const TestState*, const TestState*>> forbidden;  // (previous, newest)

  // Call counters and logs that the tests inspect after decoding; nothing in the delegate reads
  // them.
  int hmm_calls = 0;
  std::vector<uint64_t> seen_histories;
  std::vector<int> beam_width_calls;
  std::vector<int> reset_calls;
};

// Exposes the search so that tests can count the nodes a vertex keeps.
class InspectableDecoder : public ViterbiDecoder<TestState> {
 public:
  // Reads the kept (top-n) nodes of the vertex's node table through the decoder's implementation.
  size_t KeptNodes(int vertex) const { return impl()->node_table(vertex).topn_nodes().size(); }
};

ViterbiDecoderOptions Options(uint32_t nbest) {
  ViterbiDecoderOptions options;
  options.nbest = nbest;
  return options;
}

// Each path as "name name ...:score".
std::vector<std::string> Describe(const std::vector<Path<TestState>>& paths) {
  std::vector<std::string> out;
  for (const Path<TestState>& path : paths) {
    std::string text;
    for (const TestState* state : path.states) text += (text.empty() ? "" : " ") + state->name;
    // The score is multiplied by ten and rounded, so -1.1 prints as -11 and a path "x" of score
    // -1.1 from origin 0 reads "x:-11/0".
    out.push_back(text + ":" + std::to_string(std::lround(path.score * 10)) + "/" +
                  std::to_string(path.origin));
  }
  return out;
}

std::vector<std::string> BestPaths(const ViterbiDecoder<TestState>& decoder, int vertex) {
  std::vector<Path<TestState>> paths;
  decoder.GetBestPaths(vertex, &paths);
  return Describe(paths);
}

// With nbest 0 the output must be emptied, no vertex may report a path, and the delegate must
// never be asked to score.
TEST(ViterbiDecoderTest, ZeroNBestDisablesTheDecoder) {
  FakeDelegate delegate;
  const TestState x{"x", -1.0f};
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize(Options(0), &delegate);
  decoder.AddState(0, 1, &x);
  decoder.FinishAddState(1);
  // Pre-filled with two entries so the test shows that GetBestPaths clears its output rather than
  // appending.
  std::vector<Path<TestState>> paths(2);
  decoder.GetBestPaths(1, &paths);
  EXPECT_THAT(paths, IsEmpty());
  for (int vertex = 0; vertex < 3; ++vertex) EXPECT_FALSE(decoder.HasBestPathEndAt(vertex));
  EXPECT_EQ(delegate.hmm_calls, 0);
}

// A range whose start equals its end is logged as an error and ignored: no vertex is created, so
// no beam width is asked for.
TEST(ViterbiDecoderTest, EmptyRangeIsRefused) {
  FakeDelegate delegate;
  const TestState x{"x", -1.0f};
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize(Options(2), &delegate);
  testing_util::ScopedLogCollector log;
  decoder.AddState(3, 3, &x);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Invalid vertex range: 3, 3"));
  EXPECT_THAT(delegate.beam_width_calls, IsEmpty());
  EXPECT_FALSE(decoder.HasBestPathEndAt(3));
  EXPECT_EQ(delegate.hmm_calls, 0);
}

TEST(ViterbiDecoderTest, NewVerticesAskForTheirBeamWidthInOrder) {
  FakeDelegate delegate;
  const TestState x{"x", -1.0f};
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize(Options(2), &delegate);
  decoder.AddState(0, 5, &x);
  // Vertex 0 is never asked; a second call over already created vertices 1 to 3 asks for nothing
  // more.
  EXPECT_THAT(delegate.beam_width_calls, ElementsAre(1, 2, 3, 4, 5));
  decoder.AddState(0, 3, &x);
  EXPECT_THAT(delegate.beam_width_calls, ElementsAre(1, 2, 3, 4, 5));
}

// Vertex 2 ends up with two nodes in state `a`, one from the root and one through `p`; each
// AddState call starts its own recombination group, so both survive even with nbest 1.
TEST(ViterbiDecoderTest, NodesSharingTheirScoringContextAreScoredOnce) {
  for (uint32_t nbest : {1u, 2u}) {
    FakeDelegate delegate;
    const TestState p{"p", -1.0f}, a{"a", -1.0f}, b{"b", -1.0f};
    InspectableDecoder decoder;
    decoder.Initialize(Options(nbest), &delegate);
    decoder.AddState(0, 1, &p);
    decoder.FinishAddState(1);
    decoder.AddState(0, 2, &a);
    decoder.AddState(1, 2, &a);
    decoder.FinishAddState(2);
    ASSERT_EQ(decoder.KeptNodes(2), 2u);
    // Reset so that only the scoring done while extending vertex 2 by `b` is counted: two calls
    // with nbest 1, one with nbest 2.
    delegate.hmm_calls = 0;
    decoder.AddState(2, 3, &b);
    EXPECT_EQ(delegate.hmm_calls, nbest == 1 ? 2 : 1) << "nbest " << nbest;
    decoder.FinishAddState(3);
    const std::vector<std::string> want =
        nbest == 1 ? std::vector<std::string>{"a b:-20/0"}
                   : std::vector<std::string>{"a b:-20/0", "p a b:-30/0"};
    EXPECT_EQ(BestPaths(decoder, 3), want);
  }
}

TEST(ViterbiDecoderTest, PathsAreBestFirstAndAtMostNBest) {
  FakeDelegate delegate;
  const TestState x{"x", -1.0f}, y{"y", -2.0f}, z{"z", -3.0f}, a{"a", -0.5f};
  ViterbiDecoderOptions options = Options(2);
  options.state_penalty = -0.1f;
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize(options, &delegate);
  // Added worst-first (z = -3.1, x = -1.1, y = -2.1 with the -0.1 penalty), so the result shows
  // sorting by score and that nbest 2 drops z.
  for (const TestState* state : {&z, &x, &y}) decoder.AddState(0, 1, state);
  decoder.FinishAddState(1);
  EXPECT_THAT(BestPaths(decoder, 1), ElementsAre("x:-11/0", "y:-21/0"));
  // Order 2: every extension by `a` is one recombination group, of which nbest survive.
  decoder.AddState(1, 2, &a);
  decoder.FinishAddState(2);
  // `a` adds -0.5 - 0.1 = -0.6: x a = -1.1 - 0.6 = -1.7 and y a = -2.1 - 0.6 = -2.7.
  EXPECT_THAT(BestPaths(decoder, 2), ElementsAre("x a:-17/0", "y a:-27/0"));
  // The root vertex reports no path, and vertex 3 was never created.
  EXPECT_THAT(BestPaths(decoder, 0), IsEmpty());
  EXPECT_THAT(BestPaths(decoder, 3), IsEmpty());
}

TEST(ViterbiDecoderTest, FinalStatesEndTheirPaths) {
  FakeDelegate delegate;
  const TestState f{"f", -0.5f, /*is_final=*/true}, a{"a", -1.0f}, b{"b", -1.0f}, c{"c", -3.0f};
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize(Options(3), &delegate);
  decoder.AddState(0, 1, &f);
  decoder.AddState(0, 1, &a);
  EXPECT_FALSE(decoder.HasBestPathEndAt(1));  // both nodes still wait in their groups
  decoder.AddState(0, 1, &c);
  // `a` has reached the vertex's table, but the table is not closed: nothing to read yet.
  EXPECT_TRUE(decoder.HasBestPathEndAt(1));
  EXPECT_THAT(BestPaths(decoder, 1), IsEmpty());
  decoder.FinishAddState(1);
  EXPECT_THAT(BestPaths(decoder, 1), ElementsAre("f:-5/0", "a:-10/0", "c:-30/0"));
  // `b` extends only `a` (-1 - 1 = -2) and `c` (-3 - 1 = -4); the final state `f` ends its path
  // and is not extended.
  decoder.AddState(1, 2, &b);
  decoder.FinishAddState(2);
  EXPECT_THAT(BestPaths(decoder, 2), ElementsAre("a b:-20/0", "c b:-40/0"));
}

TEST(ViterbiDecoderTest, ClosedVerticesAcceptNoMoreStates) {
  FakeDelegate delegate;
  const TestState a{"a", -1.0f}, b{"b", -0.5f};
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize(Options(2), &delegate);
  decoder.AddState(0, 1, &a);
  decoder.FinishAddState(1);
  // Vertex 1 is already closed, so `b` is dropped even though its score of -0.5 would rank it
  // first, and the second FinishAddState changes nothing.
  decoder.AddState(0, 1, &b);
  decoder.FinishAddState(1);
  EXPECT_THAT(BestPaths(decoder, 1), ElementsAre("a:-10/0"));
}

TEST(ViterbiDecoderTest, DynamicPruningKeepsNodesWithinTheBeam) {
  struct Case {
    uint32_t nbest;
    bool keep_nbest_on_prune;
    std::vector<std::string> want;
  };
  // The best score is 0 and the beam is 5, so the cut is at -5: s0, s1 and s2 (-4.9) pass, s3 (-6)
  // and s4 (-9) do not. With keep_nbest_on_prune the first nbest nodes stay even beyond the beam
  // (s3 with nbest 4), and nbest 2 still caps the result at two.
  for (const Case& c : std::vector<Case>{
           {10, false, {"s0:0/0", "s1:-20/0", "s2:-49/0"}},
           {4, true, {"s0:0/0", "s1:-20/0", "s2:-49/0", "s3:-60/0"}},
           {2, true, {"s0:0/0", "s1:-20/0"}},
       }) {
    FakeDelegate delegate;
    const std::vector<TestState> states = {
        {"s0", 0.0f}, {"s1", -2.0f}, {"s2", -4.9f}, {"s3", -6.0f}, {"s4", -9.0f}};
    ViterbiDecoderOptions options = Options(c.nbest);
    options.prune_beam = 5.0f;
    options.keep_nbest_on_prune = c.keep_nbest_on_prune;
    ViterbiDecoder<TestState> decoder;
    decoder.Initialize(options, &delegate);
    for (const TestState& state : states) decoder.AddState(0, 1, &state);
    decoder.FinishAddState(1);
    std::vector<Path<TestState>> paths;
    decoder.GetBestPaths(1, &paths);
    EXPECT_EQ(Describe(paths), c.want) << "nbest " << c.nbest;
  }
}

// Final-state paths are held to the beam below the regular paths' best; with no regular path
// they are pruned against their own best only.
TEST(ViterbiDecoderTest, FinalStatesArePrunedAgainstTheRegularBest) {
  struct Case {
    bool with_regular_node;
    std::vector<std::string> want;
  };
  // Alone, the finals are cut at -10 - 5 = -15, keeping f0 and f1. With `r` at 0 the cut is -5,
  // which drops every final.
  for (const Case& c : std::vector<Case>{
           {false, {"f0:-100/0", "f1:-120/0"}},
           {true, {"r:0/0"}},
       }) {
    FakeDelegate delegate;
    const TestState r{"r", 0.0f};
    const std::vector<TestState> finals = {
        {"f0", -10.0f, true}, {"f1", -12.0f, true}, {"f2", -20.0f, true}};
    ViterbiDecoderOptions options = Options(5);
    options.prune_beam = 5.0f;
    ViterbiDecoder<TestState> decoder;
    decoder.Initialize(options, &delegate);
    if (c.with_regular_node) decoder.AddState(0, 1, &r);
    for (const TestState& state : finals) decoder.AddState(0, 1, &state);
    decoder.FinishAddState(1);
    EXPECT_EQ(BestPaths(decoder, 1), c.want) << "with regular node " << c.with_regular_node;
  }
}

TEST(ViterbiDecoderTest, ResetFromZeroKeepsTheRootAndRedecodesFresh) {
  const TestState x{"x", -1.0f}, y{"y", -2.0f}, a{"a", -1.0f}, b{"b", -2.5f};
  // Feeds both decoders the same input. Vertex 1 gets x = -1 and y = -2; vertex 2 gets x a = -2, y
  // a = -3 and b from the root at -2.5.
  auto feed = [&](ViterbiDecoder<TestState>* decoder) {
    decoder->AddState(0, 1, &x);
    decoder->AddState(0, 1, &y);
    decoder->FinishAddState(1);
    decoder->AddState(1, 2, &a);
    decoder->AddState(0, 2, &b);
    decoder->FinishAddState(2);
  };
  FakeDelegate fresh_delegate;
  ViterbiDecoder<TestState> fresh;
  fresh.Initialize(Options(3), &fresh_delegate);
  feed(&fresh);

  FakeDelegate delegate;
  ViterbiDecoder<TestState> decoder;
  decoder.Initialize(Options(3), &delegate);
  feed(&decoder);
  // Resetting from 0 is passed on to the delegate and leaves only the root, so the refed decoder
  // must match a fresh one.
  decoder.ResetFrom(0);
  EXPECT_THAT(delegate.reset_calls, ElementsAre(0));
  EXPECT_FALSE(decoder.HasBestPathEndAt(1));
  EXPECT_THAT(BestPaths(decoder, 2), IsEmpty());
  feed(&decoder);
  EXPECT_EQ(BestPaths(decoder, 2), BestPaths(fresh, 2));
  EXPECT_EQ(BestPaths(decoder, 1), BestPaths(fresh, 1));
  EXPECT_THAT(BestPaths(decoder, 2), ElementsAre("x a:-20/0", "b:-25/0", "y a:-30/0"));

  // Resetting from 2 keeps vertex 1's paths and drops vertex 2.
  decoder.ResetFrom(2);
  EXPECT_THAT(BestPaths(decoder, 1), ElementsAre("x:-10/0", "y:-20/0"));
  EXPECT_FALSE(decoder.HasBestPathEndAt(2));
}

// With histories on, paths recombine when the delegate gives them the same history, whatever
// their states; the root carries the sentence-start history.
TEST(ViterbiDecoderTest, HistoriesDecideRecombination) {
  for (bool same_history : {true, false}) {
    FakeDelegate delegate;
    delegate.use_history = true;
    const TestState x{"x", -1.0f}, y{"y", -2.0f}, a{"a", -1.0f};
    // With same_history, every node in state `a` reports history 100. Otherwise the history
    // differs for predecessors x and y, so the two extensions by `a` do not recombine.
    delegate.history_of = [&](const Node<TestState>& node) -> uint64_t {
      if (node.state == &a && same_history) return 100;
      return reinterpret_cast<uintptr_t>(node.prev->state) + node.state->name[0];
    };
    InspectableDecoder decoder;
    decoder.Initialize(Options(1), &delegate);
    decoder.AddState(0, 1, &x);
    decoder.AddState(0, 1, &y);
    decoder.FinishAddState(1);
    // Both extensions of the root were scored with the sentence-start history.
    EXPECT_THAT(delegate.seen_histories,
                ElementsAre(FakeDelegate::kStartHistory, FakeDelegate::kStartHistory));
    decoder.AddState(1, 2, &a);
    decoder.FinishAddState(2);
    // One recombined node survives with nbest 1 when histories match; in both cases the best is x
    // a = -1 - 1 = -2.
    EXPECT_EQ(decoder.KeptNodes(2), same_history ? 1u : 2u) << "same history " << same_history;
    EXPECT_THAT(BestPaths(decoder, 2), ElementsAre("x a:-20/0"));
  }
}

// A refused first extension still starts a new recombination group: the accepted extension
// that follows must not compete with the nodes the previous state left in the group.
TEST(ViterbiDecoderTest, RefusedExtensionStillStartsANewGroup) {
  FakeDelegate delegate;
  const TestState x{"x", -1.0f}, y{"y", -1.0f}, a{"a", 0.0f}, b{"b", -2.0f};
  // The extension by `b` of whichever vertex-1 node sorts first is refused.
  delegate.forbidden = {{std::less<const TestState*>()(&x, &y) ? &x : &y, &b}};
  InspectableDecoder decoder;
  decoder.Initialize(Options(1), &delegate);
  decoder.AddState(0, 1, &x);
  decoder.AddState(0, 1, &y);
  decoder.FinishAddState(1);
  decoder.AddState(0, 2, &a);
  decoder.AddState(1, 2, &b);
  decoder.FinishAddState(2);
  // `a` (0) and the accepted `b` extension (-3) both remain. In a shared group with nbest 1, `b`
  // would have lost to `a`.
  EXPECT_EQ(decoder.KeptNodes(2), 2u);
}

TEST(NodeTableTest, DebugString) {
  NodeTable<TestState> table;
  table.Initialize(2, 3);
  EXPECT_EQ(table.DebugString(),
            "Is sorted by joint states: 0\nTopn nodes size: 0\nNBest group size: 0");
  Node<TestState> node;
  node.score = -1.5f;
  table.PushToGroup(node);
  // After sorting, the expected text shows the group's node moved into the top-n list and the
  // group emptied.
  table.SortByJointStateIfNotEmpty(NodeJointStateCompare<false>{1});
  // The node line follows printf's "%p:\t%p, %f, %p>".
  char line[128];
  // Built with snprintf so that the pointer and float formatting match the platform's own printf
  // output.
  std::snprintf(line, sizeof(line), "%p:\t%p, %f, %p>",
                static_cast<const void*>(&table.topn_nodes()[0]), nullptr, -1.5, nullptr);
  EXPECT_EQ(table.DebugString(),
            std::string("Is sorted by joint states: 1\nTopn nodes size: 1\n  ") + line +
                "\nNBest group size: 0");
}

}  // namespace
}  // namespace viterbi
}  // namespace lib
}  // namespace engine
}  // namespace i18n_input
