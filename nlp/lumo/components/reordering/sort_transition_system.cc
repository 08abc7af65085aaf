/*
 * Implements the "sort" transition system's per-run state and its actions. SortState keeps the
 * input as a vector whose last element is the next chain. It also keeps per-token tail_, prev_ and
 * next_ links that record which tokens have been joined, while the parser state's stack holds
 * chain heads. SortTransitionSystem reaches that state through GetSortState, CHECKs each action's
 * preconditions and offers a gold oracle driven by the tokens' gold positions. The system
 * registers itself during static initialization, and AddPredictedOrderToSentence writes a finished
 * order back into the sentence.
 */
#include "nlp/lumo/components/reordering/sort_transition_system.h"

#include <algorithm>

#include "absl/base/call_once.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_join.h"
#include "nlp/lumo/components/reordering/reordering.pb.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// The static cast assumes the state's transition state is a SortState, as NewTransitionState
// makes.
SortState* GetSortState(const ParserState& state) {
  return static_cast<SortState*>(state.transition_state());
}

}  // namespace

void SortState::Init(ParserState* state) {
  const Sentence& sentence = *state->sentence();
  const int n = state->num_tokens();
  if (use_gold_) SetOrdering(sentence);
  // Copies each token's gold head and label into the parser state as an arc; no sort action
  // changes arcs afterwards.
  for (int i = 0; i < n; ++i) state->AddArc(i, state->GoldHead(i), state->GoldLabel(i));
  swapped_.assign(n, false);
  tail_.assign(n, kNullToken);
  prev_.assign(n, kNullToken);
  next_.assign(n, kNullToken);
  input_.clear();
  // Filling from the last token down leaves token 0 at the back of input_, where the next chain is
  // read. For three tokens input_ is {2, 1, 0}. Every token starts as its own one-token chain, so
  // its tail is itself.
  for (int i = n - 1; i >= 0; --i) {
    input_.push_back(i);
    tail_[i] = i;
  }
}

void SortState::SetOrdering(const Sentence& sentence) {
  const ReorderingForSentence& reordering = sentence.GetExtension(reordering_for_sentence);
  gold_position_.assign(sentence.token_size(), -1);
  const int known = std::min(sentence.token_size(), reordering.token_position_size());
  for (int i = 0; i < known; ++i) gold_position_[i] = reordering.token_position(i);
}

void SortState::GetOrdering(std::vector<int>* order) const {
  order->clear();
  int head = kNullToken;
  // The head is the highest-numbered token with no predecessor. Every Append sets prev_ of the
  // joined chain's head, so in a final state only the head of the one remaining chain has none.
  for (int i = static_cast<int>(prev_.size()) - 1; i >= 0; --i) {
    if (prev_[i] == kNullToken) {
      head = i;
      break;
    }
  }
  if (head == kNullToken) return;
  // Walks back from the chain's tail along prev_, then reverses the result so the head comes
  // first.
  for (int token = tail_[head]; token != kNullToken; token = prev_[token]) {
    order->push_back(token);
  }
  std::reverse(order->begin(), order->end());
}

void SortState::AddParseToDocument(const ParserState& /*state*/, bool /*flag*/,
                                   Sentence* sentence) const {
  std::vector<int> order;
  GetOrdering(&order);
  AddPredictedOrderToSentence(order, sentence);
}

bool SortState::InOrder(int i, int j) const {
  CHECK(i >= 0 && j >= 0) << "idx1 >= 0 && idx2 >= 0 " << i << " " << j;
  // A missing position on either side counts as in order, so InOrder(i, j) and InOrder(j, i) can
  // both be true.
  if (!HasGoldPosition(i)) return true;
  return !HasGoldPosition(j) || gold_position_[i] < gold_position_[j];
}

int SortState::ShiftInput() {
  if (input_.empty()) return kNullToken;
  const int token = input_.back();
  input_.pop_back();
  return token;
}

void SortState::InsertIntoInput(int token) {
  swapped_[token] = true;
  input_.push_back(token);
}

int SortState::Input(int k) const {
  const int size = static_cast<int>(input_.size());
  if (k < 0 || k >= size) return kNullToken;
  // input_ is stored back to front, so Input(0) reads its last element.
  return input_[size - 1 - k];
}

