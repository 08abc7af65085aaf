/*
 * Tests the ICU engine: the table contents and that every ID instantiates, and exact romanisations
 * through the factory's CompactRomanizer and IcuRomanizer. It also checks that rapid-response
 * rules take precedence and that unlisted codes fall back to Any-Latin with one warning each. Bad
 * rapid-response bytes must fail the load. Two tests set the rules-directory flag, so they run in
 * a child process through EXPECT_EXIT, where the embedded rules are not registered yet, and report
 * through the exit code.
 */
#include "nlp/plenk/translit/api/icu_translit_model.h"

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "absl/flags/flag.h"
#include "absl/log/scoped_mock_log.h"
#include "file/base/helpers.h"
#include "file/base/options.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/translit/icu_translit_rule_loader.h"
#include "i18n/translit/icu_transliteration.h"
#include "nlp/plenk/translit/api/transliterate_rapid_response.pb.h"
#include "nlp/plenk/translit/api/translit_model_factory.h"
#include "unicode/uniset.h"
#include "unicode/unistr.h"

namespace translit {
namespace api {
namespace {

using ::testing::_;
using ::testing::HasSubstr;

// Uses EXPECT rather than ASSERT so a model is always returned; if Load failed, its transliterator
// is null and ApplyModel would stop at its CHECK.
std::unique_ptr<ICUTranslitModel> LoadedModel(const std::string& language) {
  auto model = std::make_unique<ICUTranslitModel>(language, TranslitModelConfig(), "", 1);
  const absl::Status status = model->Load();
  EXPECT_TRUE(status.ok()) << status;
  return model;
}

// True when `text` is not empty and holds no letter of a script other than Latin (modifier
// letters such as ʿ belong to no script).
bool OnlyLatinLetters(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // Letters minus Latin minus Common script. If the pattern fails to parse, status records the
  // error and the function returns false.
  icu::UnicodeSet foreign(u"[[:L:]-[:Latin:]-[:Common:]]", status);
  return U_SUCCESS(status) && !text.empty() &&
         !foreign.containsSome(icu::UnicodeString::fromUTF8(text));
}

TEST(ICUTranslitModelTest, TableHasTheLanguagesAndEveryIdInstantiates) {
  // Init is called directly because no model Load runs in this test, and CreateICUInstance needs
  // the rules registered.
  i18n_translit::ICUTransliteration::Init();
  EXPECT_EQ(kLangIdToICUId.size(), 38u);
  EXPECT_EQ(kLangIdToICUId.at("iw"), "Hebrew-Latin/BGN;Any-Latin");
  // Every ID in the table must build, so a rule name that is not registered shows up here together
  // with its language.
  for (const auto& [language, id] : kLangIdToICUId) {
    EXPECT_NE(i18n_translit::CreateICUInstance(id.c_str()), nullptr) << language << ": " << id;
  }
  EXPECT_NE(i18n_translit::CreateICUInstance("Any-Latin"), nullptr);
}

TEST(ICUTranslitModelTest, FactoryRomanisations) {
  struct Case {
    std::string language;
    std::string service;
    std::string input;
    std::string want;
  };
  // Expected outputs are exact strings, including punctuation and diacritics, and each goes
  // through the factory with the given service.
  const Case cases[] = {
      {"ru", "translate_ondevice", "Привет, мир! Съешь ёлку.", "Privet, mir! Syesh yolku."},
      {"hi", "translate_server", "नमस्ते दुनिया, कमल", "namaste duniya, kamal"},
      {"el", "translate_server", "Καλημέρα κόσμε", "Kaliméra kósme"},
      {"yue", "translate_ondevice", "廣東話", "gwong2 dung1 waa6"},
  };
  for (const Case& c : cases) {
    auto model = TranslitModelFactory::CompactRomanizer(c.language, 1, c.service,
                                                        ResourceToFileHandleMap(), "", "");
    ASSERT_TRUE(model.ok()) << c.language << ": " << model.status();
    EXPECT_EQ((*model)->GetTransliteration(c.input), c.want) << c.language;
  }
}

TEST(ICUTranslitModelTest, ThaiComesOutLatinWithACapital) {
  auto model = TranslitModelFactory::CompactRomanizer("th", 1, "translate_server",
                                                      ResourceToFileHandleMap(), "", "");
  ASSERT_TRUE(model.ok()) << model.status();
  const std::string latin = (*model)->GetTransliteration("สวัสดีครับ");
  // Only the script and the capital first letter are checked, not the full spelling.
  EXPECT_TRUE(OnlyLatinLetters(latin)) << latin;
  EXPECT_EQ(latin[0], 'S') << latin;
}

TEST(ICUTranslitModelTest, IcuRomanizerForArabicAndChinese) {
  // "ar" has no table entry, so this romanisation comes from the Any-Latin fallback; only its
  // script is checked.
  auto arabic = TranslitModelFactory::IcuRomanizer("ar", "", "");
  ASSERT_TRUE(arabic.ok()) << arabic.status();
  const std::string latin = (*arabic)->GetTransliteration("مرحبا بالعالم");
  EXPECT_TRUE(OnlyLatinLetters(latin)) << latin;

  auto chinese = TranslitModelFactory::IcuRomanizer("zh", "", "");
  ASSERT_TRUE(chinese.ok()) << chinese.status();
  // The Chinese chain reads 行 by context: háng in 银行 and xíng in 行走.
  EXPECT_EQ((*chinese)->GetTransliteration("银行 / 行走"), "yín háng / xíng zǒu");
}

TEST(ICUTranslitModelTest, RapidResponseRulesGoFirst) {
  TransliterateRapidResponseRules rules;
  TransliterateRapidResponseRule* rule = rules.add_rule();
  rule->set_source("мир");
  rule->set_target("world");
  // The rule maps мир to "world". The expected output keeps the rule's target and romanises only
  // the rest.
  auto model = TranslitModelFactory::CompactRomanizer("ru", 1, "translate_ondevice",
                                                      ResourceToFileHandleMap(),
                                                      rules.SerializeAsString(), "");
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ((*model)->GetTransliteration("Привет мир"), "Privet world");
}

TEST(ICUTranslitModelTest, UnlistedLanguagesUseAnyLatinWithAWarning) {
  // Other logs are ignored. Exactly one warning is expected for 'fr' and one for 'he', and none
  // for 'iw', which is in the table.
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _,
                       "No ICU translit ID available for language: 'fr'. Using the generic rule "
                       "'Any-Latin' for romanization."))
      .Times(1);
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _, HasSubstr("language: 'he'"))).Times(1);
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _, HasSubstr("language: 'iw'"))).Times(0);
  log.StartCapturingLogs();
  // Any-Latin leaves Latin text, including Ç, unchanged.
  EXPECT_EQ(LoadedModel("fr")->GetTransliteration("Ça va"), "Ça va");
  // Hebrew is keyed "iw"; "he" falls back to Any-Latin, which writes different letters.
  const std::string he = LoadedModel("he")->GetTransliteration("תל אביב");
  const std::string iw = LoadedModel("iw")->GetTransliteration("תל אביב");
  log.StopCapturingLogs();
  EXPECT_TRUE(OnlyLatinLetters(he)) << he;
  EXPECT_TRUE(OnlyLatinLetters(iw)) << iw;
  // Exact strings pin the difference between the fallback and the Hebrew chain for the same input.
  EXPECT_EQ(he, "ţl ʼbyb");
  EXPECT_EQ(iw, "tl ’vyv");
}

