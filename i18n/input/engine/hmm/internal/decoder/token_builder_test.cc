/*
 * Checks TokenBuilder on a small chain input lattice. FakePaths serves both path factories, so
 * each test sets by hand the in-edge indexes a path takes back from an end vertex. A final test
 * pins down the depth-first order in which LatticePathMatcher enumerates paths, the order
 * GetTokenFromRange depends on when it keeps the first matched path.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path_matcher.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using EdgeStub = lib::lattice::EdgeStub;

// Only the id is set, which is enough to tell tokens apart in the checks.
TokenValue Value(uint64_t id) {
  TokenValue value;
  value.id = id;
  return value;
}

// Paths keyed by the end vertex of the edge or state asked about.
template <typename Key, typename Lattice>
class FakePaths : public LatticePathIteratorFactory<Key, Lattice> {
 public:
  using Iterator = typename LatticePathIteratorFactory<Key, Lattice>::Iterator;
  explicit FakePaths(const Lattice* lattice) : lattice_(lattice) {}
  void SetPath(int end_vertex, std::vector<short> path) { paths_[end_vertex] = std::move(path); }
  // Looks paths up by the key's end vertex alone, so every edge or state ending there gets the
  // same path. Without a stored path it returns a default-constructed Iterator.
  Iterator GetIterator(const Key& key) const override {
    auto it = paths_.find(key.end_vertex);
    if (it == paths_.end()) return Iterator();
    // Each stored short is the in-edge index taken at one step back; {0, 0, 0} from vertex 5 of
    // the fixture walks "e", "d", "c".
    return Iterator(lattice_, key.end_vertex, it->second.data(),
                    it->second.data() + it->second.size());
  }

 private:
  const Lattice* lattice_;
  std::map<int, std::vector<short>> paths_;
};

// The chain lattice of the transliteration road, "abcdef", one confident edge per vertex, plus
// a non-confident alternative 3 -> 5.
class TokenBuilderTest : public ::testing::Test {
 protected:
  TokenBuilderTest()
      : token_paths_(&input_),
        state_paths_(&tokens_),
        selections_(tokens_),
        builder_(input_, tokens_, token_paths_, state_paths_, selections_, nullptr) {
    const std::string text = "abcdef";
    for (int i = 0; i < 6; ++i) {
      input_.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, text.substr(i, 1), i, i + 1));
      // The alternative is added after "e", so at vertex 5 "e" is in-edge 0 and the alternative
      // in-edge 1. Its unit gives "X" for GetString(false) and "d" for GetString(true).
      if (i == 4) {
        input_.AddEdge(InputEdge(-9.0f, -9.0f, /*confident=*/false, NORMAL_INPUT, "X", "d", 3, 5));
      }
    }
  }

  // The lattices are declared before the factories, selection manager and builder that borrow
  // them, so they are built first.
  InputLattice input_{4};
  TokenLattice tokens_{4};
  FakePaths<TokenEdge, InputLattice> token_paths_;
  FakePaths<DecodingState, TokenLattice> state_paths_;
  TokenSelectionManager selections_;
  TokenBuilder builder_;
};

// Each unit's text for GetString(false), in unit order.
std::vector<std::string> Texts(const Token& token) {
  std::vector<std::string> texts;
  for (const InputUnit& unit : token.input_units) texts.push_back(unit.GetString(false));
  return texts;
}

TEST_F(TokenBuilderTest, TokenOfARangeOnTheChainHasItsUnitsInOrder) {
  // The matcher goes back from 5 over "e", "d" and "c", which the builder reverses. The token
  // stays confident because every chain edge is.
  Token token(builder_, lib::lattice::Range{2, 5});
  EXPECT_THAT(Texts(token), ElementsAre("c", "d", "e"));
  EXPECT_EQ(token.GetString(false), "cde");
  EXPECT_EQ(token.range.start, 2);
  EXPECT_EQ(token.range.end, 5);
  EXPECT_FALSE(token.has_value);
  EXPECT_TRUE(token.confident);
  EXPECT_EQ(token.GetInputType(), NORMAL_INPUT);
}

