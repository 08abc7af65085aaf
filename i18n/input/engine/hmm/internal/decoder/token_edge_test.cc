/*
 * Checks the token id helpers, the order of token values, the fields and DebugString of a token
 * edge, and how RankingScoreFirstComparator decides which edges a lattice vertex keeps.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/lib/lattice/lattice.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::UnorderedElementsAre;

// Builds a token value. Language 26 is kUnknownLanguage, which is also TokenValue's own default.
TokenValue Value(uint64_t id, int16_t language = 26, std::string encoded = "") {
  TokenValue value;
  value.id = id;
  value.language = language;
  value.encoded_string = std::move(encoded);
  return value;
}

TEST(TokenValueTest, UnknownTokenIdsAndBits) {
  // 'a' is 0x61, and UnknownTokenId ORs it with kUnknownTokenIdBits 0xF4000000. Bit 21 stays
  // clear, so the token is unknown but not initial.
  EXPECT_EQ(token_utils::UnknownTokenId('a'), 0xF4000061u);
  EXPECT_TRUE(token_utils::IsUnknown(token_utils::UnknownTokenId('a')));
  EXPECT_FALSE(token_utils::IsInitial(token_utils::UnknownTokenId('a')));
  EXPECT_TRUE(token_utils::IsInitial(uint64_t{1} << 21));
  EXPECT_EQ(kEmptyToken, "%");
  EXPECT_EQ(kBOWToken, "{");
  EXPECT_EQ(kEOWToken, "}");
}

TEST(TokenValueTest, OrderIgnoresTheEncodedStringAndPutsPrefixMatchesLast) {
  const TokenValue a = Value(5, 26, "x");
  const TokenValue b = Value(5, 26, "y");
  EXPECT_FALSE(a.LessThan(b));
  EXPECT_FALSE(b.LessThan(a));
  TokenValue prefix = Value(5);
  prefix.prefix_matched = true;
  EXPECT_TRUE(a.LessThan(prefix));
  EXPECT_FALSE(prefix.LessThan(a));
  EXPECT_TRUE(Value(9, 1).LessThan(Value(1, 2)));  // language first
  // a and b compare equal because the encoded string is ignored, so the set holds a, prefix and
  // Value(3): three values.
  std::set<TokenValue, TokenValueComparator> values = {a, b, prefix, Value(3)};
  EXPECT_EQ(values.size(), 3u);
  const TokenValue copy = prefix;
  EXPECT_TRUE(copy.prefix_matched);
}

TEST(TokenEdgeTest, DebugString) {
  // The id sets category 2 in bits 29-31, bit 26 (not joinable) and code 7. That is 1140850695 in
  // decimal, and it prints as category:2 and joinable:F.
  TokenEdge edge(Value((uint64_t{2} << 29) | (1 << 26) | 7, 16), Value(9), true, -1.0f, -2.5f,
                 0x1234567, 3, 1, 4);
  EXPECT_EQ(edge.DebugString(),
            "id:1140850695 oid:9 rs:   -2.50 confident:T expanded:T category:2 language:16 "
            "joinable:F ");
  // The test expects the offset to keep only the low 24 bits of 0x1234567.
  EXPECT_EQ(edge.input_path_offset, 0x234567u);
  EXPECT_EQ(edge.input_path_length, 3u);
  EXPECT_FALSE(edge.corrected);
  EXPECT_EQ(TokenEdge(Value(7), Value(7), false, 0, 0, 0, 1, 0, 1).DebugString(),
            "id:7 oid:7 rs:    0.00 confident:F expanded:F category:0 language:26 joinable:T ");
}

TEST(TokenEdgeTest, RankingScoreFirst) {
  auto edge = [](float ranking_score, float score, int16_t start) {
    return TokenEdge(Value(1), Value(1), true, score, ranking_score, 0, 1, start, 5);
  };
  const RankingScoreFirstComparator compare;
  // A higher ranking score wins even against a higher score. On equal ranking scores the higher
  // score wins. When both are equal neither edge comes first, whatever the start vertex.
  EXPECT_TRUE(compare(edge(2, 0, 0), edge(1, 9, 0)));
  EXPECT_TRUE(compare(edge(2, 1, 0), edge(2, 0, 0)));
  EXPECT_FALSE(compare(edge(2, 1, 0), edge(2, 1, 1)));
  EXPECT_FALSE(compare(edge(2, 1, 1), edge(2, 1, 0)));

  // A vertex keeps its N best edges; a newcomer must rank strictly before the worst kept one.
  lib::lattice::Lattice<TokenEdge, RankingScoreFirstComparator, true> lattice(3);
  // Rankings 1, 4, 3 and 2 go into a vertex that keeps three edges, so 1 is dropped once 2
  // arrives.
  for (float ranking : {1.0f, 4.0f, 3.0f, 2.0f}) lattice.AddEdge(edge(ranking, 0, 0));
  auto kept = [&] {
    std::vector<std::string> out;
    for (uint32_t i = 0; const TokenEdge* e = lattice.in_edge_at(5, i); ++i) {
      out.push_back(std::to_string(static_cast<int>(e->ranking_score)) + "/" +
                    std::to_string(static_cast<int>(e->score)));
    }
    return out;
  };
  EXPECT_THAT(kept(), UnorderedElementsAre("4/0", "3/0", "2/0"));
  // This edge ties the worst kept edge 2/0 exactly, so it does not rank strictly before it and is
  // refused.
  lattice.AddEdge(edge(2, 0, 1));
  EXPECT_THAT(kept(), UnorderedElementsAre("4/0", "3/0", "2/0"));
  // Same ranking score but a higher score, so it ranks before 2/0 and replaces it.
  lattice.AddEdge(edge(2, 1, 1));
  EXPECT_THAT(kept(), UnorderedElementsAre("4/0", "3/0", "2/1"));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
