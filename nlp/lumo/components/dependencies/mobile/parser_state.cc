/*
 * Implements the parser state. The constructor sizes heads and labels to the token count, fills
 * them with -1, and only then lets the transition state initialise from the finished object. Input
 * and Stack turn out-of-range positions into -2 instead of failing.
 */
#include "nlp/lumo/components/dependencies/mobile/parser_state.h"

#include "absl/log/log.h"

namespace nlp_lumo {
namespace mobile {

template <>
const char* const RegisterableClass<ParserTransitionSystem>::kRegistryName = "transition system";

ParserState::ParserState(Sentence* sentence, ParserTransitionState* transition_state)
    : sentence_(sentence),
      num_tokens_(sentence->token_size()),
      transition_state_(transition_state),
      heads_(num_tokens_, -1),
      labels_(num_tokens_, -1) {
  stack_.reserve(num_tokens_ + 1);
  if (transition_state_ != nullptr) transition_state_->Init(this);
}

ParserState::~ParserState() { delete transition_state_; }

int ParserState::Input(int offset) const {
  // Summing in 64 bits keeps a large offset from overflowing int. With Next() at 2 and two tokens,
  // offset -3 gives -1 (the root), offset 0 gives 2 and so -2, and offset -4 gives -2.
  const int64_t i = static_cast<int64_t>(next_input_) + offset;
  return i >= -1 && i < num_tokens_ ? static_cast<int>(i) : -2;
}

int ParserState::Pop() {
  const int top = stack_.back();
  stack_.pop_back();
  return top;
}

int ParserState::Stack(int position) const {
  if (position < 0) return -2;
  // Counts down from the back of the vector. With stack [4, 7], position 1 gives k = 0 and returns
  // 4, while position 2 gives k = -1 and returns -2.
  const int k = StackSize() - position - 1;
  return k >= 0 ? stack_[k] : -2;
}

void ParserState::AddArc(int index, int head, int label) {
  heads_[index] = head;
  labels_[index] = label;
}

int ParserState::GoldHead(int index) const {
  // The root answers -1 without reading the sentence; other indices are not range-checked here.
  if (index == -1) return -1;
  return sentence_->token(index).head();
}

int ParserState::GoldLabel(int /*index*/) const {
  VLOG(1) << "Label map not yet implemented in parser state, returning default as the gold label";
  return 0;
}

void ParserState::AddParseToDocument(Sentence* sentence, bool flag) const {
  transition_state_->AddParseToDocument(*this, flag, sentence);
}

}  // namespace mobile
}  // namespace nlp_lumo
