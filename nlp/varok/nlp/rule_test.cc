/*
 * Tests `Rule`: substituting antecedents left to right, stopping on a wrong antecedent count, the
 * separator rules of `AsString`, the message round trip with its arity recount, tokens read with
 * an unknown type number, and the generated enum helpers.
 */
#include "nlp/varok/nlp/rule.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace varok_nlp {
namespace {

const RulePB_Type T = RulePB::TERMINAL;
const RulePB_Type NT = RulePB::NONTERMINAL;

TEST(RuleTest, ApplySubstitutesAntecedentsInOrder) {
  // Antecedent "a" fills the nonterminal, then "b" follows, giving "a b".
  const Rule rule(Rule::Yield{{Rule::kNonterminalSymbol, NT}, {"b", T}});
  EXPECT_EQ(rule.Arity(), 1);
  const std::vector<Rule::Yield> ants = {{{"a", T}}};
  EXPECT_EQ(rule.Apply(ants).AsString(" "), "a b");

  // The nonterminals are filled left to right: "1 2" goes into the first and "3" into the second.
  const Rule swap(Rule::Yield{{"x", T}, {"<X>", NT}, {"y", T}, {"<X>", NT}});
  const std::vector<Rule::Yield> two = {{{"1", T}, {"2", T}}, {{"3", T}}};
  EXPECT_EQ(swap.Arity(), 2);
  EXPECT_EQ(swap.Apply(two).AsString(" "), "x 1 2 y 3");
  // An antecedent may itself still hold a nonterminal; its tokens are copied as they are.
  const std::vector<Rule::Yield> open = {{{"<X>", NT}}, {}};
  // The first antecedent puts a nonterminal into the result and the second adds nothing, so the
  // result "x <X> y" has arity 1.
  EXPECT_EQ(swap.Apply(open).Arity(), 1);

  const Rule terminal("a", T);
  EXPECT_EQ(terminal.Arity(), 0);
  EXPECT_EQ(terminal.Apply({}).AsString(" "), "a");
  EXPECT_EQ(Rule("<X>", NT).Arity(), 1);
}

TEST(RuleDeathTest, AntecedentCountMustMatch) {
  const Rule terminal("a", T);
  const std::vector<Rule::Yield> one = {{{"b", T}}};
  // A terminal rule with one antecedent leaves it unused and fails the final check. The regex
  // escapes the parentheses.
  EXPECT_DEATH(terminal.Apply(one), "it == ants.end\\(\\)");
  const Rule two(Rule::Yield{{"<X>", NT}, {"<X>", NT}});
  // The second nonterminal finds no antecedent left.
  EXPECT_DEATH(two.Apply(one), "it != ants.end\\(\\)");
}

TEST(RuleTest, AsStringSeparators) {
  struct Case {
    Rule::Yield yield;
    const char* want;
  };
  // Empty terminals vanish without a separator. A nonterminal prints "<X>" whatever its text, and
  // with empty text it gets no separator.
  const Case kCases[] = {
      {{{"a", T}, {"", T}, {"b", T}}, "a b"},
      {{{"a", T}, {"", NT}}, "a<X>"},
      {{{"<X>", NT}, {"c", T}}, "<X> c"},
      {{{"whatever", NT}}, "<X>"},
      {{{"", T}, {"a", T}}, "a"},
      {{}, ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.yield.AsString(" "), c.want) << c.want;
  EXPECT_EQ((Rule::Yield{{"a", T}, {"b", T}}).AsString(""), "ab");
}

TEST(RuleTest, MessageRoundTripRecountsArity) {
  const Rule rule(Rule::Yield{{"a", T}, {"<X>", NT}, {"", T}});
  RulePB pb;
  // The preset arity of 7 shows that `Serialize` overwrites it with the rule's count.
  pb.set_arity(7);
  rule.Serialize(&pb);
  ASSERT_EQ(pb.token_size(), 3);
  // The empty text is still marked present, since `Serialize` sets it for every token.
  EXPECT_TRUE(pb.token(2).has_text());
  EXPECT_TRUE(pb.token(0).has_type());
  EXPECT_EQ(pb.arity(), 1);
  // `back` starts with a different token and arity, so the checks show that `Deserialize` replaces
  // both.
  Rule back("stale", NT);
  back.Deserialize(pb);
  EXPECT_EQ(back.Arity(), 1);
  EXPECT_EQ(back.yield().AsString("|"), "a|<X>");

  // The message claims arity 5, but its tokens give 1. The token with no type reads as a terminal.
  RulePB five;
  five.set_arity(5);
  five.add_token()->set_type(NT);
  five.add_token()->set_text("w");  // type absent: a terminal
  back.Deserialize(five);
  EXPECT_EQ(back.Arity(), 1);
  EXPECT_EQ(back.yield().back().type, T);
}

// The second token is built from raw bytes. After parsing it reads as a terminal "b", so the arity
// stays 0 and both words print.
TEST(RuleTest, UnknownTypeValuesReadAsTerminal) {
  RulePB pb;
  pb.add_token()->set_text("a");
  // An unknown enum number on the wire stays out of the field.
  std::string bytes = pb.SerializeAsString();
  RulePB::Token odd;
  odd.set_text("b");
  std::string token_bytes = odd.SerializeAsString() + std::string("\x10\x07", 2);
  bytes += std::string("\x0a") + static_cast<char>(token_bytes.size()) + token_bytes;
  ASSERT_TRUE(pb.ParseFromString(bytes));
  ASSERT_EQ(pb.token_size(), 2);
  Rule rule;
  rule.Deserialize(pb);
  EXPECT_EQ(rule.Arity(), 0);
  EXPECT_EQ(rule.yield().AsString(" "), "a b");
}

// Only 1 and 2 are valid values, and parsing a name is case-sensitive.
TEST(RuleTest, EnumHelpers) {
  EXPECT_TRUE(RulePB_Type_IsValid(1));
  EXPECT_TRUE(RulePB_Type_IsValid(2));
  EXPECT_FALSE(RulePB_Type_IsValid(0));
  EXPECT_FALSE(RulePB_Type_IsValid(3));
  EXPECT_EQ(RulePB_Type_Name(RulePB::NONTERMINAL), "NONTERMINAL");
  RulePB_Type type;
  EXPECT_TRUE(RulePB_Type_Parse("TERMINAL", &type));
  EXPECT_EQ(type, T);
  EXPECT_FALSE(RulePB_Type_Parse("terminal", &type));
}

}  // namespace
}  // namespace varok_nlp
