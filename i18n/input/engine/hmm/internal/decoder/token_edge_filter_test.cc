#include "i18n/input/engine/hmm/internal/decoder/token_edge_filter.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/token_arbiter.h"
#include "i18n/input/engine/hmm/internal/decoder/tokenize_advisor.h"
#include "testing/fake_token_dictionary.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;

constexpr uint64_t kInitialBit = uint64_t{1} << 21;
constexpr int16_t kPinyin = 16;
constexpr int16_t kDigit = 300;

// An edge from `start` to `end` covering `units` input edges.
TokenEdge Edge(uint64_t id, int16_t start, int16_t end, int units, bool confident = true,
               int16_t language = kPinyin) {
  TokenValue value;
  value.id = id;
  value.language = language;
  return TokenEdge(value, value, confident, 0.0f, 0.0f, 0, static_cast<uint32_t>(units), start,
                   end);
}

TokenEdge Unknown(int16_t start, int16_t end, int units) {
  return Edge(token_utils::UnknownTokenId('x'), start, end, units);
}

std::vector<bool> KeepFlags(TokenEdgeFilter* filter, const std::vector<TokenEdge>& edges) {
  std::vector<bool> keep;
  filter->Filter(edges, &keep);
  return keep;
}

TEST(LeastSpecialTypeTokenizeAdvisorTest, CountsAndAdvice) {
  LeastSpecialTypeTokenizeAdvisor advisor([](uint32_t id) { return token_utils::IsUnknown(id); });
  EXPECT_EQ(advisor.GetSpecialTokenCount(0), 0);
  EXPECT_EQ(advisor.GetSpecialTokenCount(3), 4) << "no count: worse than any path";
  EXPECT_EQ(advisor.GetSpecialTokenCount(-2), -1);
  const uint64_t unknown = token_utils::UnknownTokenId('x');
  EXPECT_EQ(advisor.AdviceAddToken(unknown, 0, 2, 2), 1);
  EXPECT_EQ(advisor.GetSpecialTokenCount(2), 3) << "advice changes nothing";
  EXPECT_TRUE(advisor.AddToken(unknown, 0, 2, 2));
  EXPECT_EQ(advisor.GetSpecialTokenCount(2), 2);
  EXPECT_EQ(advisor.GetSpecialTokenCount(1), 2) << "a vertex left without a count";
  EXPECT_EQ(advisor.AdviceAddToken(5, 0, 2, 2), 2);
  EXPECT_TRUE(advisor.AddToken(5, 0, 2, 2));
  EXPECT_EQ(advisor.GetSpecialTokenCount(2), 0);
  // An edge from a vertex with no count starts from start + 1.
  EXPECT_EQ(advisor.AdviceAddToken(5, 3, 4, 1), 5 - 4);

  for (int16_t vertex : {0, 1}) {
    advisor.AddToken(5, 0, 2, 2);
    advisor.ResetFrom(vertex);
    EXPECT_EQ(advisor.GetSpecialTokenCount(0), 0);
    EXPECT_EQ(advisor.GetSpecialTokenCount(2), 3);
  }
}

TEST(LeastUnknownFilterTest, KeepsTheEdgesReachingTheLeastUnknownCount) {
  LeastUnknownFilter filter;
  EXPECT_THAT(KeepFlags(&filter, {Unknown(0, 4, 3), Unknown(0, 4, 2), Unknown(0, 4, 2)}),
              ElementsAre(false, true, true));
  LeastUnknownFilter other;
  EXPECT_THAT(KeepFlags(&other, {Unknown(0, 4, 2), Unknown(0, 4, 3)}), ElementsAre(true, false));
}

TEST(LeastUnknownFilterTest, CountsPersistAcrossVerticesUntilReset) {
  LeastUnknownFilter filter;
  EXPECT_THAT(KeepFlags(&filter, {Edge(5, 0, 2, 2)}), ElementsAre(true));
  // 2 -> 3 known gives count 0 at 3; an unknown 0 -> 3 is then worse.
  EXPECT_THAT(KeepFlags(&filter, {Edge(6, 2, 3, 1), Unknown(0, 3, 3)}), ElementsAre(true, false));
  filter.ResetFrom(2);
  // Vertex 2 lost its count: 2 -> 3 starts from 3, the unknown 0 -> 3 gives 3 as well.
  EXPECT_THAT(KeepFlags(&filter, {Edge(6, 2, 3, 1), Unknown(0, 3, 3)}), ElementsAre(true, true));
}

TEST(LeastInitialFilterTest, OtherLanguagesPassUntouched) {
  LeastInitialFilter filter(kPinyin);
  EXPECT_THAT(KeepFlags(&filter, {Edge(kInitialBit | 1, 0, 2, 2, true, /*language=*/3),
                            Edge(7, 0, 2, 2), Edge(kInitialBit | 2, 0, 2, 2)}),
              ElementsAre(true, true, false));
}

