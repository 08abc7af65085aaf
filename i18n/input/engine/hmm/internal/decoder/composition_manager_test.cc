/*
 * Tests CompositionManager and CompositionFirstTokenScoreProvider against small lattices built
 * with CompositionFixture. Describe flattens a composition into strings so each test can compare
 * whole segment sequences. CountingDelegate counts notifications to check which updates tell the
 * delegate. A long-input test runs the lattice search on a small thread stack.
 */
#include "i18n/input/engine/hmm/internal/decoder/composition_manager.h"

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/composition_first_token_score_provider.h"
#include "testing/composition_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using composition_testing::CompositionFixture;
using composition_testing::FixedBestPaths;
using lib::lattice::Range;
using ::testing::ElementsAre;

// Counts OnCompositionUpdated calls; tests compare deltas of `updates` around each call.
class CountingDelegate : public CompositionManagerDelegate {
 public:
  void OnCompositionUpdated(const CompositionManager&) override { ++updates; }
  int updates = 0;
};

// "word@start-end" for a converted segment, "[start-end]" for an unconverted one.
std::vector<std::string> Describe(const CompositionManager& composition) {
  std::vector<std::string> out;
  for (const Segment& segment : composition.segments()) {
    const std::string range =
        std::to_string(segment.range().start) + "-" + std::to_string(segment.range().end);
    out.push_back(segment.convertible() ? segment.converted_string() + "@" + range
                                        : "[" + range + "]");
  }
  return out;
}

// Input "abcde" (vertices 0-5); states up to vertex 3: a, ab, bc (kept before c at vertex 3), c.
class CompositionManagerTest : public ::testing::Test {
 protected:
  CompositionManagerTest() {
    const std::string text = "abcde";
    for (int i = 0; i < 5; ++i) f_.AddInput(i, i + 1, text.substr(i, 1));
    a_ = f_.AddState(0, 1, "a");
    ab_ = f_.AddState(0, 2, "ab");
    bc_ = f_.AddState(1, 3, "bc");
    c_ = f_.AddState(2, 3, "c");
  }

  // Returns by value even though the copy constructor is deleted (which also suppresses the
  // implicit move); this relies on guaranteed copy elision of the returned prvalue.
  CompositionManager Manager(const ViterbiDecoder* viterbi = nullptr) {
    return CompositionManager(f_.input_lattice, f_.state_lattice, viterbi, f_.state_selections,
                              f_.segment_builder, &delegate_);
  }

  CompositionFixture f_;
  CountingDelegate delegate_;
  const DecodingState* a_;
  const DecodingState* ab_;
  const DecodingState* bc_;
  const DecodingState* c_;
};

// No decoder and no selection: FindPath(0, 3) tries bc first, then a from vertex 1, giving a, bc,
// and the tail covers 3-5.
TEST_F(CompositionManagerTest, WithoutViterbiOrSelectionTakesTheGreedyLatticePath) {
  CompositionManager composition = Manager();
  composition.UpdateComposition();
  EXPECT_THAT(Describe(composition), ElementsAre("a@0-1", "bc@1-3", "[3-5]"));
  EXPECT_EQ(delegate_.updates, 2) << "told on the reset and on the new composition";
  EXPECT_EQ(composition.GetRange().end, 5);
}

TEST_F(CompositionManagerTest, ViterbiBestPathComesFirst) {
  FixedBestPaths viterbi;
  // Only the front path at vertex 3 is used, so the lattice order (bc before c) plays no part.
  viterbi.Set(3, {{ab_, c_}, {a_, bc_}});
  CompositionManager composition = Manager(&viterbi);
  composition.UpdateComposition();
  EXPECT_THAT(Describe(composition), ElementsAre("ab@0-2", "c@2-3", "[3-5]"));
}

TEST_F(CompositionManagerTest, EmptyViterbiResultFallsBackToTheLattice) {
  FixedBestPaths viterbi;
  CompositionManager composition = Manager(&viterbi);
  composition.UpdateComposition();
  // The decoder returns no paths, so segments_ stays empty and the lattice search runs as in the
  // first test.
  EXPECT_THAT(Describe(composition), ElementsAre("a@0-1", "bc@1-3", "[3-5]"));
}

