/*
 * Tests the language-name readers against worked inputs: table names in any case, enumeration
 * names that need their capitals, the inverse of the table, and pair reading and printing in both
 * enumeration and code form. It also checks the errors logged for unknown names and for pair texts
 * without exactly two parts.
 */
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/common/internal/language_name_to_code.h"
#include "nlp/common/internal/language_pair.h"
#include "nlp/nmt/data/public/language_util.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::FRENCH;
using ::i18n::languages::Language;
using ::i18n::languages::UNKNOWN_LANGUAGE;
using ::nlp::nmt::data::NormalizeLanguageCode;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies the result into a std::string so that it compares directly with literals and with
// NormalizeLanguageCode output.
std::string CodeOf(absl::string_view name) { return std::string(GetLanguageCode(name).ToString()); }

TEST(GetLanguageCodeTest, TableNamesInAnyCase) {
  struct Case {
    const char* name;
    const char* tag;
  };
  // Table names match in any case, as the three spellings of the Brazilian Portuguese name show;
  // several names may share one code ("sorani" and "Central Kurdish").
  for (const Case& c : std::vector<Case>{{"portuguese (brazilian)", "pt-BR"},
                                         {"Portuguese (Brazilian)", "pt-BR"},
                                         {"PORTUGUESE (BRAZILIAN)", "pt-BR"},
                                         {"portuguese (european)", "pt-PT"},
                                         {"sorani", "ckb"},
                                         {"Central Kurdish", "ckb"},
                                         {"balochi", "bal"},
                                         {"baluchi", "bal"},
                                         {"baoulé", "bci"},
                                         {"k'iche'", "quc"},
                                         {"kashmiri (latin)", "ks-Deva"},
                                         {"chinese (taiwan)", "zh-TW"},
                                         {"spanish (american)", "es-419"},
                                         {"dari", "fa-AF"}}) {
    // The expected value is normalised the same way the reader normalises, so a tag with a region
    // may compare equal to a shorter code.
    EXPECT_EQ(CodeOf(c.name), NormalizeLanguageCode(c.tag)) << c.name;
  }
  // Pins the normalised result: "pt-BR" comes out as plain "pt", while "pt-PT" keeps its region.
  EXPECT_EQ(CodeOf("portuguese (brazilian)"), "pt");
  EXPECT_EQ(CodeOf("portuguese (european)"), "pt-PT");
}

TEST(GetLanguageCodeTest, EnumerationNamesNeedTheirCapitals) {
  EXPECT_EQ(CodeOf("French"), "fr");
  EXPECT_EQ(CodeOf("ENGLISH"), "en");
  // In lower case the same text is read as a tag, which it is not.
  EXPECT_EQ(CodeOf("french"), "und");
  // A lower-case tag is read as a tag and normalised exactly like the table's "pt-BR" entry.
  EXPECT_EQ(CodeOf("pt-br"), "pt");
}

TEST(GetDisplayLanguageNamesTest, InvertsTheTable) {
  // The code lookup ignores case ("CKB", "ZH-cn"), and the names come back in lower case, one for
  // each table entry that gives the code.
  EXPECT_EQ(GetDisplayLanguageNames("CKB"), (std::set<std::string>{"central kurdish", "sorani"}));
  EXPECT_EQ(GetDisplayLanguageNames("bal"), (std::set<std::string>{"balochi", "baluchi"}));
  EXPECT_EQ(GetDisplayLanguageNames("zh-CN"), (std::set<std::string>{"chinese (china)"}));
  EXPECT_EQ(GetDisplayLanguageNames("ZH-cn"), (std::set<std::string>{"chinese (china)"}));
  // "en" has no entry in the name table, so the inverse is empty even though enumeration names
  // such as "ENGLISH" read as "en".
  EXPECT_THAT(GetDisplayLanguageNames("en"), IsEmpty());
  EXPECT_THAT(GetDisplayLanguageNames(""), IsEmpty());
}

TEST(LanguageCodePairTest, FromString) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(GetLanguageCodePairFromString("English:pt-BR", ":", false), Pair("en", "pt"));
  // A missing second name counts as empty, and an empty name gives "und".
  EXPECT_EQ(GetLanguageCodePairFromString("English", ":", false), Pair("en", "und"));
  // Pieces after the second are ignored, unlike the enumeration form, which rejects them.
  EXPECT_EQ(GetLanguageCodePairFromString("fr:de:it", ":", false), Pair("fr", "de"));
  EXPECT_EQ(GetLanguageCodePairFromString(":de", ":", false), Pair("und", "de"));
  // With backwards compatibility, "fil" becomes "tl" and "jv" becomes "jw"; without it (next line)
  // both pass through unchanged.
  EXPECT_EQ(GetLanguageCodePairFromString("fil->jv", "->", true), Pair("tl", "jw"));
  EXPECT_EQ(GetLanguageCodePairFromString("fil->jv", "->", false), Pair("fil", "jv"));
}

TEST(LanguageCodePairTest, BackwardsCompatibleCodes) {
  // Upper-case input and the compatible code itself all end as "tl".
  for (const char* fil : {"fil", "FIL", "tl"}) {
    EXPECT_EQ(GetBackwardsCompatibleLanguageCode(fil), "tl") << fil;
  }
  EXPECT_EQ(GetBackwardsCompatibleLanguageCode("jv"), "jw");
  // Canonicalisation drops the region here, so "de-DE" reads as "de".
  EXPECT_EQ(GetBackwardsCompatibleLanguageCode("de-DE"), "de");
  EXPECT_EQ(PrintLanguageCodePair({"en", "de"}, "-"), "en-de");
  // A null separator prints as nothing, which joins the two codes directly.
  EXPECT_EQ(PrintLanguageCodePair({"en", "de"}, nullptr), "ende");
}

TEST(LanguagePairTest, FromNamesAndStrings) {
  using Pair = std::pair<Language, Language>;
  // The second name matches only as an enumeration name, in capitals.
  EXPECT_EQ(GetLanguagePairFromNames("en", "FRENCH"), Pair(ENGLISH, FRENCH));
  EXPECT_EQ(GetLanguagePairFromString("en|fr", "|"), Pair(ENGLISH, FRENCH));

  // Collects the ERROR lines that the failing calls below produce.
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(GetLanguagePairFromNames("en", "klingonese"), Pair(ENGLISH, UNKNOWN_LANGUAGE));
  // Three pieces fail the split before any name is resolved, so only the split error is logged,
  // giving exactly two collected errors.
  EXPECT_EQ(GetLanguagePairFromString("en|fr|de", "|"), Pair(UNKNOWN_LANGUAGE, UNKNOWN_LANGUAGE));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Could not parse language klingonese",
                          "Expected two languages separated by '|' but got 'en|fr|de'"));
}

TEST(LanguagePairTest, Print) {
  // The one-argument form prints enumeration names joined by a single space.
  EXPECT_EQ(PrintLanguagePair({ENGLISH, FRENCH}), "ENGLISH FRENCH");
  EXPECT_EQ(PrintLanguagePair({ENGLISH, FRENCH}, "->", true), "en->fr");
  EXPECT_EQ(PrintLanguagePair({ENGLISH, FRENCH}, nullptr, true), "enfr");
}

}  // namespace
}  // namespace nlp
