/*
 * Tests the parsing of Accept-Language texts, the unique-code and weight-range rules, lenient
 * versus strict conversion and the list-to-list adders, checking results through ToString or
 * GetList.
 */
#include "i18n/identifiers/languageprioritylist.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/languagecodeconverter.h"

namespace i18n_identifiers {
namespace {

LanguageCode Code(absl::string_view text) {
  return LanguageCodeConverter::GetSingleton().FromOther(text);
}

// Parses into a fresh list and prints it, so each table case compares text only.
std::string Parsed(absl::string_view text) {
  LanguagePriorityList list;
  list.AddLangListString(text);
  return list.ToString();
}

TEST(LanguagePriorityListTest, ParsesAcceptLanguageTexts) {
  struct Case {
    absl::string_view in, want;
  };
  // Each case gives an input text and the expected ToString; "" means every element was dropped.
  for (const Case& c : std::vector<Case>{
           {"fr-CH, fr;q=0.9, en;q=0.8", "fr-CH, fr;q=0.9, en;q=0.8"},
           {"en, fr, en;q=0.5", "fr, en;q=0.5"},
           {"en;q=0", ""},
           {"en, en;q=0", ""},
           {"en;q=1.5", ""},
           {"en, en;q=1.5", ""},  // an out-of-range weight still removes the earlier entry
           {"en;q=nan", ""},
           {"English ; q = 0.7", "en;q=0.7"},
           {"French", "fr"},
           {"  Deutsch  ,ITALIAN", "de, it"},
           {"en;q=abc", ""},  // not a weight: the whole piece is the text, which converts to nothing
           {",,", ""},
           {"", ""},
           {" ", ""},
           {"und", "und"},
           {"UND", "und"},
           {"*", ""},
           {"EN_us;q=0.25", "en-US;q=0.25"},
           {"he", "iw"},
       }) {
    EXPECT_EQ(Parsed(c.in), c.want) << "in: '" << c.in << "'";
  }
}

TEST(LanguagePriorityListTest, EntriesKeepCodesAndWeights) {
  LanguagePriorityList list;
  list.AddLangListString("fr-CH, fr;q=0.9, en;q=0.8");
  const std::vector<LanguageWeightPair> want = {
      {Code("fr-CH"), 1}, {Code("fr"), 0.9}, {Code("en"), 0.8}};
  // Comparing whole pairs checks the weights too, including the implicit 1 for fr-CH.
  EXPECT_EQ(std::vector<LanguageWeightPair>(list.GetList().begin(), list.GetList().end()), want);
}

TEST(LanguagePriorityListTest, LenientConversionKeepsTheAcceptedPrefix) {
  LanguagePriorityList strict, lenient;
  // Strict conversion rejects the whole text, while lenient conversion keeps the accepted prefix.
  strict.AddLangListStringGeneral("en-US-badvariantxx", true);
  lenient.AddLangListStringGeneral("en-US-badvariantxx", false);
  EXPECT_EQ(strict.ToString(), "");
  EXPECT_EQ(lenient.ToString(), "en-US");
}

TEST(LanguagePriorityListTest, AddingMovesToTheEnd) {
  LanguagePriorityList list;
  // en first gets weight 0.5, then is added again with weight 1 after fr, so it prints last and
  // without a weight.
  list.AddLangAndWeight(Code("en"), 0.5).AddLang(Code("fr")).AddLang(Code("en"));
  EXPECT_EQ(list.ToString(), "fr, en");
  // A negative weight only removes fr.
  list.AddLangAndWeight(Code("fr"), -1);
  EXPECT_EQ(list.ToString(), "en");
  // A NaN weight adds nothing and leaves en alone.
  list.AddLangAndWeight(Code("de"), std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(list.ToString(), "en");
}

TEST(LanguagePriorityListTest, AddsSetsAndLists) {
  LanguagePriorityList other;
  other.AddLangListString("de;q=0.3, it");
  LanguagePriorityList list;
  const std::vector<LanguageCode> set = {Code("de"), Code("ja")};
  // de and ja arrive with weight 1. Adding other then moves de to the end with weight 0.3 and
  // appends it, and adding list to itself changes nothing.
  list.AddLangSet(set).AddLangPriorityList(other).AddLangPriorityList(list);
  EXPECT_EQ(list.ToString(), "ja, de;q=0.3, it");
  std::ostringstream out;
  out << list;
  EXPECT_EQ(out.str(), "ja, de;q=0.3, it");
}

}  // namespace
}  // namespace i18n_identifiers
