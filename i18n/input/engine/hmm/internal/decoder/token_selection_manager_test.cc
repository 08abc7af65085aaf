/*
 * Exercises TokenSelectionManager over a token lattice whose vertices run from 0 to 7. The tests
 * cover which ranges and edges a selection admits, refusals past the last vertex or across a
 * selection, duplicate and zero-id values, selection by text through TokenStringProvider, and
 * clearing with UnselectRange and ResetFrom. FakePathFactory supplies fixed input paths so the
 * provider can read edge texts; the last test checks the provider alone.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/token_string_provider.h"
#include "testing/fake_token_dictionary.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using Range = lib::lattice::Range;

TokenValue Value(uint64_t id, int16_t language = 26) {
  TokenValue value;
  value.id = id;
  value.language = language;
  return value;
}

// Value and original value share the id, the edge runs from start to end, and both scores are
// zero.
TokenEdge Edge(uint64_t id, int16_t start, int16_t end) {
  return TokenEdge(Value(id), Value(id), true, 0.0f, 0.0f, 0, 0, start, end);
}

// Input paths stored per token end vertex: the whole in-edge index sequence of each token.
class FakePathFactory : public TokenEdgePathIteratorFactory {
 public:
  explicit FakePathFactory(const InputLattice* lattice) : lattice_(lattice) {}
  void SetPath(int end_vertex, std::vector<short> path) { paths_[end_vertex] = std::move(path); }
  InputPathIterator GetIterator(const TokenEdge& edge) const override {
    auto it = paths_.find(edge.end_vertex);
    // An edge ending where no path was set gets a default-constructed iterator.
    if (it == paths_.end()) return InputPathIterator();
    return InputPathIterator(lattice_, edge.end_vertex, it->second.data(),
                             it->second.data() + it->second.size());
  }

 private:
  const InputLattice* lattice_;
  std::map<int, std::vector<short>> paths_;
};

class TokenSelectionManagerTest : public ::testing::Test {
 protected:
  TokenSelectionManagerTest() {
    token_lattice_.AddEdge(Edge(1, 0, 7));  // vertices 0 .. 7
  }

  // The edge added in the constructor makes vertex 7 the last one, and SelectToken checks ranges
  // against it.
  TokenLattice token_lattice_{4};
  TokenSelectionManager selections_{token_lattice_};
};

TEST_F(TokenSelectionManagerTest, RangeCompatibilityAroundOneSelection) {
  ASSERT_TRUE(selections_.SelectToken({2, 4}, Value(5)));
  struct Case {
    Range range;
    bool compatible;
  };
  // With {2, 4} selected, ranges ending inside it ({0, 3}, {2, 3}), containing it ({0, 5}) or
  // crossing its end ({3, 5}) are refused. Ranges touching it at an end are free, and so is the
  // range itself.
  for (const Case& c : std::vector<Case>{{{0, 3}, false},
                                         {{2, 3}, false},
                                         {{0, 5}, false},
                                         {{3, 5}, false},
                                         {{0, 2}, true},
                                         {{4, 6}, true},
                                         {{2, 4}, true}}) {
    EXPECT_EQ(selections_.IsRangeCompatible(c.range), c.compatible)
        << "[" << c.range.start << ", " << c.range.end << "]";
  }
  EXPECT_TRUE(selections_.IsRangeSelected({2, 4}));
  EXPECT_FALSE(selections_.IsRangeSelected({1, 4}));
}

TEST_F(TokenSelectionManagerTest, SelectionsOutsideTheLatticeOrInConflictAreRefused) {
  // End 8 is past the last vertex 7, and end -1 is negative.
  EXPECT_FALSE(selections_.SelectToken({6, 8}, Value(5))) << "past the last vertex";
  EXPECT_FALSE(selections_.SelectToken({-3, -1}, Value(5)));
  ASSERT_TRUE(selections_.SelectToken({2, 4}, Value(5)));
  // {3, 5} crosses {2, 4}, {0, 3} ends inside it, and {4, 7} only touches its end.
  EXPECT_FALSE(selections_.SelectToken({3, 5}, Value(6)));
  EXPECT_FALSE(selections_.SelectTokenByString({0, 3}, "x"));
  EXPECT_TRUE(selections_.SelectTokenByString({4, 7}, "x"));
}

TEST_F(TokenSelectionManagerTest, TwoTokensSelectedOnOneRangeAreBothAccepted) {
  ASSERT_TRUE(selections_.SelectToken({0, 2}, Value(5)));
  ASSERT_TRUE(selections_.SelectToken({0, 2}, Value(6)));
  ASSERT_TRUE(selections_.SelectToken({0, 2}, Value(6)));
  // The second Value(6) matches a held value by SameValue and is not added again.
  EXPECT_EQ(selections_.selections()[2].values.size(), 2u) << "the same value is held once";
  EXPECT_TRUE(selections_.IsTokenEdgeCompatible(Edge(5, 0, 2)));
  EXPECT_TRUE(selections_.IsTokenEdgeCompatible(Edge(6, 0, 2)));
  EXPECT_TRUE(selections_.IsTokenEdgeSelected(Edge(6, 0, 2)));
  // Edge 7 covers the selected range exactly but carries neither selected token. {1, 3} crosses
  // the selection's end, while {2, 3} starts at its end and is free.
  EXPECT_FALSE(selections_.IsTokenEdgeCompatible(Edge(7, 0, 2)));
  EXPECT_FALSE(selections_.IsTokenEdgeCompatible(Edge(5, 1, 3)));
  EXPECT_TRUE(selections_.IsTokenEdgeCompatible(Edge(9, 2, 3)));
  // A value differing only in language is another token.
  TokenEdge other_language = Edge(5, 0, 2);
  other_language.original_value.language = 3;
  EXPECT_FALSE(selections_.IsTokenEdgeCompatible(other_language));
}

// A zero id creates the entry with range {0, 2} but adds no value. The entry is therefore invalid
// and blocks nothing, not even the crossing edge {1, 3}.
TEST_F(TokenSelectionManagerTest, ZeroIdValueKeepsTheRangeButSelectsNothing) {
  ASSERT_TRUE(selections_.SelectToken({0, 2}, Value(0)));
  EXPECT_FALSE(selections_.IsRangeSelected({0, 2}));
  EXPECT_TRUE(selections_.selections()[2].values.empty());
  EXPECT_TRUE(selections_.IsTokenEdgeCompatible(Edge(7, 1, 3)));
}

TEST_F(TokenSelectionManagerTest, TextSelectionAcceptsItsTextThenTheValue) {
  InputLattice input(4);
  input.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "k", 0, 1));
  input.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", 1, 2));
  FakePathFactory paths(&input);
  // Path {0, 0} takes in-edge 0 of vertex 2 ("a"), then in-edge 0 of vertex 1 ("k"). The provider
  // prepends each text, giving "ka".
  paths.SetPath(2, {0, 0});
  TokenStringProvider provider(&paths, nullptr);
  selections_.SetTokenStringProvider(&provider);

  ASSERT_TRUE(selections_.SelectTokenByString({0, 2}, "ka"));
  EXPECT_TRUE(selections_.IsRangeSelected({0, 2}));
  EXPECT_TRUE(selections_.IsTokenEdgeCompatible(Edge(5, 0, 2)));
  // Matching by text stored the edge's original value in the selection.
  ASSERT_EQ(selections_.selections()[2].values.size(), 1u);
  EXPECT_EQ(selections_.selections()[2].values[0].id, 5u);

  // From now on the value is accepted without reading the text.
  selections_.SetTokenStringProvider(nullptr);
  EXPECT_TRUE(selections_.ContainsTokenEdge(Edge(5, 0, 2)));
  // Edge 6 is not held, and with no provider its text cannot be compared.
  EXPECT_FALSE(selections_.ContainsTokenEdge(Edge(6, 0, 2)));

  selections_.SetTokenStringProvider(&provider);
  // The new text replaces "ka" but value 5 stays held. Edge 6 still reads "ka", not "kb", so it is
  // refused.
  ASSERT_TRUE(selections_.SelectTokenByString({0, 2}, "kb"));
  EXPECT_FALSE(selections_.IsTokenEdgeCompatible(Edge(6, 0, 2)));
}

TEST_F(TokenSelectionManagerTest, UnselectRangeClearsEveryOverlappingSelection) {
  ASSERT_TRUE(selections_.SelectToken({0, 2}, Value(5)));
  ASSERT_TRUE(selections_.SelectToken({2, 5}, Value(6)));
  int first_changed = -1;
  ASSERT_TRUE(selections_.UnselectRange({0, 5}, &first_changed));
  // The first cleared selection starts at 0, so first_changed is 1.
  EXPECT_EQ(first_changed, 1);
  EXPECT_FALSE(selections_.IsRangeSelected({0, 2}));
  EXPECT_FALSE(selections_.IsRangeSelected({2, 5}));
  EXPECT_EQ(selections_.selections()[5].range.start, 2) << "the range stays";
  EXPECT_FALSE(selections_.UnselectRange({0, 5}, &first_changed)) << "nothing left";
  // {3, 3} is empty and {0, 9} ends past vertex 7, so both are refused before any scan.
  EXPECT_FALSE(selections_.UnselectRange({3, 3}, &first_changed));
  EXPECT_FALSE(selections_.UnselectRange({0, 9}, &first_changed));
}

TEST_F(TokenSelectionManagerTest, UnselectRangeLeavesSelectionsOutsideIt) {
  ASSERT_TRUE(selections_.SelectToken({0, 2}, Value(5)));
  ASSERT_TRUE(selections_.SelectToken({3, 5}, Value(6)));
  int first_changed = -1;
  ASSERT_TRUE(selections_.UnselectRange({3, 4}, &first_changed));
  // Only {3, 5} intersects {3, 4}, and its start 3 plus one gives 4.
  EXPECT_EQ(first_changed, 4);
  EXPECT_TRUE(selections_.IsRangeSelected({0, 2}));
  EXPECT_FALSE(selections_.IsRangeSelected({3, 5}));
}

TEST_F(TokenSelectionManagerTest, ResetFromDropsSelectionsEndingThereOrLater) {
  ASSERT_TRUE(selections_.SelectToken({0, 2}, Value(5)));
  ASSERT_TRUE(selections_.SelectToken({2, 3}, Value(6)));
  // Keeps entries 0-2, so the selection ending at 2 stays and the one ending at 3 goes.
  selections_.ResetFrom(3);
  EXPECT_TRUE(selections_.IsRangeSelected({0, 2}));
  EXPECT_FALSE(selections_.IsRangeSelected({2, 3}));
}

TEST(TokenStringProviderTest, NormalizedInputReadsTheDictionaryString) {
  InputLattice input(4);
  input.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "x", 0, 1));
  input.AddEdge(InputEdge(0.0f, 0.0f, NORMALIZED_INPUT, "Y", 1, 2));
  FakePathFactory paths(&input);
  // The path's last input edge, "Y" into vertex 2, is NORMALIZED_INPUT, so the provider asks the
  // dictionary first.
  paths.SetPath(2, {0, 0});
  token_dictionary_testing::FakeTokenDictionary dictionary({{"norm", 5, 0.0f}});
  const TokenEdge edge = Edge(5, 0, 2);

  EXPECT_EQ(TokenStringProvider(&paths, &dictionary).GetTokenEdgeString(edge), "norm");
  EXPECT_EQ(TokenStringProvider(&paths, nullptr).GetTokenEdgeString(edge), "xY")
      << "without a dictionary the input text";
  // The dictionary has no string for id 6, so the input text is used.
  EXPECT_EQ(TokenStringProvider(&paths, &dictionary).GetTokenEdgeString(Edge(6, 0, 2)), "xY")
      << "a token the dictionary does not know";
  std::string text;
  // Without a dictionary there is no normalized string.
  EXPECT_FALSE(TokenStringProvider(&paths, nullptr).GetTokenNormalizedString(Value(5), &text));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
