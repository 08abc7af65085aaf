/*
 * Tests the Thai postprocessor's spacing around set words and marks, the zero-width joins of Lao
 * and Khmer, the Burmese full stop, and the three predicates directly. Every run goes through
 * RunPostProcessor, which also checks that the token count is kept.
 */
#include "nlp/postproc/legacy/thai_postprocessing.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/legacy/script_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

constexpr char kZeroWidthSpace[] = "\u200B";

TEST(ThaiPostProcessorTest, SpacesAroundSetWordsAndMarks) {
  const ThaiPostProcessor post(i18n::languages::THAI);
  struct Case {
    std::string tokens, want;
  };
  // In "ผม ไป บริษัท แล้ว", บริษัท is an offset word, so it and the token after it get spaces. ฯ
  // is only a space-after mark, so it stays attached to กรุงเทพ and puts a space before เมือง.
  for (const Case& c : std::vector<Case>{
           {"บริษัท ABC จำกัด", "บริษัท ABC จำกัด"},
           {"ผม ไป บริษัท แล้ว", "ผมไป บริษัท แล้ว"},
           {"ขอบคุณ ครับ. ลาก่อน", "ขอบคุณ ครับ. ลาก่อน"},
           {"กรุงเทพ ฯ เมือง", "กรุงเทพฯ เมือง"},
           {"ดี แต่ แพง", "ดี แต่แพง"},
           {"ภาษา ไทย", "ภาษาไทย"},
       }) {
    EXPECT_EQ(RunPostProcessor(post, c.tokens).raw, c.want) << c.tokens;
  }
}

TEST(ThaiPostProcessorTest, KhmerAndLaoJoinWithZeroWidthSpaces) {
  const std::string zw = kZeroWidthSpace;
  const ThaiPostProcessor lao(i18n::languages::LAOTHIAN);
  // None of the Lao words is in a set, so every boundary in the unit gets U+200B.
  EXPECT_EQ(RunPostProcessor(lao, "ພາສາ ລາວ ດີ").raw, "ພາສາ" + zw + "ລາວ" + zw + "ດີ");
  // Never before the first token of a unit.
  EXPECT_EQ(RunPostProcessor(lao, "ພາສາ\tລາວ ດີ").raw, "ພາສາ\nລາວ" + zw + "ດີ");

  const ThaiPostProcessor khmer(i18n::languages::KHMER);
  // The full stop is written in Khmer and takes a space after it.
  EXPECT_EQ(RunPostProcessor(khmer, "ភាសា ខ្មែរ . ល្អ").raw,
            "ភាសា" + zw + "ខ្មែរ" + zw + "\u17D4 ល្អ");

  const ThaiPostProcessor thai(i18n::languages::THAI);
  EXPECT_EQ(RunPostProcessor(thai, "ภาษา ไทย").raw.find(zw), std::string::npos);
}

TEST(ThaiPostProcessorTest, BurmeseFullStop) {
  const ThaiPostProcessor burmese(i18n::languages::BURMESE);
  // `.strings` shows the matching strings, where the full stop already appears as U+104B.
  EXPECT_EQ(RunPostProcessor(burmese, "မြန်မာ .").strings, "မြန်မာ \u104B");
}

TEST(ThaiPostProcessorTest, Tests) {
  const ThaiPostProcessor post(i18n::languages::THAI);
  EXPECT_TRUE(post.SpaceOffset("ab."));
  // One byte long, so not an offset word despite the full stop.
  EXPECT_FALSE(post.SpaceOffset("."));
  EXPECT_TRUE(post.SpaceOffset("\u0E2F\u0EA5\u0E2F"));
  EXPECT_TRUE(post.SpaceBefore("แต่"));
  EXPECT_TRUE(post.SpaceAfter("\u104A"));
  // แต่ takes a space only before it, not after.
  EXPECT_FALSE(post.SpaceAfter("แต่"));
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
