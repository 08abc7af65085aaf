// The "sort" transition system: orders the tokens of a sentence into target order.
//
// The state holds chains (runs of tokens already placed one after another, named by their first
// token, the head) on the parser state's stack and in an input buffer. At the start every token is
// a chain of its own and the input holds them in sentence order. SHIFT moves the next input chain
// onto the stack; SWAP puts the second stack chain back at the front of the input, so that it comes
// after the top chain; APPEND joins the top chain to the end of the one below it. When the input
// is empty and at most one chain remains, that chain, head to tail, is the output order, which
// AddParseToDocument writes into the sentence's reordering_for_sentence extension.
//
//   ParserState state(&sentence, system.NewTransitionState(false));
//   while (!system.IsFinalState(state)) system.PerformAction(next_allowed_action, &state);
//   state.AddParseToDocument(&sentence, false);
//
// Actions that IsAllowedAction refuses are programming errors and end the process. The system has
// no state and may be shared; a SortState belongs to one sorting run.
#ifndef NLP_LUMO_COMPONENTS_REORDERING_SORT_TRANSITION_SYSTEM_H_
#define NLP_LUMO_COMPONENTS_REORDERING_SORT_TRANSITION_SYSTEM_H_

#include <string>
#include <vector>

#include "nlp/lumo/components/common/mobile/sentence.pb.h"
#include "nlp/lumo/components/dependencies/mobile/parser_state.h"

namespace nlp_lumo {
namespace mobile {

class SortState : public ParserTransitionState {
 public:
  // The "no token" value of every accessor.
  static constexpr int kNullToken = -2;

  // With `use_gold`, Init reads each token's gold position from the sentence.
  explicit SortState(bool use_gold) : use_gold_(use_gold) {}

  SortState* Clone() const override { return new SortState(*this); }
  void Init(ParserState* state) override;
  // Writes the ordering of the final chain into `sentence`; `flag` is not read.
  void AddParseToDocument(const ParserState& state, bool flag, Sentence* sentence) const override;

  // Reads one gold position per token from the sentence's token_position; a token without an
  // entry gets -1 (no position).
  void SetOrdering(const Sentence& sentence);
  // The tokens of the last chain (the only one in a final state), head first; empty without tokens.
  void GetOrdering(std::vector<int>* order) const;
  // Whether token `i` comes before `j` in gold order; tokens without a position count as in order.
  // Both must be >= 0.
  bool InOrder(int i, int j) const;

  // Removes and returns the next input chain; kNullToken when the input is empty.
  int ShiftInput();
  // Marks `token` swapped and makes it the next input chain.
  void InsertIntoInput(int token);
  // The k-th next input chain (0 is the next one); kNullToken outside the input.
  int Input(int k) const;
  int Next() const { return Input(0); }
  bool EndOfInput() const { return input_.empty(); }
  bool Swapped(int token) const { return swapped_[token]; }
  // The last token of the chain that `token` heads (`token` until something is appended to it).
  int Tail(int token) const { return tail_[token]; }
  // The tokens directly before and after `token` in its chain; kNullToken when none.
  int PrevInChain(int token) const { return prev_[token]; }
  int NextInChain(int token) const { return next_[token]; }
  bool HasGoldPosition(int token) const {
    return token >= 0 && token < static_cast<int>(gold_position_.size()) &&
           gold_position_[token] >= 0;
  }
  // Joins the chain headed by `tail_head` to the end of the chain headed by `head`.
  void Append(int head, int tail_head);
  // The words of the input chains, next one first, separated by single spaces.
  std::string BufferToString(const Sentence& sentence) const;

 private:
  std::vector<int> gold_position_;
  std::vector<int> input_;  // the next chain is the last element
  std::vector<bool> swapped_;
  std::vector<int> tail_;
  std::vector<int> prev_;
  std::vector<int> next_;
  bool use_gold_;
};

class SortTransitionSystem : public ParserTransitionSystem {
 public:
  enum Action { kShift = 0, kSwap = 1, kAppend = 2, kNoAction = 3 };

  int GetDefaultAction(const ParserState& state) const override;
  int GetNextGoldAction(const ParserState& state) const override;
  bool IsAllowedAction(int action, const ParserState& state) const override;
  void PerformActionWithoutHistory(int action, ParserState* state) const override;
  bool IsDeterministicState(const ParserState& state) const override;
  bool IsFinalState(const ParserState& state) const override;
  // "SH", "SW", "AP", and "NO" for any other value.
  std::string ActionAsString(int action, const ParserState& state) const override;
  SortState* NewTransitionState(bool use_gold) const override { return new SortState(use_gold); }

  // Whether a token with a gold position lies strictly between `a` and `b` in gold order, among the
  // stack and input chains other than `a` and `b`.
  bool InterveningTokens(const ParserState& state, int a, int b) const;

  // Enters the system in the transition-system registry as "sort" (done once at start-up).
  static void RegisterClass();

 private:
  void PerformShift(ParserState* state) const;
  void PerformSwap(ParserState* state) const;
  void PerformAppend(ParserState* state) const;
};

// Writes `predicted_order` (source token indices in target order, one per token) into the
// sentence's reordering_for_sentence: the reordered text, the order and its inverse as
// token_position. A length other than the token count is a programming error.
void AddPredictedOrderToSentence(const std::vector<int>& predicted_order, Sentence* sentence);

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_REORDERING_SORT_TRANSITION_SYSTEM_H_
