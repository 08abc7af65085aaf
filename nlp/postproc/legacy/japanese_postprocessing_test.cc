/*
 * Tests the Japanese punctuation map: "." becomes U+3002, "," becomes U+3001, and the middle dot
 * becomes U+30FB.
 */
#include "nlp/postproc/legacy/japanese_postprocessing.h"

#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/legacy/script_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

TEST(JapanesePostProcessorTest, JapaneseMarks) {
  const JapanesePostProcessor post(i18n::languages::JAPANESE);
  EXPECT_EQ(RunPostProcessor(post, "これ は ペン です .").raw, "これはペンです\u3002");
  EXPECT_EQ(RunPostProcessor(post, "はい , そう です").raw, "はい\u3001そうです");
  EXPECT_EQ(RunPostProcessor(post, "A \u00B7 B").strings, "A \u30FB B");
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