TEST_F(CompositionManagerTest, SelectionIsKeptInTheLatticePath) {
  int first_changed = 0;
  // Selecting ab makes the search append ab for [0,2] and then find c from vertex 2.
  ASSERT_TRUE(f_.state_selections.Select(*ab_, &first_changed));
  CompositionManager composition = Manager();
  composition.UpdateComposition();
  EXPECT_THAT(Describe(composition), ElementsAre("ab@0-2", "c@2-3", "[3-5]"));
  // The selected segment is expected to be converted and the lattice-found one not.
  EXPECT_TRUE(composition.segments()[0].converted());
  EXPECT_FALSE(composition.segments()[1].converted());
}

TEST_F(CompositionManagerTest, EmptyStateLatticeLeavesOnlyTheUnconvertedInput) {
  CompositionFixture f;
  for (int i = 0; i < 3; ++i) f.AddInput(i, i + 1, "x");
  // With no states, HasReachableLastVertex fails and only the tail [0-3] is built; a null delegate
  // is allowed.
  CompositionManager composition(f.input_lattice, f.state_lattice, nullptr, f.state_selections,
                                 f.segment_builder, nullptr);
  composition.UpdateComposition();
  EXPECT_THAT(Describe(composition), ElementsAre("[0-3]"));
  composition.Reset();
  EXPECT_TRUE(composition.segments().empty());
  EXPECT_EQ(composition.GetRange().end, 0);
}

TEST_F(CompositionManagerTest, ReflectedCandidateChangesNothingAndTellsNobody) {
  CompositionManager composition = Manager();
  composition.UpdateComposition();
  const int updates = delegate_.updates;
  Candidate state_candidate(bc_);
  // bc is the segment starting at 1 and is the same state, so this returns early. The path {a, bc}
  // likewise matches segments a and bc.
  composition.UpdateCompositionWithCandidate(&state_candidate);
  ScoredStatePathVector paths;
  paths.AddStatePath({a_, bc_}, -1.0f);
  Candidate path_candidate(&paths);
  composition.UpdateCompositionWithCandidate(&path_candidate);
  EXPECT_EQ(delegate_.updates, updates);
  EXPECT_THAT(Describe(composition), ElementsAre("a@0-1", "bc@1-3", "[3-5]"));
}

TEST_F(CompositionManagerTest, CandidateIsPlacedIntoTheLatticePath) {
  CompositionManager composition = Manager();
  composition.UpdateComposition();
  const int updates = delegate_.updates;
  Candidate candidate(c_);
  // No segment starts at 2 (they start at 0, 1, 3), so the composition is rebuilt. FindPath(0, 2)
  // finds ab, then c follows and the tail. Reset and the final notification add 2.
  composition.UpdateCompositionWithCandidate(&candidate);
  EXPECT_THAT(Describe(composition), ElementsAre("ab@0-2", "c@2-3", "[3-5]"));
  EXPECT_EQ(delegate_.updates, updates + 2);
}

TEST_F(CompositionManagerTest, CandidateAroundTheSelection) {
  int first_changed = 0;
  ASSERT_TRUE(f_.state_selections.Select(*ab_, &first_changed));
  CompositionManager composition = Manager();

  Candidate after_selection(c_);
  // c starts at the selection's end 2, so it is compatible: ab is kept for [0,2], c follows, and
  // the search resumes at max(3, 2) = 3.
  composition.UpdateCompositionWithCandidate(&after_selection);
  EXPECT_THAT(Describe(composition), ElementsAre("ab@0-2", "c@2-3", "[3-5]"));

  // bc overlaps the selection without being selected: the selection stays, bc does not.
  Candidate overlapping(bc_);
  composition.UpdateCompositionWithCandidate(&overlapping);
  EXPECT_THAT(Describe(composition), ElementsAre("ab@0-2", "c@2-3", "[3-5]"));

  Candidate selected(ab_);
  // The composition already has ab at 0, so this returns early with nothing changed.
  composition.UpdateCompositionWithCandidate(&selected);
  EXPECT_THAT(Describe(composition), ElementsAre("ab@0-2", "c@2-3", "[3-5]"));
}

