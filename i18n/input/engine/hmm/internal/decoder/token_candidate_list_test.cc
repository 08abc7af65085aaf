/*
 * Tests how TokenCandidateList builds its candidate list from a small token lattice, using
 * scripted providers for input paths (by path offset), display strings and strategy scores (by
 * value id), and a real best-path-to-end recorder. Each test adds edges with Add, calls Fill over
 * a range, and reads the list back through Strings, OriginalIds and GetTokenCandidate. The
 * fixture's edges into vertex 3 make 3 the last vertex and give end vertices 1 and 2 their scores
 * to the end. The tests cover merging expansions of one original token, one entry per string,
 * ranking, edges left out, out-of-range indices and source tokens.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_candidate_list.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Input paths keyed by a token edge's input path offset.
class CandidateInputPathFactory : public TokenEdgePathIteratorFactory {
 public:
  // The lattice is borrowed: every iterator this factory hands out walks `lattice`'s edges.
  explicit CandidateInputPathFactory(const InputLattice* lattice) : lattice_(lattice) {}
  // Replaces any earlier path for `offset`; earlier iterators over that offset then point into the
  // replaced vector, so set paths before Fill.
  void SetPath(uint32_t offset, std::vector<short> path) { paths_[offset] = std::move(path); }
  // An edge whose offset has no path gets a default iterator; otherwise the iterator starts at the
  // edge's end vertex and follows the stored in-edge indices.
  InputPathIterator GetIterator(const TokenEdge& edge) const override {
    const auto it = paths_.find(edge.input_path_offset);
    if (it == paths_.end()) return InputPathIterator();
    return InputPathIterator(lattice_, edge.end_vertex, it->second.data(),
                             it->second.data() + it->second.size());
  }

 private:
  const InputLattice* lattice_;
  std::map<uint32_t, std::vector<short>> paths_;
};

// Display strings by the edge's value id; counts the questions.
class ScriptedTokenStringProvider : public TokenStringProviderInterface {
 public:
  // An id without a scripted string answers the empty string; every call is counted, found or not.
  std::string GetTokenEdgeString(const TokenEdge& edge) const override {
    ++calls;
    const auto it = strings.find(edge.value.id);
    return it == strings.end() ? std::string() : it->second;
  }
  std::map<uint64_t, std::string> strings;
  // Mutable because the provider's method is const.
  mutable int calls = 0;
};

// Strategy scores by the edge's value id; 0 for the others.
class ScriptedStrategyScoreProvider : public TokenCandidateStrategyScoreProvider {
 public:
  float GetStrategyScore(const TokenEdge& edge) override {
    const auto it = scores.find(edge.value.id);
    return it == scores.end() ? 0.0f : it->second;
  }
  std::map<uint64_t, float> scores;
};

struct CandidateEdgeSpec {
  int16_t start, end;
  uint64_t id;
  uint64_t original_id;
  float ranking_score = 0.0f;
  bool corrected = false;
  int16_t language = 26;
  uint32_t path_offset = 0;
};

// The original value is a copy of the value with only its id replaced, so both carry the spec's
// language.
TokenEdge CandidateEdge(const CandidateEdgeSpec& spec) {
  TokenValue value;
  value.id = spec.id;
  value.language = spec.language;
  TokenValue original = value;
  original.id = spec.original_id;
  return TokenEdge(value, original, true, spec.corrected, 0, 0.0f, spec.ranking_score,
                   spec.path_offset, 1, spec.start, spec.end);
}

// A token lattice over vertices 0 .. 3 whose edges 1 -> 3 and 2 -> 3 make every end vertex
// reach the last one. Best scores to the end: vertex 1: -2, vertex 2: -1, vertex 3: 0.
class TokenCandidateListTest : public ::testing::Test {
 protected:
  // Edges 900 and 901 keep 3 the last vertex. The recorder's edges give vertex 1 a best score to
  // the end of -2 (1 -> 3), vertex 2 a score of -1 (2 -> 3), and vertex 0 a score of -2 through 2
  // (-1 + -1, above -1 + -2 through 1).
  TokenCandidateListTest() {
    token_lattice_.AddEdge(CandidateEdge({1, 3, 900, 900}));
    token_lattice_.AddEdge(CandidateEdge({2, 3, 901, 901}));
    recorder_.AddEdge({0, 1, -1.0f});
    recorder_.AddEdge({0, 2, -1.0f});
    recorder_.AddEdge({1, 3, -2.0f});
    recorder_.AddEdge({2, 3, -1.0f});
  }

  // Fails the test when the lattice refuses the edge; the string is registered under the edge's
  // value id.
  void Add(const CandidateEdgeSpec& spec, const std::string& text) {
    ASSERT_TRUE(token_lattice_.AddEdge(CandidateEdge(spec)));
    strings_.strings[spec.id] = text;
  }

  std::vector<std::string> Strings() const {
    std::vector<std::string> out;
    for (int i = 0; i < list_.GetTokenCandidateCount(); ++i) {
      out.push_back(list_.GetTokenCandidateString(i));
    }
    return out;
  }

  // A failing GetTokenCandidate for `i` fails the test and gives an empty list.
  std::vector<uint64_t> OriginalIds(int i) const {
    std::vector<const TokenValue*> values;
    EXPECT_TRUE(list_.GetTokenCandidate(i, nullptr, &values));
    std::vector<uint64_t> ids;
    for (const TokenValue* value : values) ids.push_back(value->id);
    return ids;
  }

  InputLattice input_lattice_{16};
  TokenLattice token_lattice_{16};
  CandidateInputPathFactory paths_{&input_lattice_};
  ScriptedTokenStringProvider strings_;
  LatticeBestPathToEndRecorder recorder_{16};
  ScriptedStrategyScoreProvider strategy_;
  // Declared after every member it borrows, so those are built before it and destroyed after it.
  TokenCandidateList list_{token_lattice_, &paths_, &strings_, &recorder_, &strategy_};
};

TEST_F(TokenCandidateListTest, RangePastTheLastVertexKeepsTheEarlierList) {
  Add({0, 2, 10, 10}, "ab");
  ASSERT_TRUE(list_.Fill({0, 2}));
  // Vertex 4 lies past the last vertex 3, so Fill fails and the list from 0..2 is kept.
  EXPECT_FALSE(list_.Fill({0, 4}));
  EXPECT_THAT(Strings(), ElementsAre("ab"));
  lib::lattice::Range range;
  ASSERT_TRUE(list_.GetTokenCandidate(0, &range, nullptr));
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(range.end, 2);
}

TEST_F(TokenCandidateListTest, ExpansionsOfOneOriginalTokenGiveOneEntry) {
  // Values 10 and 11 both expand original 5; the later 11 is not adjacent to 10 in the lattice.
  Add({0, 2, 10, 5}, "ka");
  Add({0, 2, 12, 6}, "ga");
  Add({0, 2, 11, 5}, "ka");
  ASSERT_TRUE(list_.Fill({0, 2}));
  // Both edges end at 2 and rank alike, so in this expectation ties fall in string order.
  EXPECT_THAT(Strings(), ElementsAre("ga", "ka"));
  EXPECT_THAT(OriginalIds(1), ElementsAre(5u)) << "one entry for the original token";
  std::vector<const TokenValue*> values;
  ASSERT_TRUE(list_.GetTokenCandidate(1, nullptr, &values));
  // Edge 10 was added first and so sits at in-edge 0 of vertex 2.
  EXPECT_EQ(values[0], &token_lattice_.in_edge_at(2, 0)->original_value)
      << "the first edge in lattice order stands for the original token";
}

TEST_F(TokenCandidateListTest, SameStringOverAnotherSpanOnlyTheBetterRanked) {
  Add({0, 1, 20, 20, /*ranking_score=*/0.0f}, "ab");  // to the end: -2
  Add({0, 2, 21, 21, /*ranking_score=*/0.5f}, "ab");  // to the end: -1 + 0.5, ranks first
  Add({0, 2, 22, 22, /*ranking_score=*/0.5f}, "ab");  // same span: joins the candidate
  ASSERT_TRUE(list_.Fill({0, 2}));
  ASSERT_THAT(Strings(), ElementsAre("ab"));
  // Edge 20 over 0..1 is dropped; both edges over 0..2 add their original values to the one entry.
  EXPECT_THAT(OriginalIds(0), ElementsAre(21u, 22u));
  lib::lattice::Range range;
  ASSERT_TRUE(list_.GetTokenCandidate(0, &range, nullptr));
  EXPECT_EQ(range.end, 2);
}