// Example: with chains 0→1 (tail 1) and 2, Append(0, 2) sets prev_[2]=1, next_[1]=2 and
// tail_[0]=2. Only the surviving head's tail_ changes.
void SortState::Append(int head, int tail_head) {
  const int last = tail_[head];
  prev_[tail_head] = last;
  next_[last] = tail_head;
  tail_[head] = tail_[tail_head];
}

std::string SortState::BufferToString(const Sentence& sentence) const {
  std::vector<std::string> words;
  for (auto it = input_.rbegin(); it != input_.rend(); ++it) {
    words.push_back(sentence.token(*it).word());
  }
  return absl::StrJoin(words, " ");
}

bool SortTransitionSystem::IsFinalState(const ParserState& state) const {
  return GetSortState(state)->EndOfInput() && state.StackSize() < 2;
}

bool SortTransitionSystem::IsDeterministicState(const ParserState& state) const {
  // With at most one chain on the stack, neither SWAP nor APPEND is allowed, so no choice remains.
  return state.StackSize() <= 1 || IsFinalState(state);
}

// Shifts every chain first, then appends each top chain to the one below, which rebuilds sentence
// order.
int SortTransitionSystem::GetDefaultAction(const ParserState& state) const {
  if (IsFinalState(state)) return kNoAction;
  if (!GetSortState(state)->EndOfInput()) return kShift;
  return state.StackSize() > 1 ? kAppend : kShift;
}

bool SortTransitionSystem::IsAllowedAction(int action, const ParserState& state) const {
  switch (action) {
    case kShift:
      return !GetSortState(state)->EndOfInput();
    case kSwap:
      // SWAP needs the top head to be greater than the one below it. A swapped chain shifted back
      // lies on top with the smaller head, so the same pair cannot be swapped back and forth.
      return state.StackSize() >= 2 && state.Stack(1) < state.Stack(0);
    case kAppend:
      return state.StackSize() >= 2;
    // kNoAction and any unknown value are allowed only in a final state.
    default:
      return IsFinalState(state);
  }
}

std::string SortTransitionSystem::ActionAsString(int action, const ParserState& /*state*/) const {
  switch (action) {
    case kShift:
      return "SH";
    case kSwap:
      return "SW";
    case kAppend:
      return "AP";
    default:
      return "NO";
  }
}

void SortTransitionSystem::PerformActionWithoutHistory(int action, ParserState* state) const {
  VLOG(1) << "Input buffer: " << GetSortState(*state)->BufferToString(*state->sentence());
  VLOG(1) << "About to perform action: " << ActionAsString(action, *state);
  switch (action) {
    case kShift:
      PerformShift(state);
      break;
    case kSwap:
      PerformSwap(state);
      break;
    case kAppend:
      PerformAppend(state);
      break;
    default:
      break;
  }
}

void SortTransitionSystem::PerformShift(ParserState* state) const {
  SortState* sort_state = GetSortState(*state);
  CHECK(!sort_state->EndOfInput()) << "!ss->EndOfInput()";
  // The parser state's input follows the sort state's only while tokens go in sentence order.
  if (sort_state->Next() == state->Next()) state->Advance();
  state->Push(sort_state->ShiftInput());
}

void SortTransitionSystem::PerformSwap(ParserState* state) const {
  CHECK(state->StackSize() >= 2) << "state->StackSize() >= 2";
  CHECK(state->Stack(0) > state->Stack(1)) << "state->Stack(0) > state->Stack(1)";
  const int top = state->Pop();
  const int second = state->Pop();
  // The top chain stays on the stack and the second goes to the front of the input, so after its
  // next shift it lies above, and later after, the top chain.
  state->Push(top);
  GetSortState(*state)->InsertIntoInput(second);
}

void SortTransitionSystem::PerformAppend(ParserState* state) const {
  CHECK(state->StackSize() >= 2) << "state->StackSize() >= 2";
  const int top = state->Pop();
  // The lower chain's head stays on the stack as the head of the joined chain; the popped head
  // ends up inside it.
  const int second = state->Top();
  GetSortState(*state)->Append(second, top);
}

