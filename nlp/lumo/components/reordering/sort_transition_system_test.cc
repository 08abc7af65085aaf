/*
 * Tests the sort transition system by driving a ParserState with explicit action sequences. The
 * tests check the stack, the input chains and the resulting orderings. A fixture builds a sentence
 * from words and a fresh state for it. Further tests cover the gold oracle on several
 * permutations, missing gold positions, writing an order into a sentence, CHECK failures and
 * lookup by the name "sort".
 */
#include "nlp/lumo/components/reordering/sort_transition_system.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/reordering/reordering.pb.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Short names, so action sequences read like the ActionAsString output.
constexpr int SH = SortTransitionSystem::kShift;
constexpr int SW = SortTransitionSystem::kSwap;
constexpr int AP = SortTransitionSystem::kAppend;

// Gives each word character offsets with an inclusive end, one space apart: {"ab", "c"} gets [0,
// 1] and [3, 3].
Sentence MakeSentence(const std::vector<std::string>& words) {
  Sentence sentence;
  int start = 0;
  for (const std::string& word : words) {
    Token* token = sentence.add_token();
    token->set_word(word);
    token->set_start(start);
    token->set_end(start + static_cast<int>(word.size()) - 1);
    start += static_cast<int>(word.size()) + 1;
  }
  return sentence;
}

class SortTest : public ::testing::Test {
 protected:
  // Each call replaces both the sentence and the state, so one test can start over.
  void Start(const std::vector<std::string>& words, bool use_gold = false) {
    sentence_ = MakeSentence(words);
    state_ = std::make_unique<ParserState>(&sentence_, system_.NewTransitionState(use_gold));
  }
  SortState* sort_state() { return static_cast<SortState*>(state_->transition_state()); }
  void Run(const std::vector<int>& actions) {
    for (int action : actions) {
      // Checks first because a disallowed action fails a CHECK and ends the process instead of
      // failing the test.
      ASSERT_TRUE(system_.IsAllowedAction(action, *state_)) << action;
      system_.PerformAction(action, state_.get());
    }
  }
  std::vector<int> Ordering() {
    std::vector<int> order;
    sort_state()->GetOrdering(&order);
    return order;
  }

  SortTransitionSystem system_;
  Sentence sentence_;
  std::unique_ptr<ParserState> state_;
};

TEST_F(SortTest, ShiftsAndAppendsInSentenceOrder) {
  Start({"a", "b", "c"});
  EXPECT_EQ(sort_state()->Input(0), sort_state()->Next());
  EXPECT_EQ(sort_state()->Next(), 0);
  EXPECT_EQ(sort_state()->BufferToString(sentence_), "a b c");
  // Trace: SH, SH gives stack [0, 1]; AP joins 1 after 0; SH pushes 2; AP joins it, giving 0, 1,
  // 2.
  Run({SH, SH, AP, SH, AP});
  EXPECT_TRUE(system_.IsFinalState(*state_));
  EXPECT_EQ(system_.GetDefaultAction(*state_), SortTransitionSystem::kNoAction);
  EXPECT_THAT(Ordering(), ElementsAre(0, 1, 2));
}

TEST_F(SortTest, SwapPutsTheSecondChainBackIntoTheInput) {
  Start({"a", "b", "c"});
  Run({SH, SH, SW});
  EXPECT_EQ(state_->StackSize(), 1);
  EXPECT_EQ(state_->Stack(0), 1);
  // The swapped chain 0 is now next, ahead of the untouched 2.
  EXPECT_EQ(sort_state()->Input(0), 0);
  EXPECT_EQ(sort_state()->Input(1), 2);
  EXPECT_EQ(sort_state()->Input(2), SortState::kNullToken);
  EXPECT_TRUE(sort_state()->Swapped(0));
  EXPECT_FALSE(sort_state()->Swapped(1));
  // Shifting 0 onto 1 and appending gives 1 then 0; then 2 is shifted and appended after them.
  Run({SH, AP, SH, AP});
  EXPECT_TRUE(system_.IsFinalState(*state_));
  EXPECT_THAT(Ordering(), ElementsAre(1, 0, 2));
  state_->AddParseToDocument(&sentence_, false);
  const ReorderingForSentence& result = sentence_.GetExtension(reordering_for_sentence);
  EXPECT_THAT(result.predicted_reordered_text(), ElementsAre("b a c"));
  EXPECT_THAT(result.predicted_order(), ElementsAre(1, 0, 2));
}