TEST(ICUTranslitModelTest, RapidResponseErrorFailsTheLoad) {
  // These bytes are rejected by the base class's rapid-response load, so Load returns INTERNAL
  // before any ICU work.
  ICUTranslitModel model("ru", TranslitModelConfig(), "\xff\xff", 1);
  EXPECT_EQ(model.Load().code(), absl::StatusCode::kInternal);
}

// In a process of its own (the embedded rules are not registered yet), a rules directory on disk
// without the files fails the load instead of stopping the process.
void LoadFromEmptyRulesDirectoryAndExit() {
  // The directory does not exist, and the flag is set before the first load in this child process.
  absl::SetFlag(&FLAGS_translit_rules_dir, ::testing::TempDir() + "/no_rules_here");
  auto model = TranslitModelFactory::CompactRomanizer("ru", 1, "translate_ondevice",
                                                      ResourceToFileHandleMap(), "", "");
  const bool failed_as_expected =
      !model.ok() &&
      std::string(model.status().message())
              .find("Could not instantiate ICU transliterator with the ID: "
                    "Russian-Latin_BGNprumofix; Any-Latin") != std::string::npos;
  // The child's gtest expectations do not reach the parent, so the outcome is carried by the exit
  // code.
  std::exit(failed_as_expected ? 0 : 1);
}

TEST(ICUTranslitModelDeathTest, DiskRulesDirectoryWithoutFilesFailsTheLoad) {
  // The threadsafe style re-executes the test binary for the child, so it starts with no rules
  // registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadFromEmptyRulesDirectoryAndExit(), ::testing::ExitedWithCode(0), "");
}

// In a process of its own, a rules directory on disk that holds the Russian rule file serves the
// romaniser: the file is registered from disk and its rule is the one the model applies.
void LoadFromDiskRulesDirectoryAndExit() {
  std::string dir = ::testing::TempDir() + "/rules_on_disk_XXXXXX";
  // mkdtemp fills in the XXXXXX suffix in place. Exit codes 2 and 3 separate setup failures from a
  // failed check (1).
  if (mkdtemp(&dir[0]) == nullptr) std::exit(2);
  const absl::Status written = file::SetContents(dir + "/Russian-Latin_BGNprumofix.txt",
                                                 "# Only one letter.\n\xD0\xB4 > D ;\n",
                                                 file::Defaults());
  if (!written.ok()) std::exit(3);
  absl::SetFlag(&FLAGS_translit_rules_dir, dir);
  ICUTranslitModel model("ru", TranslitModelConfig(), "", 1);
  const absl::Status loaded = model.Load();
  // The disk rule maps only one letter, so "DD" can come only from the file written above.
  std::exit(loaded.ok() && model.GetTransliteration("\xD0\xB4\xD0\xB4") == "DD" ? 0 : 1);
}

TEST(ICUTranslitModelDeathTest, DiskRulesDirectoryWithTheRuleFileServesTheModel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadFromDiskRulesDirectoryAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace api
}  // namespace translit
