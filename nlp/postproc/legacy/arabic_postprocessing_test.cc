/*
 * Tests ArabicPostProcessor through RunPostProcessor. Each case compares the raw text and the
 * strings view. The cases cover ASCII punctuation mapped to Arabic marks, the "@" glue marker,
 * glue that stops at a unit break, and DeNormalizeToken on mapped, unmapped and invalid input.
 */
#include "nlp/postproc/legacy/arabic_postprocessing.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/legacy/script_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

TEST(ArabicPostProcessorTest, PunctuationAndGlue) {
  const ArabicPostProcessor post(i18n::languages::ARABIC);
  struct Case {
    std::string tokens, want_raw, want_strings;
  };
  // In raw the glued pieces join with no space, while the strings view only drops the "@" and
  // keeps the token boundary: "ب@ البيت" gives "بالبيت" raw but "ب البيت" as strings.
  for (const Case& c : std::vector<Case>{
           {"كيف حالك ?", "كيف حالك\u061F", "كيف حالك \u061F"},
           {"50%", "50\u066A", "50\u066A"},
           {"a,b;c", "a\u060Cb\u061Bc", "a\u060Cb\u061Bc"},
           {"ب@ البيت", "بالبيت", "ب البيت"},
           {"ال @كتاب", "الكتاب", "ال كتاب"},
           // A lone "@" stays and neither uses nor ends a pending glue.
           {"ب@ @ البيت", "ب @البيت", "ب @ البيت"},
           {"x @ y", "x @ y", "x @ y"},
           // "@@" empties its token and joins its neighbours.
           {"x @@ y", "xy", "x y"},
       }) {
    const PostprocessedText out = RunPostProcessor(post, c.tokens);
    EXPECT_EQ(out.raw, c.want_raw) << c.tokens;
    EXPECT_EQ(out.strings, c.want_strings) << c.tokens;
  }
}

TEST(ArabicPostProcessorTest, GlueDoesNotCrossUnits) {
  const ArabicPostProcessor post(i18n::languages::URDU);
  // The tab starts a second unit, so the "@" ending the first unit is dropped without joining
  // "البيت", and the units stay apart on separate lines.
  EXPECT_EQ(RunPostProcessor(post, "ب@\tالبيت كتاب").raw, "ب\nالبيت كتاب");
}

TEST(ArabicPostProcessorTest, DeNormalizeTokenReportsChange) {
  const ArabicPostProcessor post(i18n::languages::PERSIAN);
  std::string out = "prefix:";
  // The mapped form is appended after what out already holds; true reports that a mapping changed
  // the token.
  EXPECT_TRUE(post.DeNormalizeToken("?", &out));
  EXPECT_EQ(out, "prefix:\u061F");
  out.clear();
  EXPECT_FALSE(post.DeNormalizeToken("كتاب", &out));
  EXPECT_EQ(out, "كتاب");
  // Bytes that start no valid character pass through.
  out.clear();
  EXPECT_FALSE(post.DeNormalizeToken("\xD8", &out));
  EXPECT_EQ(out, "\xD8");
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