// For gold order 1, 0, 2 the oracle gives SH, SH, SW, SH, AP, SH, AP. With 0 under 1 the pair is
// out of order, and 0 lies between 1 and 2 in gold order, so SWAP sends 0 back. After that 0 is
// appended to 1, and then 2 is appended to that chain.
int SortTransitionSystem::GetNextGoldAction(const ParserState& state) const {
  const SortState* sort_state = GetSortState(state);
  if (IsFinalState(state)) return kNoAction;
  if (state.StackSize() < 2) return kShift;
  const int s0 = state.Stack(0);
  const int s1 = state.Stack(1);
  if (!sort_state->HasGoldPosition(s0)) return kAppend;
  if (!sort_state->HasGoldPosition(s1)) return kSwap;
  // The two chains are adjacent in gold order and no other head belongs between them, so joining
  // them now cannot misplace a token.
  if (sort_state->InOrder(s1, s0) && !InterveningTokens(state, s1, s0)) return kAppend;
  const int next = sort_state->Next();
  if (!sort_state->EndOfInput() && sort_state->InOrder(state.Top(), next) &&
      !InterveningTokens(state, state.Top(), next)) {
    return kShift;
  }
  // If the top belongs before the second chain, SWAP sends the second chain back; otherwise SHIFT
  // brings in more chains.
  return sort_state->InOrder(s0, s1) ? kSwap : kShift;
}

bool SortTransitionSystem::InterveningTokens(const ParserState& state, int a, int b) const {
  const SortState* sort_state = GetSortState(state);
  // Only chain heads on the stack and in the input are compared; tokens already inside chains are
  // not.
  if (!sort_state->HasGoldPosition(a) || !sort_state->HasGoldPosition(b)) return false;
  auto between = [&](int c) {
    return c != a && c != b && sort_state->HasGoldPosition(c) && sort_state->InOrder(a, c) &&
           sort_state->InOrder(c, b);
  };
  for (int i = 0; i < state.StackSize(); ++i) {
    if (between(state.Stack(i))) return true;
  }
  for (int k = 0; sort_state->Input(k) != SortState::kNullToken; ++k) {
    if (between(sort_state->Input(k))) return true;
  }
  return false;
}

void SortTransitionSystem::RegisterClass() {
  static absl::once_flag once;
  absl::call_once(once, [] {
    RegisterComponent<ParserTransitionSystem, SortTransitionSystem>("sort");
  });
}

namespace {
// Runs RegisterClass during static initialization so that "sort" can be created by name; call_once
// keeps repeated calls harmless.
[[maybe_unused]] const bool sort_registered = (SortTransitionSystem::RegisterClass(), true);
}  // namespace

void AddPredictedOrderToSentence(const std::vector<int>& predicted_order, Sentence* sentence) {
  CHECK(static_cast<int>(predicted_order.size()) == sentence->token_size())
      << "predicted_order.size() == sentence->token_size()";
  std::vector<std::string> words;
  // inverse maps each token to its output place. For order {2, 0, 1} it becomes {1, 2, 0}, and the
  // text becomes "c a b".
  std::vector<int> inverse(predicted_order.size(), -1);
  for (size_t i = 0; i < predicted_order.size(); ++i) {
    CHECK(predicted_order[i] >= 0 && predicted_order[i] < sentence->token_size())
        << "predicted_order[i] >= 0 && predicted_order[i] < sentence->token_size()";
    words.push_back(sentence->token(predicted_order[i]).word());
    inverse[predicted_order[i]] = static_cast<int>(i);
  }
  // Only the three written fields are cleared; the extension's other fields keep their values.
  ReorderingForSentence* reordering = sentence->MutableExtension(reordering_for_sentence);
  reordering->clear_predicted_reordered_text();
  reordering->add_predicted_reordered_text(absl::StrJoin(words, " "));
  reordering->clear_predicted_order();
  for (int token : predicted_order) reordering->add_predicted_order(token);
  reordering->clear_token_position();
  for (int position : inverse) reordering->add_token_position(position);
}

}  // namespace mobile
}  // namespace nlp_lumo