TEST(LeastInitialFilterTest, ConfidentEdgesArePreferredInTheFirstPass) {
  LeastInitialFilter filter(kPinyin);
  // The confident initial edge is kept although the non-confident full syllable scores better;
  // the non-confident one is kept too, being at least as good after the first pass.
  EXPECT_THAT(KeepFlags(&filter, {Edge(7, 0, 2, 2, /*confident=*/false),
                            Edge(kInitialBit | 1, 0, 2, 2, /*confident=*/true)}),
              ElementsAre(true, true));
  LeastInitialFilter worse(kPinyin);
  // A non-confident initial worse than the confident full syllable is dropped.
  EXPECT_THAT(KeepFlags(&worse, {Edge(kInitialBit | 1, 0, 2, 2, /*confident=*/false),
                           Edge(7, 0, 2, 2, /*confident=*/true)}),
              ElementsAre(false, true));
}

TEST(LeastInitialFilterTest, DigitEdgesFeedTheConfidentCounts) {
  // Two confident initials reach vertex 2: 1 -> 2 over one unit and 0 -> 2 over two.
  const std::vector<TokenEdge> initials = {Edge(kInitialBit | 1, 1, 2, 1),
                                           Edge(kInitialBit | 2, 0, 2, 2)};
  // Without a count at vertex 1 the edge from 1 starts from 2 and loses.
  LeastInitialFilter plain(kPinyin);
  EXPECT_THAT(KeepFlags(&plain, initials), ElementsAre(false, true));

  // A digit edge (another language, kept untouched) gives vertex 1 the count 0, so the edge
  // from 1 wins the confident pass and the other one still ties in the second.
  LeastInitialFilter with_digit(kPinyin);
  EXPECT_THAT(KeepFlags(&with_digit, {Edge(7, 0, 1, 1, true, kDigit)}), ElementsAre(true));
  EXPECT_THAT(KeepFlags(&with_digit, initials), ElementsAre(true, true));
}

class TokenArbiterTest : public ::testing::Test {
 protected:
  // Depth-first texts are reversed: "ak" is what the path k, a pushes.
  token_dictionary_testing::FakeTokenDictionary dictionary_{{{"ak", 1, 0.0f}, {"a", 2, 0.0f}}};
  SeparatorManager separators_;
  TokenArbiter arbiter_{&dictionary_, separators_};
};

TEST_F(TokenArbiterTest, PushesReversedTextAndMatchesWhileTheIteratorHoldsTokens) {
  TokenDictionaryIterator* match = nullptr;
  EXPECT_FALSE(arbiter_.Match(&match));
  ASSERT_TRUE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", 1, 2)));
  ASSERT_TRUE(arbiter_.Match(&match));
  TokenValue value;
  ASSERT_TRUE(match->GetTokenValue(&value));
  EXPECT_EQ(value.id, 2u);
  EXPECT_FALSE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "z", 0, 1)))
      << "the dictionary cannot continue";
  ASSERT_TRUE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "k", 0, 1)));
  ASSERT_TRUE(arbiter_.Match(&match));
  ASSERT_TRUE(match->GetTokenValue(&value));
  EXPECT_EQ(value.id, 1u);
}

TEST_F(TokenArbiterTest, SecondEmptyEdgeIsRefused) {
  ASSERT_TRUE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "", 2, 3)));
  EXPECT_FALSE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "", 1, 2)));
  arbiter_.Pop();
  EXPECT_TRUE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "", 2, 3)))
      << "popping the empty edge allows one again";
}

TEST_F(TokenArbiterTest, SourceTokenInputIsTakenOnlyFirstAndClosesTheToken) {
  ASSERT_TRUE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", 2, 3)));
  EXPECT_FALSE(arbiter_.Push(InputEdge(0.0f, 0.0f, SOURCE_TOKEN_INPUT, "a", 1, 2)))
      << "not the token's first edge";
  arbiter_.Reset();
  ASSERT_TRUE(arbiter_.Push(InputEdge(0.0f, 0.0f, SOURCE_TOKEN_INPUT, "a", 1, 2)));
  EXPECT_FALSE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "k", 0, 1))) << "closed";
}

TEST_F(TokenArbiterTest, NothingAfterASeparatorUntilPop) {
  separators_.set_separator_at(1, SeparatorManager::TOKEN_SEPARATOR);
  ASSERT_TRUE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", 1, 2)));
  EXPECT_FALSE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "k", 0, 1)));
  arbiter_.Pop();
  ASSERT_TRUE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", 2, 3)));
  EXPECT_TRUE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "k", 1, 2)))
      << "no separator at 2";
  EXPECT_FALSE(arbiter_.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "k", 0, 1)))
      << "closed at the separator at 1";
}

TEST(TokenArbiterWithoutDictionaryTest, RefusesEverything) {
  SeparatorManager separators;
  TokenArbiter arbiter(nullptr, separators);
  EXPECT_FALSE(arbiter.Push(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", 0, 1)));
  TokenDictionaryIterator* match = nullptr;
  EXPECT_FALSE(arbiter.Match(&match));
  arbiter.Pop();
  arbiter.Reset();
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