TEST_F(TokenBuilderTest, RangeEndingAtTheVertexCountHasNoUnitsAndStaysConfident) {
  // The chain's last vertex is 6, so ends 7 and 9 lie past the lattice. Nothing is enumerated, no
  // units are added and confidence is never lowered.
  for (int end : {7, 9}) {
    Token token(builder_, lib::lattice::Range{4, end});
    EXPECT_TRUE(token.input_units.empty()) << end;
    EXPECT_TRUE(token.confident);
    EXPECT_EQ(token.GetString(true), "");
    EXPECT_EQ(token.GetInputType(), NORMAL_INPUT);
  }
}

TEST_F(TokenBuilderTest, RangeTokenTakesTheFirstPathInStorageOrder) {
  // Vertex 5 keeps "e" (4 -> 5) before the alternative 3 -> 5, so the chain wins.
  Token chain(builder_, lib::lattice::Range{3, 5});
  EXPECT_THAT(Texts(chain), ElementsAre("d", "e"));
  EXPECT_TRUE(chain.confident);

  // Only the alternative covers [3, 5] when the range must start at 3 and the chain is cut.
  InputLattice input(4);
  input.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", 0, 3));
  input.AddEdge(InputEdge(-9.0f, -9.0f, /*confident=*/false, NORMAL_INPUT, "X", "d", 3, 5));
  TokenBuilder builder(input, tokens_, token_paths_, state_paths_, selections_, nullptr);
  Token alternative(builder, lib::lattice::Range{3, 5});
  // The single non-confident unit clears the token's confidence.
  EXPECT_EQ(alternative.GetString(false), "X");
  EXPECT_EQ(alternative.GetString(true), "d");
  EXPECT_FALSE(alternative.confident);
}

TEST_F(TokenBuilderTest, TokenOfATokenEdgeFollowsItsInputPath) {
  // A 2 -> 5 token edge with value 7 and original value 8. Its input path, {0, 0, 0} from vertex
  // 5, gives the three units.
  ASSERT_TRUE(tokens_.AddEdge(TokenEdge(Value(7), Value(8), true, -1.0f, -1.0f, 0, 3, 2, 5)));
  token_paths_.SetPath(5, {0, 0, 0});
  // Selection is matched against the edge's original value (8), not its value (7).
  ASSERT_TRUE(selections_.SelectToken({2, 5}, Value(8)));
  Token token(builder_, *tokens_.in_edge_at(5, 0));
  EXPECT_THAT(Texts(token), ElementsAre("c", "d", "e"));
  EXPECT_TRUE(token.has_value);
  EXPECT_TRUE(token.selected) << "the original value is the selected one";
  EXPECT_EQ(token.value.id, 7u);
  EXPECT_EQ(token.original_value.id, 8u);
}

TEST_F(TokenBuilderTest, TokensOfADecodingStateComeInInputOrder) {
  // Token edges 0 -> 2, 2 -> 3 and 3 -> 4 carry ids 1, 2 and 3. The state path from 4 yields ids
  // 3, 2, 1, which the builder writes into slots 3, 2, 1 after the existing token.
  tokens_.AddEdge(TokenEdge(Value(1), Value(1), true, 0.0f, 0.0f, 0, 2, 0, 2));
  tokens_.AddEdge(TokenEdge(Value(2), Value(2), true, 0.0f, 0.0f, 0, 1, 2, 3));
  tokens_.AddEdge(TokenEdge(Value(3), Value(3), true, 0.0f, 0.0f, 0, 1, 3, 4));
  state_paths_.SetPath(4, {0, 0, 0});
  DecodingState state;
  state.start_vertex = 0;
  state.end_vertex = 4;
  state.path_info = 3u << 24;
  std::vector<Token> tokens(1);  // a token already there stays in front
  builder_.GetTokensFromDecodingState(&state, &tokens);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_FALSE(tokens[0].has_value);
  EXPECT_EQ(tokens[1].value.id, 1u);
  EXPECT_EQ(tokens[2].value.id, 2u);
  EXPECT_EQ(tokens[3].value.id, 3u);

  // A zero count returns before the vector is resized.
  state.path_info = 0;
  builder_.GetTokensFromDecodingState(&state, &tokens);
  EXPECT_EQ(tokens.size(), 4u) << "a state spanning no token adds none";
}

