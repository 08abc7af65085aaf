/*
 * Checks the Thai sentence breaker: its boundary rule on chunks made of repeated Thai letters,
 * that facts read once per chunk give the same answers as the chunks do, that an unknown strategy
 * aborts, which scripts count as applicable, and how Break regroups units. It also checks the
 * punctuation mapper's table and that it returns unmapped input without copying it.
 */
#include "nlp/preproc/internal/thai_sentence_breaker.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/str_split.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/punctuation_mapper.h"
#include "testing/multi_script_text.h"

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
  // Each row pins one side of the rules. Under noneshort, a 20-letter left breaks before a
  // 20-letter right, but a trailing comma or quote blocks the break. A period after 19 letters
  // allows it, while a period after 4 letters does not, and a question mark after 4 letters does.
  // A 3-letter right breaks only after an exclamation mark. Under after25ng, a 9-letter left
  // breaks before a 3-letter right and an 8-letter one does not.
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
    // The message prints the whole row, so a failure shows which case it was.
    EXPECT_EQ(breaker.ShouldBeBroken(c.left, c.right, c.strategy), c.want)
        << c.left << " | " << c.right << " | " << c.strategy;
  }
}

// Facts read once per chunk answer every pair as the chunks themselves do: over the words of
// generated multi-script text, with bytes that are not valid UTF-8, characters that are not
// interchange-valid (controls, U+0085, noncharacters) and closing punctuation mixed in, under
// both rules.
TEST(ThaiSentenceBreakerTest, FactsAnswerAsTheChunksDo) {
  ThaiSentenceBreaker breaker;
  const std::vector<std::string> extras = {"\xFF", "\x01", "\u0085", "\uFFFE", ".", "!",
                                           "?",     ";",    "(",      "\u201D", "\u00BF", ""};
  std::vector<std::string> chunks;
  // A fixed seed and a multiply-add step give the same chunks on every run.
  uint32_t state = 7;
  for (const std::string& line : testing_util::MultiScriptLines(7, 200000)) {
    for (absl::string_view word : absl::StrSplit(line, ' ', absl::SkipEmpty())) {
      state = state * 1103515245u + 12345u;
      std::string chunk(word);
      // Bits from 16 up choose the extra and bit 8 puts it before or after the word. This disturbs
      // the class of the first code point in some chunks and the last in others.
      const std::string& extra = extras[(state >> 16) % extras.size()];
      if ((state >> 8) % 2) {
        chunk.insert(0, extra);
      } else {
        chunk += extra;
      }
      chunks.push_back(std::move(chunk));
    }
  }
  // Guarantees that position 500 exists for the empty chunk inserted below.
  ASSERT_GT(chunks.size(), 1000u);
  chunks.insert(chunks.begin() + 500, "");  // an empty chunk on either side never breaks
  for (const char* strategy : {"noneshort", "after25ng"}) {
    for (size_t i = 0; i + 1 < chunks.size(); ++i) {
      // Facts are read anew for each side of each pair. A failure prints both chunks escaped,
      // since many hold bytes that do not print.
      ASSERT_EQ(breaker.ShouldBeBrokenByFacts(ThaiSentenceBreaker::Facts(chunks[i]),
                                              ThaiSentenceBreaker::Facts(chunks[i + 1]),
                                              strategy),
                breaker.ShouldBeBroken(chunks[i], chunks[i + 1], strategy))
          << absl::CEscape(chunks[i]) << " | " << absl::CEscape(chunks[i + 1]) << " | "
          << strategy;
    }
  }
}

TEST(ThaiSentenceBreakerDeathTest, UnknownStrategy) {
  ThaiSentenceBreaker breaker;
  // The death message must name the strategy string that was given.
  EXPECT_DEATH(breaker.ShouldBeBroken("a", "b", "other"),
               "Unrecognized Thai reordering strategy: other");
}

TEST(ThaiSentenceBreakerTest, ApplicableLetters) {
  ThaiSentenceBreaker breaker;
  EXPECT_TRUE(breaker.ContainsApplicableLetter("abc \u0E81"));  // Lao
  EXPECT_TRUE(breaker.ContainsApplicableLetter("\u1780"));      // Khmer
  EXPECT_TRUE(breaker.ContainsApplicableLetter("\u1000"));      // Myanmar
  EXPECT_TRUE(breaker.ContainsApplicableLetter("x\u0E01"));
  // Latin-only and empty text have no applicable letter.
  EXPECT_FALSE(breaker.ContainsApplicableLetter("hello"));
  EXPECT_FALSE(breaker.ContainsApplicableLetter(""));
}

TEST(ThaiSentenceBreakerTest, BreakWithoutThaiKeepsUnitsApart) {
  ThaiSentenceBreaker breaker;
  // Neither unit holds a Thai letter, so even with decide true they stay separate sentences. `out`
  // is reused, and the second expectation shows that Break replaces what it held.
  PreProcText text("one two\tthree");
  PreProcText out;
  breaker.Break(text, "noneshort", true, &out);
  EXPECT_EQ(out.GetString(" ", "|"), "one two|three");
  breaker.Break(text, "noneshort add_periods", true, &out);
  // add_periods puts a period after each unit that lacks a sentence end, joined to it by the unit
  // separator.
  EXPECT_EQ(out.GetString(" ", "|"), "one two .|three .");
}

TEST(ThaiSentenceBreakerTest, BreakJoinsShortThaiUnits) {
  ThaiSentenceBreaker breaker;
  // The 3-letter first unit is short, so under noneshort it joins the next unit and three units
  // become two. With decide false, each unit stays its own sentence.
  PreProcText text(Thai(3) + "\t" + Thai(20) + "\t" + Thai(20));
  PreProcText out;
  breaker.Break(text, "noneshort", true, &out);
  EXPECT_EQ(out.NUnits(), 2);
  breaker.Break(text, "noneshort", false, &out);
  EXPECT_EQ(out.NUnits(), 3);
  // An emptied text must give no sentences, not one empty sentence.
  PreProcText empty;
  empty.Clear();
  breaker.Break(empty, "noneshort", true, &out);
  EXPECT_EQ(out.NUnits(), 0);
}

TEST(PunctuationMapperTest, Table) {
  struct Case {
    std::string in, want;
  };
  // Rows cover characters mapped to ASCII punctuation, characters mapped to themselves, inputs
  // dropped to nothing, and letters and empty text passed through.
  for (const Case& c : std::vector<Case>{
           {"\u300C", "\u300C"}, {"\uFF62", "\""},  {"\u2550", "="}, {"\u2026", ":"},
           {"\u250C", "-"},      {"\u2035", "`"},   {"\u301B", "]"}, {"\u3002", "."},
           {"\uFEFF", ""},       {"\xFF\xFE", ""},  {"a", "a"},      {"", ""},
       }) {
    EXPECT_EQ(PunctuationMapper::MapPunctuation(c.in), c.want) << c.in;
  }
  const std::string unmapped = "x";
  // An unmapped input comes back as a reference to the very string passed in, not a copy.
  EXPECT_EQ(&PunctuationMapper::MapPunctuation(unmapped), &unmapped);
}

}  // namespace