TEST_F(CompositionManagerTest, PathCandidateThroughTheSelection) {
  int first_changed = 0;
  ASSERT_TRUE(f_.state_selections.Select(*a_, &first_changed));
  CompositionManager composition = Manager();
  // Selection a [0,1], then FindPath(1, 3) reaches bc directly because bc starts at 1.
  composition.UpdateComposition();
  EXPECT_THAT(Describe(composition), ElementsAre("a@0-1", "bc@1-3", "[3-5]"));

  ScoredStatePathVector compatible;
  compatible.AddStatePath({a_, bc_}, -1.0f);
  Candidate through(&compatible);
  composition.UpdateCompositionWithCandidate(&through);
  EXPECT_THAT(Describe(composition), ElementsAre("a@0-1", "bc@1-3", "[3-5]"));

  ScoredStatePathVector incompatible;
  incompatible.AddStatePath({ab_, c_}, -1.0f);
  Candidate across(&incompatible);
  // The first segment a differs from ab, so the composition is rebuilt. The path fails the
  // selection check at ab, so a is kept, the search resumes at 1 and finds bc again.
  composition.UpdateCompositionWithCandidate(&across);
  EXPECT_THAT(Describe(composition), ElementsAre("a@0-1", "bc@1-3", "[3-5]"))
      << "ab is not selected: the selection and the lattice path stay";
}

TEST(CompositionManagerGapTest, FailedPieceLeavesAGap) {
  CompositionFixture f;
  for (int i = 0; i < 6; ++i) f.AddInput(i, i + 1, "x");
  f.AddState(0, 5, "whole");
  const DecodingState* tail = f.AddState(4, 5, "e");  // nothing ends at 4
  CountingDelegate delegate;
  CompositionManager composition(f.input_lattice, f.state_lattice, nullptr, f.state_selections,
                                 f.segment_builder, &delegate);
  Candidate candidate(tail);
  // No chain of states ends at 4, so FindPath(0, 4) appends nothing and e stands alone. GetRange
  // still reports 0 as its start.
  composition.UpdateCompositionWithCandidate(&candidate);
  EXPECT_THAT(Describe(composition), ElementsAre("e@4-5", "[5-6]"));
  EXPECT_EQ(composition.GetRange().end, 6);
}

TEST_F(CompositionManagerTest, StateCompositionHoldsExactlyOneSegment) {
  CompositionManager composition = Manager();
  composition.UpdateComposition();
  const int updates = delegate_.updates;
  // Replaces the three segments with a alone, adds no tail and sends no notification.
  composition.UpdateCompositionWithState(*a_);
  EXPECT_THAT(Describe(composition), ElementsAre("a@0-1"));
  EXPECT_EQ(delegate_.updates, updates);
  EXPECT_EQ(composition.GetRange().end, 1);
}

// Runs `function` on a thread with a stack of `stack_bytes`.
void RunOnSmallStack(size_t stack_bytes, const std::function<void()>& function) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create needs; the
  // std::function is passed through the void* argument.
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run,
                           const_cast<std::function<void()>*>(&function)),
            0);
  // Joining before returning keeps `function` alive for the whole run of the thread.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(CompositionManagerLongInputTest, LatticePathSearchDoesNotRecursePerVertex) {
  // One state per vertex, searched on a stack far too small for a frame per vertex.
  constexpr int kLast = 8000;
  CompositionFixture f;
  for (int i = 0; i < kLast; ++i) {
    f.AddInput(i, i + 1, "x");
    f.AddState(i, i + 1, "x");
  }
  CompositionManager composition(f.input_lattice, f.state_lattice, nullptr, f.state_selections,
                                 f.segment_builder, nullptr);
  // FindPath holds 8000 frames in a heap vector, so the 256 KiB stack only has to fit a fixed
  // number of calls.
  RunOnSmallStack(256 * 1024, [&composition] { composition.UpdateComposition(); });
  ASSERT_EQ(composition.segments().size(), static_cast<size_t>(kLast));
  // Input and states both end at 8000, so no unconverted tail is appended and the last segment is
  // a converted state.
  EXPECT_EQ(composition.segments().back().range().end, kLast);
  EXPECT_TRUE(composition.segments().back().convertible());
}

