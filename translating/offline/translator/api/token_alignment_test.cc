/*
 * Checks two static Translator helpers on small hand-built matrices. InduceTokenAlignment turns
 * step-by-position attention, whose last row is the final output step and whose last column is the
 * end-of-sentence position, into a matrix indexed by source word and then target word. Each cell
 * sums its block and divides by the target word's subword count, and malformed input either clears
 * the output or leaves it untouched. ReplaceUnkTokens swaps every target token containing "<unk>"
 * for the source token with the highest positive score in that token's column of a
 * [source][target] matrix.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "translating/offline/translator/api/translator.h"

namespace translating {
namespace offline {
namespace translator {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;
using Matrix = std::vector<std::vector<float>>;

// Each call resets the output to a single -1 cell first, so a test can tell an untouched output
// from one that was cleared or rewritten.
Matrix Align(const std::vector<int32_t>& source_starts, const std::vector<int32_t>& target_starts,
             const Matrix& attention) {
  Matrix alignment = {{-1.0f}};
  Translator::InduceTokenAlignment(source_starts, target_starts, attention, &alignment);
  return alignment;
}

// Three output steps over four source positions (the last one end-of-sentence).
const Matrix kThreeByFour = {
    {1.0f, 2.0f, 3.0f, 4.0f},
    {5.0f, 6.0f, 7.0f, 8.0f},
    {9.0f, 10.0f, 11.0f, 12.0f},
};

TEST(InduceTokenAlignmentTest, AveragesBlocksOverTargetSubwords) {
  // Source word 0 spans columns 0-1, word 1 column 2; target word 0 spans rows 0-1.
  const Matrix alignment = Align({0, 2}, {0}, kThreeByFour);
  ASSERT_EQ(alignment.size(), 2u);
  // The four cells sum to 14 and target word 0 has two subwords, so the cell is 7. Column 3 and
  // row 2 are never read.
  EXPECT_THAT(alignment[0], ElementsAre(FloatEq((1 + 2 + 5 + 6) / 2.0f)));
  // Word 1 stops before the end-of-sentence column 3, giving (3 + 7) / 2 = 5.
  EXPECT_THAT(alignment[1], ElementsAre(FloatEq((3 + 7) / 2.0f)));
}

TEST(InduceTokenAlignmentTest, EachTargetWordGetsItsOwnRows) {
  // Target word 0 is row 0, word 1 rows 1 (row 2 is the final step).
  const Matrix alignment = Align({0, 1}, {0, 1}, kThreeByFour);
  ASSERT_EQ(alignment.size(), 2u);
  // Each target word has one subword here, so the cells are plain sums. Source word 0 is column 0
  // alone, giving 1 for row 0 and 5 for row 1.
  EXPECT_THAT(alignment[0], ElementsAre(FloatEq(1.0f), FloatEq(5.0f)));
  // Source word 1 runs from column 1 up to the end-of-sentence column, so it adds columns 1 and 2:
  // 5 for row 0 and 13 for row 1.
  EXPECT_THAT(alignment[1], ElementsAre(FloatEq(2 + 3.0f), FloatEq(6 + 7.0f)));
}

TEST(InduceTokenAlignmentTest, DividesByTargetSubwordsOnly) {
  // Two source subwords share all the attention of each of two target steps.
  const Matrix attention = {{0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  // The block sums to 2.0, and dividing by the two target subwords gives 1.0. Dividing by the
  // source subwords as well would give 0.5.
  EXPECT_THAT(Align({0}, {0}, attention), ElementsAre(ElementsAre(FloatEq(1.0f))));
}

TEST(InduceTokenAlignmentTest, SourceWordAtEndOfSentenceEndsTheRows) {
  // A source word starting at column 3, the end-of-sentence column, yields no row and ends the
  // scan, so {0, 1, 3, 2} keeps only two words even though a start of 2 follows.
  EXPECT_EQ(Align({0, 3}, {0}, kThreeByFour).size(), 1u);
  EXPECT_EQ(Align({0, 1, 3, 2}, {0}, kThreeByFour).size(), 2u);
}

TEST(InduceTokenAlignmentTest, EmptyWordStartsLeaveTheOutputAlone) {
  // When either start list is empty the function returns before writing anything, so the sentinel
  // survives.
  EXPECT_THAT(Align({}, {0}, kThreeByFour), ElementsAre(ElementsAre(-1.0f)));
  EXPECT_THAT(Align({0}, {}, kThreeByFour), ElementsAre(ElementsAre(-1.0f)));
}

TEST(InduceTokenAlignmentTest, BrokenSpansNeverReadOutsideTheMatrix) {
  struct Case {
    const char* name;
    std::vector<int32_t> source_starts, target_starts;
    Matrix attention;
    Matrix want;
  };
  // An empty want means the output was cleared. That happens for malformed attention and for any
  // bad source start except one past the end, which only ends the words. Bad target starts zero
  // only their own entry: start 7 lies past the rows, so word 1 covers row 1 alone and sums 5 + 6
  // + 7 = 18.
  const std::vector<Case> cases = {
      {"no attention rows", {0}, {0}, {}, {}},
      {"rows of unequal length", {0}, {0}, {{1, 2, 3}, {1, 2}}, {}},
      {"only the end-of-sentence column", {0}, {0}, {{1}, {1}}, {}},
      {"negative source start", {-1, 1}, {0}, kThreeByFour, {}},
      {"descending source starts", {1, 0}, {0}, kThreeByFour, {}},
      {"repeated source start", {0, 0, 1}, {0}, kThreeByFour, {}},
      // One source word spans columns 0-2; rows 0-1 of it sum to 24.
      {"target word at the final step", {0}, {0, 2}, kThreeByFour, {{12, 0}}},
      {"target word past the matrix", {0}, {0, 1, 7}, kThreeByFour, {{6, 18, 0}}},
      {"negative target start", {0}, {-4, 0}, kThreeByFour, {{0, 12}}},
      {"single output step", {0}, {0}, {{1, 2, 3}}, {{0}}},
      {"source start far past the matrix", {0, 1000}, {0}, kThreeByFour, {{12}}},
  };
  // A size mismatch stops the current case, and every message names the case and the cell.
  for (const Case& c : cases) {
    const Matrix got = Align(c.source_starts, c.target_starts, c.attention);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.want[i].size()) << c.name;
      for (size_t j = 0; j < got[i].size(); ++j) {
        EXPECT_FLOAT_EQ(got[i][j], c.want[i][j]) << c.name << " [" << i << "][" << j << "]";
      }
    }
  }
}

// Holds the boolean result and the output vector together so a test can check both.
struct Replaced {
  bool result;
  std::vector<std::string> output;
};

Replaced Replace(const std::vector<std::string>& source, const std::vector<std::string>& target,
                 const Matrix& alignment) {
  Replaced replaced;
  // Pre-filled so each test shows that the output is overwritten, not appended to.
  replaced.output = {"stale"};
  replaced.result = Translator::ReplaceUnkTokens(source, target, alignment, &replaced.output);
  return replaced;
}

TEST(ReplaceUnkTokensTest, TakesTheMostAttendedSourceToken) {
  const Replaced r = Replace({"the", "red", "house"}, {"la", "<unk>", "roja"},
                             {{0.9f, 0.1f, 0.0f}, {0.0f, 0.2f, 0.8f}, {0.1f, 0.6f, 0.1f}});
  EXPECT_TRUE(r.result);
  // Target 1 is the marker. Its column reads 0.1, 0.2 and 0.6 across the three source rows, so row
  // 2, "house", wins.
  EXPECT_THAT(r.output, ElementsAre("la", "house", "roja"));
}

TEST(ReplaceUnkTokensTest, ReplacesTheWholeToken) {
  const Replaced r = Replace({"a", "b"}, {"x<unk>y"}, {{0.2f}, {0.7f}});
  EXPECT_TRUE(r.result);
  // A token that merely contains the marker is replaced in full. Row 1's 0.7 beats 0.2, giving "b"
  // with neither "x" nor "y" kept.
  EXPECT_THAT(r.output, ElementsAre("b"));
}

TEST(ReplaceUnkTokensTest, TiesKeepTheEarlierRow) {
  // On equal scores the first row found is kept.
  EXPECT_THAT(Replace({"a", "b"}, {"<unk>"}, {{0.5f}, {0.5f}}).output, ElementsAre("a"));
}

TEST(ReplaceUnkTokensTest, NoPositiveEntryGivesEmptyToken) {
  // Column 0 holds 0.0 and -0.5, and neither is positive, so the marker becomes an empty string.
  // An empty matrix does the same for every marker and still reports true.
  const Replaced zero = Replace({"a", "b"}, {"<unk>", "ok"}, {{0.0f, 1.0f}, {-0.5f, 1.0f}});
  EXPECT_TRUE(zero.result);
  EXPECT_THAT(zero.output, ElementsAre("", "ok"));
  const Replaced no_rows = Replace({"a"}, {"<unk>", "<unk>"}, {});
  EXPECT_TRUE(no_rows.result);
  EXPECT_THAT(no_rows.output, ElementsAre("", ""));
}

TEST(ReplaceUnkTokensTest, WithoutMarkerCopiesTheTarget) {
  const Replaced r = Replace({"a"}, {"la", "casa"}, {{1.0f, 1.0f}});
  // False means no token held the marker, yet the output is still rewritten with a copy of the
  // target.
  EXPECT_FALSE(r.result);
  EXPECT_THAT(r.output, ElementsAre("la", "casa"));
  EXPECT_THAT(Replace({"a"}, {}, {}).output, IsEmpty());
}

TEST(ReplaceUnkTokensTest, ReadsOnlyRowsAndEntriesThatExist) {
  // The third row has no source token and the first row no entry for target 1.
  const Replaced r = Replace({"a", "b"}, {"ok", "<unk>"}, {{0.9f}, {0.1f, 0.2f}, {0.5f, 0.9f}});
  EXPECT_TRUE(r.result);
  EXPECT_THAT(r.output, ElementsAre("ok", "b"));
}

}  // namespace
}  // namespace translator
}  // namespace offline
}  // namespace translating
