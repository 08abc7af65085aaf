#include "nlp/preproc/internal/thai_sentence_breaker.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/preproc/internal/punctuation_mapper.h"

namespace {

// `n` Thai letters (U+0E01, "ก") followed by `tail`.
std::string Thai(int n, const std::string& tail = "") {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\u0E01";
  return s + tail;
}

TEST(ThaiSentenceBreakerTest, ShouldBeBroken) {
  struct Case {
    std::string left, right, strategy;
    bool want;
  };
  ThaiSentenceBreaker breaker;
  for (const Case& c : std::vector<Case>{
           {Thai(20), Thai(20), "noneshort", true},
           {Thai(19, ","), Thai(20), "noneshort", false},
           {Thai(19, "\""), Thai(20), "noneshort", false},
           {Thai(19, "."), Thai(20), "noneshort", true},
           {Thai(4, "."), Thai(20), "noneshort", false},  // a short abbreviation
           {Thai(4, "?"), Thai(20), "noneshort", true},
           {Thai(20), Thai(3), "noneshort", false},
           {Thai(20, "!"), Thai(3), "noneshort", true},
           {Thai(9), Thai(3), "after25ng", true},
           {Thai(8), Thai(3), "after25ng", false},
           {Thai(20), "(" + Thai(3), "after25ng", false},
           {Thai(20, ","), Thai(3), "after25ng", false},
           {Thai(20), Thai(20), "after25ng noneshort", true},
           {Thai(4), Thai(20), "noneshort after25ng", false},  // noneshort wins
           {"", Thai(20), "noneshort", false},
           {Thai(20), "", "after25ng", false},
           {Thai(20, "\xFF"), Thai(20), "noneshort", true},  // invalid byte read as a space
       }) {
    EXPECT_EQ(breaker.ShouldBeBroken(c.left, c.right, c.strategy), c.want)
        << c.left << " | " << c.right << " | " << c.strategy;
  }
}

TEST(ThaiSentenceBreakerDeathTest, UnknownStrategy) {
  ThaiSentenceBreaker breaker;
  EXPECT_DEATH(breaker.ShouldBeBroken("a", "b", "other"),
               "Unrecognized Thai reordering strategy: other");
}

TEST(ThaiSentenceBreakerTest, ApplicableLetters) {
  ThaiSentenceBreaker breaker;
  EXPECT_TRUE(breaker.ContainsApplicableLetter("abc \u0E81"));  // Lao
  EXPECT_TRUE(breaker.ContainsApplicableLetter("\u1780"));      // Khmer
  EXPECT_TRUE(breaker.ContainsApplicableLetter("\u1000"));      // Myanmar
  EXPECT_TRUE(breaker.ContainsApplicableLetter("x\u0E01"));
  EXPECT_FALSE(breaker.ContainsApplicableLetter("hello"));
  EXPECT_FALSE(breaker.ContainsApplicableLetter(""));
}

TEST(ThaiSentenceBreakerTest, BreakWithoutThaiKeepsUnitsApart) {
  ThaiSentenceBreaker breaker;
  PreProcText text("one two\tthree");
  PreProcText out;
  breaker.Break(text, "noneshort", true, &out);
  EXPECT_EQ(out.GetString(" ", "|"), "one two|three");
  breaker.Break(text, "noneshort add_periods", true, &out);
  EXPECT_EQ(out.GetString(" ", "|"), "one two .|three .");
}

TEST(ThaiSentenceBreakerTest, BreakJoinsShortThaiUnits) {
  ThaiSentenceBreaker breaker;
  PreProcText text(Thai(3) + "\t" + Thai(20) + "\t" + Thai(20));
  PreProcText out;
  breaker.Break(text, "noneshort", true, &out);
  EXPECT_EQ(out.NUnits(), 2);
  breaker.Break(text, "noneshort", false, &out);
  EXPECT_EQ(out.NUnits(), 3);
  PreProcText empty;
  empty.Clear();
  breaker.Break(empty, "noneshort", true, &out);
  EXPECT_EQ(out.NUnits(), 0);
}

TEST(PunctuationMapperTest, Table) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"\u300C", "\u300C"}, {"\uFF62", "\""},  {"\u2550", "="}, {"\u2026", ":"},
           {"\u250C", "-"},      {"\u2035", "`"},   {"\u301B", "]"}, {"\u3002", "."},
           {"\uFEFF", ""},       {"\xFF\xFE", ""},  {"a", "a"},      {"", ""},
       }) {
    EXPECT_EQ(PunctuationMapper::MapPunctuation(c.in), c.want) << c.in;
  }
  const std::string unmapped = "x";
  EXPECT_EQ(&PunctuationMapper::MapPunctuation(unmapped), &unmapped);
}

}  // namespace
