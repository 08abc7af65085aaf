// `varok_nlp::Rule`: the output side of a synchronous context-free rule, a sequence of terminal
// words and nonterminal slots. Applying a rule to the outputs of its antecedents (one per
// nonterminal, left to right) builds the output of a derivation:
//
//   Rule rule(Rule::Yield{{Rule::kNonterminalSymbol, RulePB::NONTERMINAL}, {"b", RulePB::TERMINAL}});
//   Rule::Yield ant{{"a", RulePB::TERMINAL}};
//   rule.Apply({&ant, 1}).AsString(" ");  // "a b"
//
// Passing more antecedents than the rule has nonterminals is a programming error and stops the
// process; callers pass exactly `Arity()`.
//
// A value type; no locks.
#ifndef NLP_VAROK_NLP_RULE_H_
#define NLP_VAROK_NLP_RULE_H_

#include <list>
#include <string>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/varok/nlp/rule.pb.h"

namespace varok_nlp {

class Rule {
 public:
  // The text of nonterminal tokens and the printed form of every nonterminal.
  static constexpr absl::string_view kNonterminalSymbol = "<X>";

  struct Token {
    Token(absl::string_view text, RulePB_Type type) : text(text), type(type) {}
    std::string text;
    RulePB_Type type;
  };

  // Tokens in order; positions stay valid while tokens are inserted and erased around them.
  class Yield : public std::list<Token> {
   public:
    using std::list<Token>::list;

    // The tokens joined by `separator`: terminals by their text, every other token as "<X>". A
    // token with empty text gets no separator before it, so empty terminals vanish.
    std::string AsString(absl::string_view separator) const;
    // The number of nonterminal tokens.
    int Arity() const;
  };

  Rule() = default;
  // A one-token rule; arity 1 unless the token is a terminal.
  Rule(absl::string_view text, RulePB_Type type);
  explicit Rule(const Yield& yield);

  int Arity() const { return arity_; }
  const Yield& yield() const { return yield_; }

  // The rule's tokens with each nonterminal replaced by the tokens of the next antecedent.
  Yield Apply(absl::Span<const Yield> ants) const;

  void Serialize(RulePB* pb) const;
  // Replaces the rule by the message's tokens; the arity is recounted from them.
  void Deserialize(const RulePB& pb);

 private:
  Yield yield_;
  int arity_ = 0;
};

}  // namespace varok_nlp

#endif  // NLP_VAROK_NLP_RULE_H_
