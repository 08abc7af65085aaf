/*
 * Checks both readers: terms split at their last blank, empty terms, each error message with how
 * many pairs stay appended, and the minimum and maximum of the general reader.
 */
#include "nlp/lumo/components/common/mobile/term_frequency_map.h"

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing_util::ScopedLogCollector;

TEST(TermFrequencyMapTest, ReadsTermsWithInnerBlanks) {
  std::vector<std::pair<std::string, int64_t>> terms;
  // "a b 5" splits at its last blank into term "a b" and count 5. Two equal counts in a row are
  // allowed.
  EXPECT_TRUE(ReadTermFrequencyMap("2\na b 5\nc 5", &terms));
  EXPECT_THAT(terms, ElementsAre(Pair("a b", 5), Pair("c", 5)));
  std::vector<std::string> words = {"kept"};
  // The trailing "ignored" line lies past the two announced terms, so it is never read, and the
  // existing "kept" entry stays in front.
  EXPECT_TRUE(ReadTermsFromTermFrequencyMap("2\na b 5\nc 5\nignored", &words));
  EXPECT_THAT(words, ElementsAre("kept", "a b", "c"));
}

TEST(TermFrequencyMapTest, EmptyTermAndZeroCount) {
  std::vector<std::pair<std::string, int64_t>> terms;
  // In " 4" the last blank is at position 0, so the term is the empty text before it.
  EXPECT_TRUE(ReadTermFrequencyMap("1\n 4\n", &terms));
  EXPECT_THAT(terms, ElementsAre(Pair("", 4)));
  terms.clear();
  // With zero terms the loop never runs, so whatever follows is not parsed.
  EXPECT_TRUE(ReadTermFrequencyMap("0\nwhatever follows\n", &terms));
  EXPECT_THAT(terms, IsEmpty());
}

TEST(TermFrequencyMapTest, RefusesMalformedText) {
  struct Case {
    std::string text;
    std::string message;
    size_t pairs_kept;
  };
  const std::vector<Case> cases = {
      {"", "Unable to read line with num terms", 0},
      {"two\n", "Problem parsing num terms from line \"two\"", 0},
      {"-1\n", "Number of terms should be >= 0, not -1", 0},
      {"1", "Unable to read line for term #0", 0},
      {"1\nx 0", "Line #0 does not have the form <something> <positive_integer>: \"x 0\"", 0},
      {"1\nx", "Line #0 does not have the form <something> <positive_integer>: \"x\"", 0},
      {"1\nx -3", "Line #0 does not have the form <something> <positive_integer>: \"x -3\"", 0},
      {"2\nx 3\ny 4", "Terms not listed in decreasing order of frequency: 3 < 4", 1},
      {"3\nx 3\ny 3\n", "Unable to read line for term #2", 2},
  };
  // Each case also runs through the terms reader, which must add nothing even where the pairs
  // reader kept some.
  for (const Case& c : cases) {
    ScopedLogCollector log;
    std::vector<std::pair<std::string, int64_t>> terms;
    EXPECT_FALSE(ReadTermFrequencyMap(c.text, &terms)) << c.text;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains(c.message)) << c.text;
    EXPECT_EQ(terms.size(), c.pairs_kept) << c.text;
    std::vector<std::string> words;
    EXPECT_FALSE(ReadTermsFromTermFrequencyMap(c.text, &words));
    EXPECT_THAT(words, IsEmpty()) << "the terms reader adds nothing on failure";
  }
}

TEST(TermFrequencyMapTest, GeneralReaderAppliesMinimumAndMaximum) {
  StringInputBuffer buffer("4\na 9\nb 5\nc 2\nd 1\n");
  std::vector<std::pair<std::string, int64_t>> terms;
  // The minimum of 3 drops c (count 2) although its line is read. The maximum of 3 stops before d,
  // so only a and b remain.
  EXPECT_TRUE(::nlp_lumo::ReadTermFrequencyMap<std::string>(&buffer, 3, 3, &terms));
  EXPECT_THAT(terms, ElementsAre(Pair("a", 9), Pair("b", 5)));
}

TEST(StringInputBufferTest, SplitsLines) {
  StringInputBuffer buffer("a\n\nb");
  std::string line;
  std::vector<std::string> lines;
  while (buffer.ReadLine(&line)) lines.push_back(line);
  EXPECT_THAT(lines, ElementsAre("a", "", "b"));
  StringInputBuffer trailing("a\n");
  absl::string_view view;
  EXPECT_TRUE(trailing.ReadLine(&view));
  // After "a\n" nothing remains, so the second read reports no line rather than an empty one.
  EXPECT_FALSE(trailing.ReadLine(&view)) << "nothing after the last newline is no line";
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
