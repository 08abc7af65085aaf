/*
 * Tests the Chinese postprocessor: curly quotes alternating within a unit in all three views,
 * full-width punctuation, and no spaces between words.
 */
#include "nlp/postproc/legacy/chinese_postprocessing.h"

#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/legacy/script_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

TEST(ChinesePostProcessorTest, StraightQuotesBecomeCurlyPerUnit) {
  const ChinesePostProcessor post(i18n::languages::CHINESE);
  // Four quotes in one unit come out left, right, left, right, and the raw view also loses every
  // space.
  const PostprocessedText two_pairs = RunPostProcessor(post, "\" 你好 \" \" 再见 \"");
  EXPECT_EQ(two_pairs.strings, "\u201C 你好 \u201D \u201C 再见 \u201D");
  EXPECT_EQ(two_pairs.raws, "\u201C 你好 \u201D \u201C 再见 \u201D");
  EXPECT_EQ(two_pairs.raw, "\u201C你好\u201D\u201C再见\u201D");

  // The count restarts in every unit.
  EXPECT_EQ(RunPostProcessor(post, "他 \"\t\" 好").strings, "他 \u201C|\u201C 好");
  // Only a token that is exactly one quote is converted.
  EXPECT_EQ(RunPostProcessor(post, "\"\" 好").strings, "\"\" 好");
}

TEST(ChinesePostProcessorTest, FullWidthPunctuationWithoutSpaces) {
  // The traditional-script language gets the same handling: "." maps to U+3002, "," to U+FF0C and
  // "!" to U+FF01.
  const ChinesePostProcessor post(i18n::languages::CHINESE_T);
  EXPECT_EQ(RunPostProcessor(post, "他 说 \" 你好 \" .").raw, "他说\u201C你好\u201D\u3002");
  EXPECT_EQ(RunPostProcessor(post, "你好 , 世界 !").raw, "你好\uFF0C世界\uFF01");
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
