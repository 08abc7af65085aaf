/*
 * Exercises StateArbiter against a fake generation model whose four entries are spelled by the
 * tokens x y z, y z, z and w, with separator and token selection managers taken from a fixture.
 * Each test calls Reset first, as the matcher would. Tokens are then pushed from the word end
 * backwards, so z over [2, 3] precedes y over [1, 2]. The tests cover matching, the expanded-token
 * budget, the word-boundary barrier, non-joinable tokens, score pruning and token selections.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_arbiter.h"

#include <string>

#include "gtest/gtest.h"
#include "testing/fake_generation_model.h"
#include "testing/state_decoder_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using generation_model_testing::FakeGenerationModel;
using state_decoder_testing::kNotJoinableBit;
using state_decoder_testing::MakeToken;
using state_decoder_testing::StateDecodingFixture;

// A non-confident edge whose token was expanded from another.
TokenEdge Expanded(TokenEdge edge) {
  // Giving the original value a different id is what makes IsExpanded true for the edge.
  edge.original_value.id = edge.value.id + 100;
  edge.confident = false;
  return edge;
}

class StateArbiterTest : public ::testing::Test {
 protected:
  StateArbiter Arbiter(int max_expanded_tokens, float margin) {
    return StateArbiter(&model_, &f_.separators, &f_.token_selections, max_expanded_tokens,
                        margin);
  }

  // Entries pair the token strings that spell a word with the word and an id; the walk feeds
  // tokens last first, so z alone already spells an entry.
  FakeGenerationModel model_{{
      {{"x", "y", "z"}, "xyz", 1},
      {{"y", "z"}, "yz", 2},
      {{"z"}, "z", 3},
      {{"w"}, "w", 4},
  }};
  StateDecodingFixture f_;
};

TEST_F(StateArbiterTest, MatchHandsOutTheIteratorOfASpelledPath) {
  StateArbiter arbiter = Arbiter(0, 0.0f);
  arbiter.Reset();
  ASSERT_TRUE(arbiter.Push(MakeToken(2, 3, "z")));
  GenerationModelInterface::TokenIterator* match = nullptr;
  ASSERT_TRUE(arbiter.Match(&match));
  std::string word;
  ASSERT_TRUE(match->GetWord(&word));
  EXPECT_EQ(word, "z");
  // y then z spells the yz entry, so the iterator still has a match one token deeper.
  ASSERT_TRUE(arbiter.Push(MakeToken(1, 2, "y")));
  EXPECT_TRUE(arbiter.Match(&match));
  EXPECT_FALSE(arbiter.Push(MakeToken(0, 1, "q"))) << "the dictionary walk cannot take q";
}

TEST_F(StateArbiterTest, LimitsExpandedTokensThatAreNotConfident) {
  StateArbiter arbiter = Arbiter(1, 0.0f);
  arbiter.Reset();
  ASSERT_TRUE(arbiter.Push(Expanded(MakeToken(2, 3, "z"))));
  EXPECT_FALSE(arbiter.Push(Expanded(MakeToken(1, 2, "y"))))
      << "a second expanded, non-confident token is one too many";
  // This edge is still expanded, yet it is accepted with the budget of 1 already used up.
  TokenEdge confident = Expanded(MakeToken(1, 2, "y"));
  confident.confident = true;
  EXPECT_TRUE(arbiter.Push(confident)) << "a confident expanded token does not count";
  arbiter.Pop();
  arbiter.Pop();
  // After both pops the count is back to 0, so the single expanded slot is free again.
  EXPECT_TRUE(arbiter.Push(Expanded(MakeToken(2, 3, "z")))) << "popping releases the count";

  StateArbiter strict = Arbiter(0, 0.0f);
  strict.Reset();
  // With a budget of 0, no expanded, non-confident token is ever accepted.
  EXPECT_FALSE(strict.Push(Expanded(MakeToken(2, 3, "z"))));
}

TEST_F(StateArbiterTest, WordBoundaryIsABarrierUntilReset) {
  f_.separators.set_separator_at(2, SeparatorManager::WORD_SEPARATOR);
  StateArbiter arbiter = Arbiter(0, 0.0f);
  arbiter.Reset();
  // Offered and refused (no entry ends with q), the token still sets the barrier.
  EXPECT_FALSE(arbiter.Push(MakeToken(2, 3, "q")));
  // yz starts at vertex 1, before the barrier set at vertex 2 by the refused q.
  EXPECT_FALSE(arbiter.Push(MakeToken(1, 3, "yz")));
  ASSERT_TRUE(arbiter.Push(MakeToken(2, 3, "z")));
  EXPECT_FALSE(arbiter.Push(MakeToken(1, 2, "y"))) << "y starts before the boundary";
  arbiter.Pop();
  // Pop leaves separator_barrier_ untouched; only Reset sets it back to 0.
  EXPECT_FALSE(arbiter.Push(MakeToken(1, 3, "z"))) << "the barrier survives popping";
  arbiter.Reset();
  EXPECT_TRUE(arbiter.Push(MakeToken(1, 3, "z")));

  f_.separators.set_separator_at(2, SeparatorManager::TOKEN_SEPARATOR);
  arbiter.Reset();
  ASSERT_TRUE(arbiter.Push(MakeToken(2, 3, "z")));
  EXPECT_TRUE(arbiter.Push(MakeToken(1, 2, "y"))) << "a token separator is no barrier";
}

TEST_F(StateArbiterTest, NonJoinableTokenStandsAlone) {
  StateArbiter arbiter = Arbiter(0, 0.0f);
  arbiter.Reset();
  // kNotJoinableBit marks the token id as not joinable.
  const TokenEdge lone = MakeToken(2, 3, "z", -1.0f, 1 | kNotJoinableBit);
  ASSERT_TRUE(arbiter.Push(lone)) << "accepted as the first token";
  EXPECT_FALSE(arbiter.Push(MakeToken(1, 2, "y"))) << "nothing may follow it";
  arbiter.Pop();
  ASSERT_TRUE(arbiter.Push(MakeToken(2, 3, "z")));
  EXPECT_FALSE(arbiter.Push(MakeToken(1, 2, "y", -1.0f, 1 | kNotJoinableBit)))
      << "not accepted after another token";
  // Pop is not needed here: the refused edge left nothing behind, so the path is still z alone.
  EXPECT_TRUE(arbiter.Push(MakeToken(1, 2, "y")));
}

TEST_F(StateArbiterTest, ScoreMarginCutsPathsFarBelowAMatchedPrefix) {
  GenerationModelInterface::TokenIterator* match = nullptr;
  StateArbiter pruning = Arbiter(0, 1.0f);
  pruning.Reset();
  ASSERT_TRUE(pruning.Push(MakeToken(2, 3, "z", -1.0f)));
  ASSERT_TRUE(pruning.Match(&match));
  pruning.Pop();  // records -1 at vertex 2
  EXPECT_FALSE(pruning.Push(MakeToken(2, 3, "w", -3.0f))) << "-3 + 1 is below -1";
  // The -1 kept at vertex 2 came from Pop on the matched path, not from the refused w.
  EXPECT_TRUE(pruning.Push(MakeToken(2, 3, "w", -1.5f))) << "-1.5 + 1 is not";

  StateArbiter unpruned = Arbiter(0, 0.0f);
  unpruned.Reset();
  ASSERT_TRUE(unpruned.Push(MakeToken(2, 3, "z", -1.0f)));
  ASSERT_TRUE(unpruned.Match(&match));
  unpruned.Pop();
  EXPECT_TRUE(unpruned.Push(MakeToken(2, 3, "w", -50.0f))) << "margin 0 never prunes";
}

TEST_F(StateArbiterTest, SelectedTokensRefuseOtherEdges) {
  TokenValue other;
  other.encoded_string = "w";
  other.id = 9;
  f_.AddToken(2, 3, "z");
  // With another token selected over [2, 3], IsTokenEdgeCompatible refuses the z edge, so Push
  // fails without the dictionary being asked.
  ASSERT_TRUE(f_.token_selections.SelectToken({2, 3}, other));
  StateArbiter arbiter = Arbiter(0, 0.0f);
  arbiter.Reset();
  EXPECT_FALSE(arbiter.Push(MakeToken(2, 3, "z")));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