TEST_F(SortTest, SwappedChainsCannotSwapBack) {
  Start({"a", "b", "c"});
  Run({SH, SH, SH, AP});  // stack heads [0, 1]
  Run({SW, SH});          // stack heads [1, 0] reading from the bottom: 0 on top
  EXPECT_EQ(state_->Stack(0), 0);
  EXPECT_EQ(state_->Stack(1), 1);
  // The top head 0 is smaller than the 1 below it, so SWAP is refused, while APPEND still joins 0
  // after the chain 1, 2.
  EXPECT_FALSE(system_.IsAllowedAction(SW, *state_));
  EXPECT_TRUE(system_.IsAllowedAction(AP, *state_));
  EXPECT_FALSE(system_.IsAllowedAction(SH, *state_)) << "the input is empty";
  EXPECT_FALSE(system_.IsAllowedAction(7, *state_)) << "not final";
  Run({AP});
  EXPECT_THAT(Ordering(), ElementsAre(1, 2, 0));
}

TEST_F(SortTest, EmptyInputAndEmptySentence) {
  Start({"a"});
  EXPECT_EQ(sort_state()->ShiftInput(), 0);
  EXPECT_EQ(sort_state()->ShiftInput(), SortState::kNullToken);
  EXPECT_EQ(sort_state()->Next(), SortState::kNullToken);
  // Negative indices count as outside the input.
  EXPECT_EQ(sort_state()->Input(-1), SortState::kNullToken);

  // With no tokens the state is final before any action, and the ordering is empty.
  Start({});
  EXPECT_TRUE(system_.IsFinalState(*state_));
  EXPECT_THAT(Ordering(), ElementsAre());
}

TEST_F(SortTest, DefaultActionsReachTheFinalState) {
  Start({"a", "b", "c", "d"});
  while (!system_.IsFinalState(*state_)) {
    const int action = system_.GetDefaultAction(*state_);
    ASSERT_TRUE(system_.IsAllowedAction(action, *state_));
    system_.PerformAction(action, state_.get());
  }
  // Default actions shift all four tokens, then append down the stack, so sentence order is kept.
  EXPECT_THAT(Ordering(), ElementsAre(0, 1, 2, 3));
}

TEST_F(SortTest, ActionNames) {
  Start({"a"});
  EXPECT_EQ(system_.ActionAsString(SH, *state_), "SH");
  EXPECT_EQ(system_.ActionAsString(SW, *state_), "SW");
  EXPECT_EQ(system_.ActionAsString(AP, *state_), "AP");
  EXPECT_EQ(system_.ActionAsString(3, *state_), "NO");
  EXPECT_EQ(system_.ActionAsString(7, *state_), "NO");
}

TEST_F(SortTest, CloneIsIndependent) {
  Start({"a", "b"});
  std::unique_ptr<ParserTransitionState> copy(sort_state()->Clone());
  Run({SH});
  // The clone's input still starts at 0 even though the original has shifted it.
  EXPECT_EQ(static_cast<SortState*>(copy.get())->Next(), 0);
  EXPECT_EQ(sort_state()->Next(), 1);
}

