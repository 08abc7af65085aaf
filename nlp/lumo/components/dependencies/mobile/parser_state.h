// The state of a transition-based pass over a sentence (the word sorter of the reordering
// component runs one): the next input token, a stack of token indices, a head and a label per
// token, and an owned, system-specific transition state. A ParserTransitionSystem defines the
// actions that change a state; its ParserTransitionState carries the system's extra per-pass
// data and writes the result back into the sentence.
//
//   ParserState state(&sentence, system->NewTransitionState(false));
//   while (!system->IsFinalState(state)) {
//     system->PerformAction(system->IsDeterministicState(state) ? system->GetDefaultAction(state)
//                                                               : predicted_action, &state);
//   }
//   state.AddParseToDocument(&sentence, false);
//
// Token positions: -1 is the root (a virtual position before the first token), -2 means no token.
// A state belongs to one thread; transition systems are read-only after Setup and may be shared.
#ifndef NLP_LUMO_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_STATE_H_
#define NLP_LUMO_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "nlp/lumo/components/common/mobile/fel/registry.h"
#include "nlp/lumo/components/common/mobile/sentence.pb.h"
#include "nlp/lumo/components/common/mobile/task_context.h"

namespace nlp_lumo {
namespace mobile {

class ParserState;

// System-specific per-pass data, owned by the ParserState that holds it.
class ParserTransitionState {
 public:
  virtual ~ParserTransitionState() = default;
  // A copy; the caller owns it.
  virtual ParserTransitionState* Clone() const = 0;
  // Called once by the ParserState constructor after the state's own members are set.
  virtual void Init(ParserState* state) = 0;
  // Writes the result of the pass into `sentence`.
  virtual void AddParseToDocument(const ParserState& state, bool flag, Sentence* sentence) const = 0;
};

class ParserState {
 public:
  // `sentence` must outlive the state; the state owns `transition_state` (may be null) and calls
  // its Init with itself.
  ParserState(Sentence* sentence, ParserTransitionState* transition_state);
  ParserState(const ParserState&) = delete;
  ParserState& operator=(const ParserState&) = delete;
  ~ParserState();

  Sentence* sentence() const { return sentence_; }
  // The number of tokens when the state was built; tokens added later do not count.
  int num_tokens() const { return num_tokens_; }
  ParserTransitionState* transition_state() const { return transition_state_; }

  int Next() const { return next_input_; }
  // Next() + offset when that lies in [-1, num_tokens()), else -2.
  int Input(int offset) const;
  // Moves to the next input token; only while !EndOfInput().
  void Advance() { ++next_input_; }
  bool EndOfInput() const { return next_input_ == num_tokens_; }

  void Push(int index) { stack_.push_back(index); }
  // Pop and Top require a non-empty stack.
  int Pop();
  int Top() const { return stack_.back(); }
  // The element `position` below the top (0 is the top); -2 when there is none.
  int Stack(int position) const;
  int StackSize() const { return static_cast<int>(stack_.size()); }
  bool StackEmpty() const { return stack_.empty(); }

  // 0 <= index < num_tokens().
  void AddArc(int index, int head, int label);
  int head(int index) const { return heads_[index]; }
  int label(int index) const { return labels_[index]; }

  // -1 for the root; otherwise the head field of token `index` (-1 when absent).
  int GoldHead(int index) const;
  // Always 0 (no label map); logs that at verbose level 1.
  int GoldLabel(int index) const;

  // Hands the result to the transition state, which must exist.
  void AddParseToDocument(Sentence* sentence, bool flag) const;

 private:
  Sentence* sentence_;
  int32_t num_tokens_;
  ParserTransitionState* transition_state_;
  int32_t next_input_ = 0;
  std::vector<int32_t> stack_;
  std::vector<int32_t> heads_;
  std::vector<int32_t> labels_;
};

// The actions of a transition system, created by name from the "transition system" registry.
class ParserTransitionSystem : public RegisterableClass<ParserTransitionSystem> {
 public:
  ~ParserTransitionSystem() override = default;

  virtual void Setup(TaskContext* /*context*/) {}
  virtual int GetDefaultAction(const ParserState& state) const = 0;
  // The oracle action when gold data is present.
  virtual int GetNextGoldAction(const ParserState& state) const = 0;
  virtual bool IsAllowedAction(int action, const ParserState& state) const = 0;
  virtual void PerformActionWithoutHistory(int action, ParserState* state) const = 0;
  // True when only one action is possible, so no prediction is needed.
  virtual bool IsDeterministicState(const ParserState& state) const = 0;
  virtual bool IsFinalState(const ParserState& state) const = 0;
  virtual std::string ActionAsString(int action, const ParserState& state) const = 0;
  // A new transition state (the caller owns it); `flag` goes to the state.
  virtual ParserTransitionState* NewTransitionState(bool flag) const = 0;

  // Applies `action`; no history is kept.
  void PerformAction(int action, ParserState* state) const {
    PerformActionWithoutHistory(action, state);
  }
};

template <>
const char* const RegisterableClass<ParserTransitionSystem>::kRegistryName;

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_STATE_H_
