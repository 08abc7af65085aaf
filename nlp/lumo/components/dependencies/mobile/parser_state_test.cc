/*
 * Tests the parser state's position rules on small generated sentences: input and stack lookups
 * that fall outside give -2, or -1 for the root. A recording transition state checks that Init
 * runs once from the constructor and that AddParseToDocument sees the count from that time, the
 * flag and the arcs.
 */
#include "nlp/lumo/components/dependencies/mobile/parser_state.h"

#include <string>

#include "gtest/gtest.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// Builds a sentence of n tokens with words w0 to w(n-1) and no other fields set.
Sentence Tokens(int n) {
  Sentence sentence;
  for (int i = 0; i < n; ++i) {
    Token* token = sentence.add_token();
    token->set_word("w" + std::to_string(i));
  }
  return sentence;
}

// Records Init and the result written into the sentence.
class RecordingState : public ParserTransitionState {
 public:
  explicit RecordingState(int* inits) : inits_(inits) {}
  ParserTransitionState* Clone() const override { return new RecordingState(inits_); }
  void Init(ParserState* state) override {
    ++*inits_;
    // Keeps the count seen at Init so the later result shows it was taken before any token was
    // added.
    seen_tokens_ = state->num_tokens();
  }
  void AddParseToDocument(const ParserState& state, bool flag, Sentence* sentence) const override {
    // Writes the count, '+' or '-' for the flag, and the head of token 0; after AddArc(0, 1, 3) on
    // two tokens with flag true this is "2+1".
    sentence->set_text(std::to_string(seen_tokens_) + (flag ? "+" : "-") +
                       std::to_string(state.head(0)));
  }

 private:
  int* inits_;
  int seen_tokens_ = -1;
};

TEST(ParserStateTest, InputPositions) {
  Sentence sentence = Tokens(2);
  ParserState state(&sentence, nullptr);
  EXPECT_EQ(state.Input(-1), -1);  // the root
  EXPECT_EQ(state.Input(-2), -2);
  EXPECT_EQ(state.Input(1), 1);
  EXPECT_EQ(state.Input(2), -2);
  state.Advance();
  state.Advance();
  EXPECT_TRUE(state.EndOfInput());
  EXPECT_EQ(state.Input(0), -2);
  // Next() is 2 here, so offset -3 lands on -1 and is reported as the root rather than -2.
  EXPECT_EQ(state.Input(-3), -1);

  Sentence empty;
  ParserState none(&empty, nullptr);
  EXPECT_TRUE(none.EndOfInput());
  EXPECT_EQ(none.Input(0), -2);
  EXPECT_EQ(none.Input(-1), -1);
}

TEST(ParserStateTest, StackPositions) {
  Sentence sentence = Tokens(8);
  ParserState state(&sentence, nullptr);
  EXPECT_EQ(state.Stack(0), -2);
  state.Push(4);
  state.Push(7);
  EXPECT_EQ(state.Stack(0), 7);
  EXPECT_EQ(state.Stack(1), 4);
  EXPECT_EQ(state.Stack(2), -2);
  EXPECT_EQ(state.Stack(-1), -2);
  EXPECT_EQ(state.Top(), 7);
  EXPECT_EQ(state.Pop(), 7);
  EXPECT_EQ(state.StackSize(), 1);
}

TEST(ParserStateTest, GoldHeadsLabelsAndTheTransitionState) {
  Sentence sentence = Tokens(2);
  sentence.mutable_token(1)->set_head(0);
  int inits = 0;
  ParserState state(&sentence, new RecordingState(&inits));
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(state.GoldHead(-1), -1);
  EXPECT_EQ(state.GoldHead(0), -1);  // the field's default
  EXPECT_EQ(state.GoldHead(1), 0);
  EXPECT_EQ(state.GoldLabel(1), 0);
  EXPECT_EQ(state.head(0), -1);
  state.AddArc(0, 1, 3);
  EXPECT_EQ(state.label(0), 3);
  sentence.add_token()->set_word("late");
  EXPECT_EQ(state.num_tokens(), 2);
  state.AddParseToDocument(&sentence, true);
  EXPECT_EQ(sentence.text(), "2+1");
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