TEST_F(TokenBuilderTest, SingleNonPrefixMatchedTokenIsTheLastTokenStartingAtTheVertex) {
  // The state path from 4 gives 3 -> 4 first, so only vertex 3 answers true. The earlier 0 -> 3
  // edge is never checked, so vertex 0 answers false.
  TokenEdge last(Value(3), Value(3), true, 0.0f, 0.0f, 0, 1, 3, 4);
  tokens_.AddEdge(TokenEdge(Value(1), Value(1), true, 0.0f, 0.0f, 0, 3, 0, 3));
  tokens_.AddEdge(last);
  state_paths_.SetPath(4, {0, 0});
  DecodingState state;
  state.start_vertex = 0;
  state.end_vertex = 4;
  EXPECT_TRUE(builder_.ContainsSingleNonPrefixMatchedToken(3, state));
  EXPECT_FALSE(builder_.ContainsSingleNonPrefixMatchedToken(0, state));
  // A one-state path whose state spans [0, 4); vertex 4 falls outside it, and an empty path
  // answers false.
  const lib::lattice::Path<DecodingState> path = {&state};
  EXPECT_TRUE(builder_.ContainsSingleNonPrefixMatchedToken(3, path));
  EXPECT_FALSE(builder_.ContainsSingleNonPrefixMatchedToken(4, path)) << "outside [0, 4)";
  EXPECT_FALSE(builder_.ContainsSingleNonPrefixMatchedToken(3, lib::lattice::Path<DecodingState>()));

  // The same last edge, now prefix-matched, in its own lattice so that the state path finds it as
  // in-edge 0 of vertex 4.
  TokenLattice prefixed(4);
  last.value.prefix_matched = true;
  prefixed.AddEdge(last);
  FakePaths<DecodingState, TokenLattice> prefixed_paths(&prefixed);
  prefixed_paths.SetPath(4, {0});
  TokenBuilder builder(input_, prefixed, token_paths_, prefixed_paths, selections_, nullptr);
  EXPECT_FALSE(builder.ContainsSingleNonPrefixMatchedToken(3, state));
}

// A path matcher that records the order in which paths are matched.
class AnyPathArbiter : public LatticeTraverseArbiter<InputEdge, void*> {
 public:
  // Every edge is accepted, and a path matches once its latest pushed edge starts at vertex 0.
  bool Match(void** /*out*/) override { return !starts_.empty() && starts_.back() == 0; }
  bool Push(const InputEdge& edge) override {
    starts_.push_back(edge.start_vertex);
    return true;
  }
  void Pop() override { starts_.pop_back(); }
  void Reset() override { starts_.clear(); }

 private:
  std::vector<int> starts_;
};

class PathRecorder : public LatticePathMatcher<InputLattice, void*>::Delegate {
 public:
  void OnEnumerateStart() override { events.push_back("start"); }
  void OnEnumerateEnd() override { events.push_back("end"); }
  // Writes each stub as vertex:index, in the order the path holds them.
  bool OnPathMatched(void* const& /*match*/, const std::vector<EdgeStub>& path) override {
    std::string text;
    for (const EdgeStub& stub : path) text += std::to_string(stub.vertex) + ":" +
                                              std::to_string(stub.index) + " ";
    events.push_back(text);
    return true;
  }
  std::vector<std::string> events;
};

TEST(LatticePathMatcherTest, EnumeratesEveryPathDepthFirstInStorageOrder) {
  InputLattice input(4);
  input.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", 0, 1));
  input.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "b", 1, 2));
  input.AddEdge(InputEdge(-1.0f, -1.0f, NORMAL_INPUT, "ab", 0, 2));
  AnyPathArbiter arbiter;
  PathRecorder recorder;
  LatticePathMatcher<InputLattice, void*> matcher(&input, &recorder, &arbiter);
  matcher.Enumerate(2);
  // From vertex 2 the matcher takes in-edge 0 ("b") and then "a" down to 0, then backs up to
  // in-edge 1 ("ab"). It goes depth first, takes in-edges in storage order, and lists each path
  // from its end.
  EXPECT_THAT(recorder.events, ElementsAre("start", "2:0 1:0 ", "2:1 ", "end"));
  recorder.events.clear();
  // Vertex 3 is past this three-vertex lattice, so not even the start and end events arrive.
  matcher.Enumerate(3);
  EXPECT_TRUE(recorder.events.empty()) << "no call for a vertex past the lattice";
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
