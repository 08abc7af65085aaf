/*
 * Tests the Korean postprocessor: the particle data and lookup, the spacing table, the "--"
 * rewrite in both strings, quote parity across units, and that the two flags have no effect and no
 * casing or mapping runs.
 */
#include "nlp/postproc/legacy/korean_postprocessing.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/legacy/korean_particles.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {
namespace {

// Builds a fresh postprocessor for each call and checks for an OK status and an unchanged token
// count. Units are joined by line feeds.
std::string Render(const std::string& tokens, bool is_partial_sentence = false,
                   bool is_title_or_headline = false) {
  const KoreanPostProcessor post(i18n::languages::KOREAN);
  PreProcText text(tokens);
  const int count = text.NTokens();
  EXPECT_TRUE(post.PostProcess(i18n::languages::KOREAN, "", is_partial_sentence,
                               is_title_or_headline, &text)
                  .ok());
  EXPECT_EQ(text.NTokens(), count) << tokens;
  return text.GetRawString(" ", "\n");
}

TEST(KoreanPostProcessorTest, ParticleText) {
  EXPECT_EQ(std::strlen(kKoreanParticles), 6256u);
  const KoreanPostProcessor post(i18n::languages::KOREAN);
  // The split yields 690 entries plus an empty piece at each end, which the set stores once as "".
  EXPECT_EQ(post.NumParticles(), 691);  // 690 and the empty string
  EXPECT_TRUE(post.IsParticle(""));
  EXPECT_TRUE(post.IsParticle("가"));
  EXPECT_TRUE(post.IsParticle("화할"));
  EXPECT_FALSE(post.IsParticle("밥"));
}

TEST(KoreanPostProcessorTest, Spacing) {
  struct Case {
    std::string tokens, want;
  };
  // Each row exercises one branch: particles, hyphens, straight quotes by parity, punctuation,
  // brackets, curly quotes (the closing one gives no space after it), and the first-token rule.
  for (const Case& c : std::vector<Case>{
           {"친구 와 밥 을 먹었다", "친구와 밥을 먹었다"},
           {"저 는", "저는"},
           {"A - B", "A-B"},
           {"A -- B", "A - B"},
           {"그 는 \" 안녕 \" 라고 말했다", "그는 \"안녕\"라고 말했다"},
           {"네 , 좋아요 .", "네, 좋아요."},
           {"( 괄호 ) 안", "(괄호) 안"},
           {"\u201C 인용 \u201D 끝", "\u201C인용\u201D끝"},
           {"' 작은 ' 따옴표", "'작은'따옴표"},
           // A unit's first token never takes a space, not even an opening quote.
           {"\u201C 시작", "\u201C시작"},
           {"\" 시작", "\"시작"},
       }) {
    EXPECT_EQ(Render(c.tokens), c.want) << c.tokens;
  }
}

TEST(KoreanPostProcessorTest, DoubleHyphenBecomesOneInBothStrings) {
  const KoreanPostProcessor post(i18n::languages::KOREAN);
  PreProcText text("A -- B");
  ASSERT_TRUE(post.PostProcess(i18n::languages::KOREAN, "", false, false, &text).ok());
  EXPECT_EQ(text.GetUnit(0)->GetToken(1)->string_, "-");
  EXPECT_EQ(text.GetUnit(0)->GetToken(1)->raw_string_, "-");
}

TEST(KoreanPostProcessorTest, QuoteParityRunsAcrossUnits) {
  // The quote opened in the first unit is closed by the first quote of the second.
  EXPECT_EQ(Render("그 \" 안녕\t잘가 \" 라고"), "그 \"안녕\n잘가\"라고");
}

TEST(KoreanPostProcessorTest, FlagsChangeNothing) {
  const std::string tokens = "Hello 친구 와 \" 안녕 \" .";
  // The flags are not read, so the output matches the default call.
  EXPECT_EQ(Render(tokens, true, false), Render(tokens));
  EXPECT_EQ(Render(tokens, false, true), Render(tokens));
  // No casing or mapping runs.
  EXPECT_EQ(Render("hello , world ."), "hello, world.");
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