TEST_F(TokenCandidateListTest, RankingOrder) {
  Add({0, 2, 30, 30}, "b");
  Add({0, 2, 31, 31}, "ab");
  Add({0, 2, 32, 32}, "aa");
  Add({0, 2, 33, 33}, "c");
  Add({0, 1, 34, 34, /*ranking_score=*/0.75f}, "short");   // -2 + 0.75: below the others
  Add({0, 3, 35, 35, /*ranking_score=*/-0.5f}, "whole");   // 0 - 0.5: above them
  Add({0, 1, 36, 36, /*ranking_score=*/-9.0f}, "chosen");  // favoured by the strategy
  strategy_.scores[36] = 1.0f;
  ASSERT_TRUE(list_.Fill({0, 3}));
  // "chosen" comes first although -2 - 9 + 1 = -10 is the lowest sum, so a nonzero strategy score
  // outranks the rest; "whole" (-0.5) beats the four edges at -1, and "short" (-1.25) comes last.
  EXPECT_THAT(Strings(), ElementsAre("chosen", "whole", "aa", "ab", "b", "c", "short"));
  // Seven edges, so at most seven string requests.
  EXPECT_LE(strings_.calls, 7) << "each edge's string is asked for once per Fill";
}

TEST_F(TokenCandidateListTest, EdgesThatAreNotListed) {
  Add({0, 2, 40, 40, 0.0f, /*corrected=*/true}, "corrected");
  Add({0, 3, 41, 41}, "past the range");
  Add({1, 2, 42, 42}, "another start");
  Add({0, 2, 43, 43}, "kept");
  // The corrected edge, the edge ending past the range and the edge not starting at the range's
  // start are left out, and Fill still succeeds for the one kept edge.
  EXPECT_TRUE(list_.Fill({0, 2}));
  EXPECT_THAT(Strings(), ElementsAre("kept"));
}

