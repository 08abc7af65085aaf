/*
 * Tests angle-quote alternation, its restart at each unit, and that the Latin spacing and
 * capitalisation still run.
 */
#include "nlp/postproc/legacy/kazakh_postprocessing.h"

#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/legacy/script_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

TEST(KazakhPostProcessorTest, AngleQuotesPerUnit) {
  const KazakhPostProcessor post(i18n::languages::KAZAKH);
  EXPECT_EQ(RunPostProcessor(post, "\" сәлем \"", "x").strings, "\u00AB сәлем \u00BB");
  EXPECT_EQ(RunPostProcessor(post, "\" сәлем \"", "x").raws, "\u00AB сәлем \u00BB");
  // The third quote opens again, since only the parity within the unit counts.
  EXPECT_EQ(RunPostProcessor(post, "\" \" \"", "x").strings, "\u00AB \u00BB \u00AB");
  EXPECT_EQ(RunPostProcessor(post, "\" а\t\" б", "x").strings, "\u00AB а|\u00AB б");
  // The Latin rules still run: the sentence is capitalised.
  EXPECT_EQ(RunPostProcessor(post, "ол \" иә \" деді .", "X").raw,
            "Ол \u00ABиә\u00BB деді.");
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
