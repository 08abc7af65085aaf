/*
 * Implements `Rule` and its `Yield`. The arity is cached when a rule is built and recounted by
 * `Deserialize`. `Apply` walks the rule's tokens in order and uses up one antecedent for each
 * nonterminal.
 */
#include "nlp/varok/nlp/rule.h"

#include "absl/log/check.h"

namespace varok_nlp {

std::string Rule::Yield::AsString(absl::string_view separator) const {
  std::string text;
  for (const Token& token : *this) {
    // A separator is written only after some text and only before a token with non-empty text. A
    // nonterminal with empty text therefore prints "<X>" right against the previous text.
    if (!text.empty() && !token.text.empty()) text.append(separator.data(), separator.size());
    if (token.type == RulePB::TERMINAL) {
      text += token.text;
    } else {
      // Any type other than TERMINAL prints as the symbol, whatever its text.
      text.append(kNonterminalSymbol.data(), kNonterminalSymbol.size());
    }
  }
  return text;
}

int Rule::Yield::Arity() const {
  int arity = 0;
  for (const Token& token : *this) {
    if (token.type == RulePB::NONTERMINAL) ++arity;
  }
  return arity;
}

// Any type other than TERMINAL gets arity 1.
Rule::Rule(absl::string_view text, RulePB_Type type)
    : yield_{Token(text, type)}, arity_(type == RulePB::TERMINAL ? 0 : 1) {}

Rule::Rule(const Yield& yield) : yield_(yield), arity_(yield.Arity()) {}

Rule::Yield Rule::Apply(absl::Span<const Yield> ants) const {
  Yield result;
  auto it = ants.begin();
  for (const Token& token : yield_) {
    if (token.type == RulePB::TERMINAL) {
      result.push_back(token);
    } else {
      // More nonterminals than antecedents is outside the contract.
      CHECK(it != ants.end()) << " rule has more nonterminals than antecedents";
      // The antecedent's tokens are copied as they are, including any nonterminals still open in
      // it.
      result.insert(result.end(), it->begin(), it->end());
      ++it;
    }
  }
  // Leftover antecedents stop the process here.
  CHECK(it == ants.end());
  return result;
}

void Rule::Serialize(RulePB* pb) const {
  // Clearing first keeps the message's earlier tokens and arity from surviving.
  pb->Clear();
  for (const Token& token : yield_) {
    RulePB::Token* token_pb = pb->add_token();
    token_pb->set_text(token.text);
    token_pb->set_type(token.type);
  }
  pb->set_arity(arity_);
}

void Rule::Deserialize(const RulePB& pb) {
  yield_.clear();
  // The message's own arity field is ignored.
  arity_ = 0;
  for (const RulePB::Token& token_pb : pb.token()) {
    yield_.emplace_back(token_pb.text(), token_pb.type());
    if (token_pb.type() == RulePB::NONTERMINAL) ++arity_;
  }
}

}  // namespace varok_nlp
