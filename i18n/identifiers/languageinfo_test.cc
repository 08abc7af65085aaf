#include "i18n/identifiers/languageinfo.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "unicode/uscript.h"

namespace i18n_identifiers {
namespace {

// Parses tag text with the same converter LanguageInfo uses to parse its answers back.
LanguageCode Code(absl::string_view text) {
  return LanguageCodeConverter::GetSingleton().FromOther(text);
}

// The likely subtags of `text` as text; "<none>" for an empty answer.
std::string Likely(absl::string_view text) {
  auto result = LanguageInfo::GetSingleton()->AddLikelySubtags(Code(text));
  return result.has_value() ? std::string(result->ToString()) : "<none>";
}

// Like Likely, for MinimizeSubtags.
std::string Minimized(absl::string_view text) {
  auto result = LanguageInfo::GetSingleton()->MinimizeSubtags(Code(text));
  return result.has_value() ? std::string(result->ToString()) : "<none>";
}

// The four-letter name of a script, so failures print readable text.
absl::string_view ScriptName(ScriptCode script) {
  return ScriptCodeConverter::GetSingleton()->ToOther(script);
}

// One input tag and the expected answer text.
struct Case {
  absl::string_view in, want;
};

// Traces: "und-TW" has no script, so the first key tried is "und-TW", whose row zh-Hant-TW
// supplies all three subtags. Empty input stops at the empty-language check before any lookup.
TEST(LanguageInfoTest, AddLikelySubtags) {
  for (const Case& c : std::vector<Case>{
           {"zh", "zh-Hans-CN"},
           {"zh-TW", "zh-Hant-TW"},
           {"zh-Hant", "zh-Hant-TW"},
           {"und", "en-Latn-US"},
           {"sr", "sr-Cyrl-RS"},
           {"sr-Latn", "sr-Latn-RS"},  // the language row fills only the region
           {"en-US", "en-Latn-US"},
           {"und-TW", "zh-Hant-TW"},
           {"und-Latn-RS", "sr-Latn-RS"},
           {"zh-Hans-TW", "zh-Hans-TW"},  // given subtags win
           {"iw", "iw-Hebr-IL"},
           {"he", "iw-Hebr-IL"},  // folded to iw before the lookup
           {"en-u-ca-buddhist-x-foo", "en-Latn-US-u-ca-buddhist-x-foo"},
           {"de-CH-1996", "de-Latn-CH-1996"},
           {"qaa", "<none>"},  // private-use language: no row for it or its combinations
           {"", "<none>"},
       }) {
    EXPECT_EQ(Likely(c.in), c.want) << "in: " << c.in;
  }
}

// Trace for "zh-Hant": the full form is zh-Hant-TW. The bare "zh" completes to zh-Hans-CN and
// fails, there is no region trial, and "zh-Hant" completes back to zh-Hant-TW, so it is kept.
// "und" stays "und" because its own completion matches.
TEST(LanguageInfoTest, MinimizeSubtags) {
  for (const Case& c : std::vector<Case>{
           {"zh-Hans-CN", "zh"},
           {"zh-TW", "zh-TW"},
           {"zh-Hant-TW", "zh-TW"},
           {"zh-Hant", "zh-Hant"},  // no region: the region trial is skipped
           {"sr-Latn-RS", "sr-Latn"},
           {"und", "und"},
           {"en-Latn-US-u-ca-buddhist", "en-u-ca-buddhist"},
           {"qaa", "<none>"},
       }) {
    EXPECT_EQ(Minimized(c.in), c.want) << "in: " << c.in;
  }
}

// A code's own subtags win without a lookup ("sr-Latn", "pt-AO"). "qaa" has no row, so the unknown
// script and the default region, shown as ZZ, come back.
TEST(LanguageInfoTest, LikelyScriptAndRegion) {
  const LanguageInfo* info = LanguageInfo::GetSingleton();
  EXPECT_EQ(ScriptName(info->GetLikelyScriptCode(Code("sr"))), "Cyrl");
  EXPECT_EQ(ScriptName(info->GetLikelyScriptCode(Code("sr-Latn"))), "Latn");
  EXPECT_EQ(info->GetLikelyScriptCode(Code("qaa")), kUnknownScript);
  EXPECT_EQ(info->GetLikelyRegionCode(Code("pt")).ToString(), "BR");
  EXPECT_EQ(info->GetLikelyRegionCode(Code("pt-AO")).ToString(), "AO");
  EXPECT_EQ(info->GetLikelyRegionCode(Code("qaa")).ToString(), "ZZ");
}

// The explicit script of "zh-Hant-CN" is returned even though CN alone would complete to Hans.
// "ja" is not Chinese and gets Zzzz.
TEST(LanguageInfoTest, ChineseScriptCode) {
  for (const Case& c : std::vector<Case>{{"zh", "Hans"},
                                         {"zh-CN", "Hans"},
                                         {"zh-TW", "Hant"},
                                         {"zh-HK", "Hant"},
                                         {"zh-MO", "Hant"},
                                         {"zh-Hant-CN", "Hant"},  // its own script wins
                                         {"ja", "Zzzz"}}) {
    EXPECT_EQ(ScriptName(LanguageInfo::GetSingleton()->GetChineseScriptCode(Code(c.in))), c.want)
        << "in: " << c.in;
  }
}

// Density follows the likely script; "qaa" has none and falls to the default of 1.
TEST(LanguageInfoTest, ScriptDensity) {
  struct DensityCase {
    absl::string_view in;
    int want;
  };
  for (const DensityCase& c : std::vector<DensityCase>{
           {"ja", 2}, {"ko", 3}, {"zh", 3}, {"en", 1}, {"am", 2}, {"qaa", 1}}) {
    EXPECT_EQ(LanguageInfo::GetSingleton()->GetScriptDensity(Code(c.in)), c.want)
        << "in: " << c.in;
  }
}

// Book Pahlavi is checked through the script-level call, since none of the language cases here
// reaches it.
TEST(LanguageInfoTest, DirectionAndCase) {
  const LanguageInfo* info = LanguageInfo::GetSingleton();
  EXPECT_TRUE(info->IsRightToLeftLanguage(Code("ar")));
  EXPECT_TRUE(info->IsRightToLeftLanguage(Code("iw")));
  EXPECT_FALSE(info->IsRightToLeftLanguage(Code("en")));
  EXPECT_TRUE(LanguageInfo::IsRightToLeftScript(
      i18n_utils::ScriptCodeFromUScriptCode(USCRIPT_BOOK_PAHLAVI)));
  EXPECT_TRUE(info->HasCapitalization(Code("ru")));
  EXPECT_FALSE(info->HasCapitalization(Code("ja")));
}

// Codes without a region are completed first ("en" to en-Latn-US, "pt" to pt-Latn-BR).
// "en-u-cu-eur" skips completion because of its cu keyword. "qaa" cannot be completed, and ICU's
// answer for it is expected to map to XXX.
TEST(LanguageInfoTest, Currency) {
  for (const Case& c : std::vector<Case>{{"en", "USD"},
                                         {"en-GB", "GBP"},
                                         {"de-CH", "CHF"},
                                         {"pt", "BRL"},
                                         {"en-AQ", "XXX"},
                                         {"en-u-cu-eur", "EUR"},
                                         {"qaa", "XXX"}}) {
    EXPECT_EQ(LanguageInfo::GetSingleton()->GetCurrency(Code(c.in)).ToString(), c.want)
        << "in: " << c.in;
  }
}

// The second call replaces language, script and region and passes an empty variant list, so 1996
// and CH are dropped while the -u-co-phonebk extension of `base` stays. A root base has no
// language and returns root, whose text is empty.
TEST(LanguageInfoTest, CreateLanguageCode) {
  const LanguageInfo* info = LanguageInfo::GetSingleton();
  const LanguageCode base = Code("de-CH-1996-u-co-phonebk");
  EXPECT_EQ(info->CreateLanguageCode(absl::nullopt, absl::nullopt, absl::nullopt, absl::nullopt,
                                     base)
                .ToString(),
            "de-CH-1996-u-co-phonebk");
  EXPECT_EQ(info->CreateLanguageCode(Code("fr"), ScriptCodeConverter::GetSingleton()->FromOther(
                                                     "Latn"),
                                     RegionCode("FR"), std::vector<absl::string_view>{}, base)
                .ToString(),
            "fr-Latn-FR-u-co-phonebk");
  EXPECT_EQ(info->CreateLanguageCode(absl::nullopt, absl::nullopt, absl::nullopt, absl::nullopt,
                                     LanguageCode::ROOT())
                .ToString(),
            "");
}

// The compiled-in table, read raw so that legacy values ("iw-Hebr-IL") are seen unfolded.
struct Row {
  absl::string_view key, value;
};
// Filled from the same include as the library's table.
constexpr Row kRows[] = {
#include "i18n/identifiers/likely_subtags.inc"
};

// A linear scan, so it does not rely on the sort order that CheckIntegrity verifies.
absl::optional<absl::string_view> TableValue(absl::string_view key) {
  for (const Row& row : kRows) {
    if (row.key == key) return row.value;
  }
  return absl::nullopt;
}

// CheckIntegrity runs first, so an unsorted table stops the test before any lookup. The listed
// absent keys must have no row, and both sides of every row must fit within 12 characters.
TEST(LanguageInfoTest, TableHasThePinnedRowsAndNoAbsentKeys) {
  LanguageInfo::CheckIntegrity();
  for (const Case& c : std::vector<Case>{
           {"und", "en-Latn-US"},      {"en", "en-Latn-US"},       {"zh", "zh-Hans-CN"},
           {"zh-TW", "zh-Hant-TW"},    {"zh-HK", "zh-Hant-HK"},    {"zh-MO", "zh-Hant-MO"},
           {"zh-Hant", "zh-Hant-TW"},  {"und-Hant", "zh-Hant-TW"}, {"und-Hans", "zh-Hans-CN"},
           {"und-TW", "zh-Hant-TW"},   {"und-CN", "zh-Hans-CN"},   {"yue", "yue-Hant-HK"},
           {"sr", "sr-Cyrl-RS"},       {"sr-ME", "sr-Latn-ME"},    {"und-Latn-RS", "sr-Latn-RS"},
           {"pt", "pt-Latn-BR"},       {"und-PT", "pt-Latn-PT"},   {"iw", "iw-Hebr-IL"},
           {"in", "in-Latn-ID"},       {"id", "id-Latn-ID"},       {"jw", "jw-Latn-ID"},
           {"jv", "jv-Latn-ID"},       {"mo", "mo-Latn-RO"},       {"no", "no-Latn-NO"},
           {"nb", "nb-Latn-NO"},       {"und-NO", "nb-Latn-NO"},   {"tl", "tl-Latn-PH"},
           {"fil", "fil-Latn-PH"},     {"pa", "pa-Guru-IN"},       {"pa-Arab", "pa-Arab-PK"},
           {"pa-PK", "pa-Arab-PK"},    {"sd", "sd-Arab-PK"},       {"sd-IN", "sd-Deva-IN"},
           {"ku", "ku-Latn-TR"},       {"ckb", "ckb-Arab-IQ"},     {"ja", "ja-Jpan-JP"},
           {"ko", "ko-Kore-KR"},       {"ar", "ar-Arab-EG"},
       }) {
    EXPECT_EQ(TableValue(c.in).value_or("<none>"), c.want) << "key: " << c.in;
  }
  for (absl::string_view key : {"he", "ji", "sh", "tw", "mul", "zh-Hans", "zh-SG"}) {
    EXPECT_FALSE(TableValue(key).has_value()) << "key: " << key;
  }
  for (const Row& row : kRows) {
    EXPECT_LE(row.key.size(), 12u) << row.key;
    EXPECT_LE(row.value.size(), 12u) << row.value;
  }
}

// Eight threads ask for a text no earlier test uses. The count must rise by exactly one, which
// holds only while the cache is below kMaxCachedCodes.
TEST(LanguageInfoTest, ManyThreadsAskingOneNewTextMakeOneEntry) {
  const LanguageCode code = Code("gsw-FR");
  const size_t before = LanguageInfo::CachedCodeCount();
  std::vector<std::thread> threads;
  std::vector<std::string> answers(8);
  for (int i = 0; i < 8; ++i) {
    // Each thread writes only its own slot of `answers`.
    threads.emplace_back([&, i] {
      answers[i] = std::string(LanguageInfo::GetSingleton()->AddLikelySubtags(code)->ToString());
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(LanguageInfo::CachedCodeCount(), before + 1);
  for (const std::string& answer : answers) EXPECT_EQ(answer, "gsw-Latn-FR");
}

// Fills the cache to its bound with distinct texts, then checks that a new text is still answered
// correctly but not stored.
TEST(LanguageInfoTest, StopsRememberingPastTheBound) {
  const LanguageInfo* info = LanguageInfo::GetSingleton();
  // Each "en-x-fillN" is a new text, so every call adds one entry until the bound is reached. The
  // 10000 cap ends the loop if entries stop being added.
  for (int i = 0; LanguageInfo::CachedCodeCount() < LanguageInfo::kMaxCachedCodes; ++i) {
    ASSERT_LT(i, 10000) << "the cache does not fill";
    info->AddLikelySubtags(Code(absl::StrCat("en-x-fill", i)));
  }
  EXPECT_EQ(Likely("fr-CA-x-pastbnd"), "fr-Latn-CA-x-pastbnd");
  EXPECT_EQ(Minimized("fr-CA-x-pastbnd"), "fr-CA-x-pastbnd");
  // Both queries on the new text left the count at the bound.
  EXPECT_EQ(LanguageInfo::CachedCodeCount(), LanguageInfo::kMaxCachedCodes);
}

}  // namespace
}  // namespace i18n_identifiers