TEST_F(SortTest, GoldOracleReproducesTheGoldOrder) {
  const std::vector<std::vector<int>> gold_orders = {
      {0, 1, 2}, {2, 0, 1}, {1, 0, 2}, {2, 1, 0}, {1, 2, 0, 3}, {3, 1, 0, 2}};
  for (const std::vector<int>& order : gold_orders) {
    std::vector<std::string> words;
    for (size_t i = 0; i < order.size(); ++i) words.push_back(std::string(1, 'a' + i));
    Sentence sentence = MakeSentence(words);
    ReorderingForSentence* gold = sentence.MutableExtension(reordering_for_sentence);
    std::vector<int> positions(order.size());
    // positions is the inverse of the gold order: order {2, 0, 1} gives positions {1, 2, 0}.
    for (size_t i = 0; i < order.size(); ++i) positions[order[i]] = static_cast<int>(i);
    for (int position : positions) gold->add_token_position(position);
    ParserState state(&sentence, system_.NewTransitionState(true));
    // The step cap turns an oracle that loops into a failed assertion below instead of a hang.
    for (int step = 0; step < 100 && !system_.IsFinalState(state); ++step) {
      const int action = system_.GetNextGoldAction(state);
      ASSERT_TRUE(system_.IsAllowedAction(action, state)) << action;
      system_.PerformAction(action, &state);
    }
    ASSERT_TRUE(system_.IsFinalState(state));
    std::vector<int> result;
    static_cast<SortState*>(state.transition_state())->GetOrdering(&result);
    EXPECT_THAT(result, ElementsAreArray(order));
  }
}

TEST_F(SortTest, MissingGoldPositionsReadAsNone) {
  Sentence sentence = MakeSentence({"a", "b", "c"});
  // One entry for three tokens: token 0 gets 5, and tokens 1 and 2 get -1.
  sentence.MutableExtension(reordering_for_sentence)->add_token_position(5);
  ParserState state(&sentence, system_.NewTransitionState(true));
  SortState* sort = static_cast<SortState*>(state.transition_state());
  EXPECT_TRUE(sort->HasGoldPosition(0));
  EXPECT_FALSE(sort->HasGoldPosition(1));
  EXPECT_FALSE(sort->HasGoldPosition(2));
  // Either token lacking a position makes the pair count as in order, so both directions hold.
  EXPECT_TRUE(sort->InOrder(1, 0)) << "a token without position counts as in order";
  EXPECT_TRUE(sort->InOrder(0, 1));
}

TEST(AddPredictedOrderToSentenceTest, WritesTextOrderAndInverse) {
  Sentence sentence = MakeSentence({"a", "b", "c"});
  ReorderingForSentence* old = sentence.MutableExtension(reordering_for_sentence);
  old->add_predicted_reordered_text("stale");
  // first_extra_text shows that fields other than the three written ones are kept, while the stale
  // text is replaced.
  old->add_first_extra_text("kept");
  AddPredictedOrderToSentence({2, 0, 1}, &sentence);
  const ReorderingForSentence& result = sentence.GetExtension(reordering_for_sentence);
  EXPECT_THAT(result.predicted_reordered_text(), ElementsAre("c a b"));
  EXPECT_THAT(result.predicted_order(), ElementsAre(2, 0, 1));
  EXPECT_THAT(result.token_position(), ElementsAre(1, 2, 0));
  EXPECT_THAT(result.first_extra_text(), ElementsAre("kept"));
}

TEST(SortTransitionSystemDeathTest, BrokenCallsEndTheProcess) {
  Sentence sentence = MakeSentence({"a", "b"});
  // The death regexes escape the parentheses in the CHECK messages.
  EXPECT_DEATH(AddPredictedOrderToSentence({0}, &sentence),
               "predicted_order.size\\(\\) == sentence->token_size\\(\\)");
  SortTransitionSystem system;
  ParserState state(&sentence, system.NewTransitionState(false));
  // A fresh state has an empty stack, so SWAP fails its first CHECK.
  EXPECT_DEATH(system.PerformAction(SW, &state), "state->StackSize\\(\\) >= 2");
  EXPECT_DEATH(static_cast<SortState*>(state.transition_state())->InOrder(-1, 0),
               "idx1 >= 0 && idx2 >= 0");
}

TEST(SortTransitionSystemRegistryTest, RegisteredAsSort) {
  // Works only through the registration made during static initialization.
  std::unique_ptr<ParserTransitionSystem> system(ParserTransitionSystem::Create("sort"));
  ASSERT_NE(system, nullptr);
  EXPECT_NE(dynamic_cast<SortTransitionSystem*>(system.get()), nullptr);
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
