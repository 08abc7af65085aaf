/*
 * Checks the legacy text model through its public calls. The tests cover how strings become units
 * and tokens, how GetRawString applies each spacing flag, the null and abort behaviour of bad
 * indexes, and worked cases of BreakUnitsLongerThan. Units renders the matching strings with "|"
 * between units so expected splits read as a single string.
 */
#include "nlp/preproc/internal/preproc_text.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The units' matching strings, tokens joined by spaces and units by "|".
std::string Units(const PreProcText& text) { return text.GetString(" ", "|"); }

TEST(PreProcTextTest, SetFromStrings) {
  struct Case {
    std::string in;
    int units, tokens;
    std::string raw;
  };
  // "" is one empty unit. Empty parts between tabs are kept as empty units. Extra spaces vanish. A
  // newline stays inside its token.
  for (const Case& c : std::vector<Case>{
           {"", 1, 0, ""},
           {"a\t\tb", 3, 2, "a\n\nb"},
           {"  a   b ", 1, 2, "a b"},
           {"a\nb c", 1, 2, "a\nb c"},
       }) {
    PreProcText text(c.in);
    EXPECT_EQ(text.NUnits(), c.units) << c.in;
    EXPECT_EQ(text.NTokens(), c.tokens) << c.in;
    EXPECT_EQ(text.GetRawString(" ", "\n"), c.raw) << c.in;
  }
}

TEST(PreProcTextTest, AttachedTokensJoinWithoutSeparator) {
  TextUnit unit;
  // Attached tokens suppress the separator before the next output, giving "a-b" with no "_".
  unit.AppendToken("a", "a", true, true, false);
  unit.AppendToken("-", "-", true, true, false);
  unit.AppendToken("b");
  EXPECT_EQ(unit.GetRawString("_", "~"), "a-b");
}

TEST(PreProcTextTest, AttachmentCarriesAcrossAnEmptyOutput) {
  TextUnit unit;
  unit.AppendToken("a");
  unit.AppendToken("x", "", true, true, false);
  unit.AppendToken("b");
  EXPECT_EQ(unit.GetRawString(" ", "~"), "ab");
}

TEST(PreProcTextTest, BothSeparatorsInOrder) {
  PreProcText text;
  TextUnit* unit = text.AppendNewUnit();
  // The first output ignores its flags. "b" gets the token separator and then the zero-width one.
  unit->AppendToken("zw", "zw", true, false, true);  // first output: no separator
  unit->AppendToken("a");
  unit->AppendToken("b", "b", true, false, true);
  EXPECT_EQ(text.GetRawString(" ", "\n"), "zw a \u200Bb");
}

TEST(PreProcTextTest, GetStringSkipsEmptyMatchingStrings) {
  TextUnit unit;
  // Tokens with an empty matching form are dropped from GetString, although their outputs "x" and
  // "y" are not.
  unit.AppendToken("", "x", true);
  unit.AppendToken("a");
  unit.AppendToken("", "y", true);
  unit.AppendToken("b");
  EXPECT_EQ(unit.GetString(" ", "|"), "a b");
}

TEST(PreProcTextTest, TokenContextAtTheEdges) {
  TextUnit unit;
  unit.AppendToken("only");
  Token *prev = nullptr, *cur = nullptr, *next = nullptr;
  EXPECT_EQ(unit.GetTokenContext(0, &prev, &cur, &next)->string_, "only");
  EXPECT_EQ(prev, nullptr);
  EXPECT_EQ(next, nullptr);
}

TEST(PreProcTextDeathTest, TokenIndexOutOfRange) {
  TextUnit unit;
  unit.AppendToken("a");
  // Both an index past the end and a negative index abort with the CHECK message.
  EXPECT_DEATH(unit.GetToken(1), "index < tokens_->size");
  EXPECT_DEATH(unit.GetConstToken(-1), "index < tokens_->size");
}

TEST(PreProcTextTest, GetUnitOutOfRangeIsNull) {
  PreProcText text("a\tb");
  EXPECT_EQ(text.GetUnit(-1), nullptr);
  EXPECT_EQ(text.GetUnit(2), nullptr);
  ASSERT_NE(text.GetUnit(1), nullptr);
  EXPECT_EQ(text.GetUnit(1)->GetToken(0)->string_, "b");
}

TEST(PreProcTextTest, SetFromUnitCopiesFlags) {
  TextUnit unit;
  // Set(const TextUnit&) copies whole tokens, so both strings and all three flags survive.
  unit.AppendToken("a", "A", false, true, true);
  PreProcText text;
  text.Set(unit);
  const Token* copy = text.GetUnit(0)->GetConstToken(0);
  EXPECT_EQ(copy->raw_string_, "A");
  EXPECT_FALSE(copy->space_precedes_);
  EXPECT_TRUE(copy->attached_to_next_);
  EXPECT_TRUE(copy->zero_width_space_precedes_);
}

TEST(PreProcTextTest, BreakUnitsLongerThan) {
  struct Case {
    std::string in;
    int n;
    bool split;
    std::string want;
  };
  // Second case: no unit exceeds 2 tokens, so nothing changes. Fourth case: with n=1 every
  // punctuation token becomes its own unit.
  for (const Case& c : std::vector<Case>{
           {"a b , c d e f", 3, true, "a b ,|c|d e f"},
           {"a b\tc", 2, false, "a b|c"},
           {"x y z ,", 3, true, "x|y z ,"},  // a find at the run's last token counts as none
           {"a , , ,", 1, true, "a|,|,|,"},
           {"a b c", 0, false, "a b c"},
           {"a b c", -2, false, "a b c"},
       }) {
    PreProcText text(c.in);
    EXPECT_EQ(text.BreakUnitsLongerThan(c.n), c.split) << c.in << " n=" << c.n;
    EXPECT_EQ(Units(text), c.want) << c.in << " n=" << c.n;
  }
}

TEST(PreProcTextTest, FromWords) {
  // Both the constructor and AppendNewUnit make one token per word, keeping the vector's order.
  std::vector<std::string> words = {"a", "b"};
  PreProcText text(&words);
  text.AppendNewUnit(&words);
  EXPECT_EQ(Units(text), "a b|a b");
}

}  // namespace
