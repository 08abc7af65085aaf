/*
 * Tests that a lone "." becomes the danda for Hindi but not for Marathi, and that the Latin rules
 * still apply.
 */
#include "nlp/postproc/legacy/danda_postprocessing.h"

#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/legacy/script_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

TEST(DandaPostProcessorTest, FullStopTokenBecomesDanda) {
  const DandaPostProcessor hindi(i18n::languages::HINDI);
  // "3.5" is one token, so its dot is kept. Only the final "." maps, and the raw view attaches it
  // to "है".
  const PostprocessedText out = RunPostProcessor(hindi, "यह 3.5 है .");
  EXPECT_EQ(out.strings, "यह 3.5 है \u0964");
  EXPECT_EQ(out.raw, "यह 3.5 है\u0964");

  const DandaPostProcessor marathi(i18n::languages::MARATHI);
  EXPECT_EQ(RunPostProcessor(marathi, "हे आहे .").raw, "हे आहे.");
}

TEST(DandaPostProcessorTest, KeepsTheLatinRules) {
  const DandaPostProcessor bengali(i18n::languages::BENGALI);
  // The Latin rules capitalise "hello" and attach the final danda.
  EXPECT_EQ(RunPostProcessor(bengali, "hello world .", "Hello").raw, "Hello world\u0964");
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
