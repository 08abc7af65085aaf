/*
 * Tests the Polynesian postprocessor: the sizes and shape of both whitelists, the
 * apostrophe-to-ʻokina rule word by word, the verbose and error logging, and the rule applied to
 * tokens after the Latin passes. It also checks that the lists are loaded only once per process.
 */
#include "nlp/postproc/legacy/polynesian_postprocessing.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/legacy/polynesian_postprocessing_okina_whitelist.h"
#include "nlp/postproc/legacy/script_test_util.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

TEST(PolynesianPostProcessorTest, Whitelists) {
  // Pins the raw byte length, so any edit to the Hawaiian word string must update this number and
  // the set size below.
  EXPECT_EQ(std::strlen(kHawaiianOkinaInitialWords), 6870u);
  const PolynesianPostProcessor hawaiian(i18n::languages::HAWAIIAN);
  const PolynesianPostProcessor samoan(i18n::languages::SAMOAN);
  EXPECT_EQ(hawaiian.GetWhitelist().size(), 758u);
  EXPECT_EQ(samoan.GetWhitelist().size(), 12u);
  for (const auto* list : {&hawaiian.GetWhitelist(), &samoan.GetWhitelist()}) {
    for (absl::string_view word : *list) {
      EXPECT_TRUE(absl::StartsWith(word, "\u02BB")) << word;
    }
  }
  EXPECT_THAT(hawaiian.GetWhitelist(), Contains("\u02BBoh\u02BB\u014C"));
  EXPECT_THAT(samoan.GetWhitelist(), Contains("\u02BBotautol\u00FA"));
}

TEST(PolynesianPostProcessorTest, Okinas) {
  struct Case {
    i18n::languages::Language language;
    std::string word, want;
  };
  // "'Ohana" is found after ASCII lower-casing and keeps its capital. A lone apostrophe has no
  // vowel after it. MAORI has an empty list, so only its medial apostrophe converts.
  for (const Case& c : std::vector<Case>{
           {i18n::languages::HAWAIIAN, "'ohana", "\u02BBohana"},
           {i18n::languages::HAWAIIAN, "'apple", "'apple"},
           {i18n::languages::HAWAIIAN, "ha'aha'a", "ha\u02BBaha\u02BBa"},
           {i18n::languages::HAWAIIAN, "'Ohana", "\u02BBOhana"},
           {i18n::languages::HAWAIIAN, "it's", "it's"},
           {i18n::languages::HAWAIIAN, "'", "'"},
           {i18n::languages::SAMOAN, "'ua", "\u02BBua"},
           {i18n::languages::SAMOAN, "'ohana", "'ohana"},
           {i18n::languages::MAORI, "'ohana", "'ohana"},
           {i18n::languages::MAORI, "wha'a", "wha\u02BBa"},
       }) {
    const PolynesianPostProcessor post(c.language);
    EXPECT_EQ(post.NormalizeApostrophesToOkinas(c.word), c.want) << c.word;
  }
}

TEST(PolynesianPostProcessorTest, KeptApostropheIsExplainedAtVerbosityThree) {
  const PolynesianPostProcessor post(i18n::languages::HAWAIIAN);
  // The first GetWhitelist call builds the lists and logs their INFO line; calling it before the
  // collector starts keeps that line out.
  post.GetWhitelist();  // its one-time loading line is not part of this test
  // Returns the earlier level so it can be restored below; the module name matches the processor's
  // source file.
  const int previous = absl::SetVLogLevel("polynesian_postprocessing", 3);
  testing_util::ScopedLogCollector log;
  post.NormalizeApostrophesToOkinas("'apple");
  post.NormalizeApostrophesToOkinas("ha'a");
  absl::SetVLogLevel("polynesian_postprocessing", previous);
  // "'apple" logs only the kept-apostrophe line, because its result equals the input. "ha'a" logs
  // only the change line.
  EXPECT_THAT(log.texts(),
              ElementsAre("'apple is not on \u02BBokina-initial whitelist, so the initial "
                          "apostrophe in 'apple was not converted to an \u02BBokina",
                          "\u02BBOkina normalization changed ha'a into ha\u02BBa"));
}

TEST(PolynesianPostProcessorTest, OtherLanguagesLogAnError) {
  const PolynesianPostProcessor maori(i18n::languages::MAORI);
  testing_util::ScopedLogCollector log;
  // The error comes from the whitelist lookup, which runs only for a word that starts with an
  // apostrophe before a vowel.
  maori.NormalizeApostrophesToOkinas("'ohana");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("PolynesianPostProcessor used for a language other than Hawaiian or "
                       "Samoan."));
}

TEST(PolynesianPostProcessorTest, TokensGetOkinasAfterTheLatinRules) {
  const PolynesianPostProcessor post(i18n::languages::HAWAIIAN);
  // The raw string attaches the period, while the matching strings keep it as a token. Both carry
  // the ʻokinas, because FinishPostProcessing overwrites both strings.
  const PostprocessedText out = RunPostProcessor(post, "'ohana ha'aha'a .", "x", true);
  EXPECT_EQ(out.raw, "\u02BBohana ha\u02BBaha\u02BBa.");
  EXPECT_EQ(out.strings, "\u02BBohana ha\u02BBaha\u02BBa .");
}

// The lists are built once per process; the death-test child is a fresh process, so it sees the
// first build.
TEST(PolynesianPostProcessorDeathTest, LoadingIsLoggedOnce) {
  // The threadsafe style starts the child as a new run of the test binary, so its lists are
  // unbuilt even if earlier tests in the parent built them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto count_loads = [] {
    testing_util::ScopedLogCollector log;
    const PolynesianPostProcessor hawaiian(i18n::languages::HAWAIIAN);
    hawaiian.GetWhitelist();
    PolynesianPostProcessor(i18n::languages::SAMOAN).GetWhitelist();
    hawaiian.GetWhitelist();
    int loads = 0;
    for (const std::string& line : log.texts(absl::LogSeverity::kInfo)) {
      if (line == "Loaded 758 Hawaiian words and 12 Samoan words into okina-initial "
                  "whitelists.") {
        ++loads;
      }
    }
    // The exit status carries the count of load lines; three lookups across two languages must
    // give exactly 1.
    std::exit(loads);
  };
  EXPECT_EXIT(count_loads(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