TEST_F(TokenCandidateListTest, EndVerticesThatCannotReachTheLastVertexAreSkipped) {
  Add({0, 2, 50, 50}, "reaches");
  Add({0, 4, 51, 51}, "new last");  // vertex 4 is now the last; 2 no longer reaches it
  Add({0, 1, 52, 52}, "dead end");
  // No recorder edge reaches vertex 4, so neither end vertex 2 nor 1 can reach the last vertex;
  // with nothing listed Fill answers false.
  EXPECT_FALSE(list_.Fill({0, 2}));
  EXPECT_THAT(Strings(), IsEmpty());
}

TEST_F(TokenCandidateListTest, IndicesOutsideTheListAnswerNothing) {
  Add({0, 2, 60, 60}, "only");
  ASSERT_TRUE(list_.Fill({0, 2}));
  // -1 lies below the list, 1 and 2 past its single entry.
  for (const int i : {-1, 1, 2}) {
    EXPECT_EQ(list_.GetTokenCandidateString(i), "") << i;
    lib::lattice::Range range{7, 8};
    std::vector<const TokenValue*> values;
    EXPECT_FALSE(list_.GetTokenCandidate(i, &range, &values)) << i;
    // A failed lookup leaves the caller's range untouched.
    EXPECT_EQ(range.start, 7);
    EXPECT_THAT(values, IsEmpty());
  }
}

TEST_F(TokenCandidateListTest, SourceTokensOfUnlistedLanguagesAreLeftOut) {
  // Vertex 1: a source token; vertex 2: an empty normal edge, then a normal "n".
  input_lattice_.AddEdge(InputEdge(0.0f, 0.0f, SOURCE_TOKEN_INPUT, "s", 0, 1));
  input_lattice_.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "", 1, 2));
  input_lattice_.AddEdge(InputEdge(-1.0f, -1.0f, NORMAL_INPUT, "n", 1, 2));
  // Offset 1 starts at vertex 2's in-edge 0 (the empty normal edge) and steps to vertex 1's
  // in-edge 0, the source token.
  paths_.SetPath(1, {0, 0});  // "" then the source token "s"
  paths_.SetPath(2, {1, 0});  // "n" decides
  Add({0, 2, 70, 70, 0.0f, false, /*language=*/5, /*path_offset=*/1}, "source");
  Add({0, 2, 71, 71, 0.0f, false, /*language=*/5, /*path_offset=*/2}, "normal");
  Add({0, 2, 72, 72, 0.0f, false, /*language=*/6, /*path_offset=*/1}, "other language");

  // Edge 70 (path offset 1) reaches the source token; edge 71's path is decided by "n".
  EXPECT_TRUE(list_.IsSourceToken(*token_lattice_.in_edge_at(2, 0)));
  EXPECT_FALSE(list_.IsSourceToken(*token_lattice_.in_edge_at(2, 1)));
  ASSERT_TRUE(list_.Fill({0, 2}));
  EXPECT_THAT(Strings(), ElementsAre("other language", "normal", "source"));

  // Only language 5 is listed, so source token 70 goes while normal 71 and language-6 edge 72
  // stay.
  list_.set_no_token_candidate_languages({5});
  ASSERT_TRUE(list_.Fill({0, 2}));
  EXPECT_THAT(Strings(), ElementsAre("other language", "normal"));
}

TEST(TokenCandidateSourceTokenTest, EmptyInputTextsAreNotSourceTokens) {
  InputLattice input(4);
  input.AddEdge(InputEdge(0.0f, 0.0f, SOURCE_TOKEN_INPUT, "", 0, 1));
  CandidateInputPathFactory paths(&input);
  paths.SetPath(0, {0});
  TokenLattice lattice(4);
  ScriptedTokenStringProvider strings;
  LatticeBestPathToEndRecorder recorder(4);
  ScriptedStrategyScoreProvider strategy;
  const TokenCandidateList list(lattice, &paths, &strings, &recorder, &strategy);
  // The only input edge is a source token with empty text, so the edge over path {0} is not taken
  // for a source token.
  EXPECT_FALSE(list.IsSourceToken(CandidateEdge({0, 1, 1, 1})));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
