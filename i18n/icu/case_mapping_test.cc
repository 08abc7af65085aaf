/*
 * Tests title-casing of the first letter across locales, Turkish and German special cases of
 * lower, upper and fold, and that malformed UTF-8 yields output.
 */
#include "i18n/icu/case_mapping.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(CaseMappingTest, ToTitleFirstChangesOnlyTheFirstLetter) {
  struct Case {
    std::string locale, in, want;
  };
  // The cases cover Turkish dotted İ, the Dutch IJ digraph, a digraph with its own title-case
  // form, leading punctuation skipped to the first cased letter, and texts with no letters.
  for (const Case& c : std::vector<Case>{
           {"en", "hello", "Hello"},
           {"en", "mcDonald", "McDonald"},
           {"en", "hello WORLD", "Hello WORLD"},
           {"tr", "istanbul", "\u0130stanbul"},
           {"en", "istanbul", "Istanbul"},
           {"nl", "ijssel", "IJssel"},
           {"en", "\u01C6emal", "\u01C5emal"},  // dž takes its title-case form
           {"en", "\u00ABbonjour", "\u00ABBonjour"},
           {"en", "", ""},
           {"en", "123", "123"},
       }) {
    EXPECT_EQ(zellicu::ToTitleFirst(c.locale, c.in), c.want) << c.locale << " " << c.in;
    std::string in_place = c.in;
    zellicu::ToTitleFirst(c.locale, &in_place);
    EXPECT_EQ(in_place, c.want);
  }
}

TEST(CaseMappingTest, LowerUpperFold) {
  EXPECT_EQ(zellicu::ToLower("tr", "I\u0130"), "\u0131i");
  EXPECT_EQ(zellicu::ToLower("en", "ABC"), "abc");
  EXPECT_EQ(zellicu::ToUpper("tr", "i"), "\u0130");
  EXPECT_EQ(zellicu::ToUpper("de", "stra\u00DFe"), "STRASSE");
  EXPECT_EQ(zellicu::Fold("Stra\u00DFe"), "strasse");
}

// A lone lead byte, "(" and 0xFF: ICU copies the bytes through, so the result is not empty.
TEST(CaseMappingTest, MalformedInputDoesNotCrash) {
  const std::string bad = "\xC3(\xFF";
  EXPECT_FALSE(zellicu::ToTitleFirst("en", bad).empty());
  EXPECT_FALSE(zellicu::ToUpper("en", bad).empty());
}

}  // namespace