TEST(CompositionFirstTokenScoreProviderTest, ScoresOnlyTheCompositionsTokens) {
  CompositionFixture f;
  for (int i = 0; i < 3; ++i) f.AddInput(i, i + 1, "x");
  const DecodingState* abc = f.AddState(0, 3, "abc");
  auto token = [](int start, int end, uint64_t id, int16_t language, bool prefix) {
    Token t;
    t.range = {start, end};
    t.original_value.id = id;
    t.original_value.language = language;
    t.original_value.prefix_matched = prefix;
    t.original_value.encoded_string = "enc";
    // Setting value.id to 999 shows that only original_value takes part in matching.
    t.value.id = 999;  // the token's own value is not compared
    return t;
  };
  // Tokens are looked up by state id, so abc's segment carries these two tokens.
  f.token_builder.tokens[abc->id] = {token(0, 1, 11, 1, false), token(1, 3, 12, 26, true)};
  CompositionFirstTokenScoreProvider provider;
  CompositionManager composition(f.input_lattice, f.state_lattice, nullptr, f.state_selections,
                                 f.segment_builder, &provider);
  composition.UpdateComposition();

  auto edge = [](int start, int end, uint64_t id, int16_t language, bool prefix) {
    TokenValue value;
    value.id = id;
    value.language = language;
    value.prefix_matched = prefix;
    value.encoded_string = "other";
    return TokenEdge(value, value, true, 0.0f, 0.0f, 0, 0, static_cast<int16_t>(start),
                     static_cast<int16_t>(end));
  };
  struct Case {
    const char* name;
    TokenEdge edge;
    float score;
  };
  // Each miss changes one property of a matching edge. "other start" finds the token ending at 3
  // but starting at 1; "other end" finds no token ending at 2.
  for (const Case& c : std::vector<Case>{
           {"first token", edge(0, 1, 11, 1, false), 1000.0f},
           {"second token", edge(1, 3, 12, 26, true), 1000.0f},
           {"other start", edge(2, 3, 12, 26, true), 0.0f},
           {"other end", edge(0, 2, 11, 1, false), 0.0f},
           {"other id", edge(0, 1, 12, 1, false), 0.0f},
           {"other language", edge(0, 1, 11, 2, false), 0.0f},
           {"other prefix flag", edge(1, 3, 12, 26, false), 0.0f},
       }) {
    EXPECT_EQ(provider.GetStrategyScore(c.edge), c.score) << c.name;
  }

  // Reset notifies with an empty composition, which clears the provider's map.
  composition.Reset();
  EXPECT_EQ(provider.GetStrategyScore(edge(0, 1, 11, 1, false)), 0.0f) << "after a reset";
}

TEST(CompositionFirstTokenScoreProviderTest, LaterTokenWithTheSameEndWins) {
  CompositionFixture f;
  f.AddInput(0, 1, "x");
  f.AddInput(1, 2, "y");
  const DecodingState* ab = f.AddState(0, 2, "ab");
  Token first, second;
  first.range = {0, 2};
  first.original_value.id = 1;
  second.range = {1, 2};
  second.original_value.id = 2;
  // Both tokens end at 2, so the map keeps only the second one.
  f.token_builder.tokens[ab->id] = {first, second};
  CompositionFirstTokenScoreProvider provider;
  CompositionManager composition(f.input_lattice, f.state_lattice, nullptr, f.state_selections,
                                 f.segment_builder, &provider);
  composition.UpdateComposition();
  TokenValue one, two;
  one.id = 1;
  two.id = 2;
  // The lookup at end 2 finds the second token, which starts at 1, not 0, so the first token's
  // edge scores 0.
  EXPECT_EQ(provider.GetStrategyScore(TokenEdge(one, one, true, 0.0f, 0.0f, 0, 0, 0, 2)), 0.0f);
  EXPECT_EQ(provider.GetStrategyScore(TokenEdge(two, two, true, 0.0f, 0.0f, 0, 0, 1, 2)),
            1000.0f);
}

TEST(CompositionFirstTokenScoreProviderTest, StateCompositionKeepsTheLastToldTokens) {
  CompositionFixture f;
  f.AddInput(0, 1, "x");
  const DecodingState* a = f.AddState(0, 1, "a");
  const DecodingState* b = f.AddState(0, 1, "b");
  Token token;
  token.range = {0, 1};
  token.original_value.id = 5;
  f.token_builder.tokens[a->id] = {token};
  CompositionFirstTokenScoreProvider provider;
  CompositionManager composition(f.input_lattice, f.state_lattice, nullptr, f.state_selections,
                                 f.segment_builder, &provider);
  composition.UpdateComposition();
  // The provider was not told, so it still holds a's token and scores it although b is now the
  // composition.
  composition.UpdateCompositionWithState(*b);  // not told: the old tokens still count
  TokenValue value;
  value.id = 5;
  EXPECT_EQ(provider.GetStrategyScore(TokenEdge(value, value, true, 0.0f, 0.0f, 0, 0, 0, 1)),
            1000.0f);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
