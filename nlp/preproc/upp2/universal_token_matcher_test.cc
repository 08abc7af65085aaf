/*
 * Checks the matcher against the built-in list and against small inline lists. It covers
 * case-sensitive and case-blind entries, language filtering, replacement on reload, order
 * independence of the fingerprint, and the process stopping on malformed lines.
 */
#include "nlp/preproc/upp2/universal_token_matcher.h"

#include <vector>

#include "gtest/gtest.h"
#include "nlp/preproc/upp2/universal_preprocessor2_data.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

using i18n::languages::GERMAN;
using i18n::languages::UNKNOWN_LANGUAGE;

TEST(UniversalTokenMatcherTest, BuiltInList) {
  const UniversalTokenMatcher matcher(kUniversalTokenList);
  struct Case {
    const char* token;
    bool want;
  };
  // Each case pairs a token with the expected HasToken answer over all languages; "Mr" without its
  // period and the empty token must miss.
  for (const Case& c : std::vector<Case>{{"Mr.", true},
                                         {"mr.", false},  // case-sensitive entry
                                         {"MR.", false},
                                         {"etc.", true},
                                         {"ETC.", true},  // not case-sensitive
                                         {"Dr.", true},
                                         {"usw.", true},
                                         {"Ё.", true},
                                         {"г.", true},
                                         {":-)", true},
                                         {"(^_^)", true},
                                         {"Nuvio+", true},
                                         {"nuvio+", false},
                                         {"Mr", false},
                                         {"", false}}) {
    EXPECT_EQ(matcher.HasToken(c.token), c.want) << c.token;
  }
}

TEST(UniversalTokenMatcherTest, LanguageLookups) {
  const UniversalTokenMatcher matcher(kUniversalTokenList);
  EXPECT_TRUE(matcher.HasLanguageToken(GERMAN, "usw."));
  // "Mr." must not count as a German entry, while "Dr." must be found under both German and
  // English.
  EXPECT_FALSE(matcher.HasLanguageToken(GERMAN, "Mr."));
  EXPECT_TRUE(matcher.HasLanguageToken(GERMAN, "Dr."));
  EXPECT_TRUE(matcher.HasLanguageToken(i18n::languages::ENGLISH, "Dr."));
  // UNKNOWN_LANGUAGE behaves as any language, like HasToken.
  EXPECT_TRUE(matcher.HasLanguageToken(UNKNOWN_LANGUAGE, "Mr."));
  EXPECT_TRUE(matcher.FindToken(i18n::languages::ROMANIAN, "DVS."));
}

TEST(UniversalTokenMatcherTest, LoadReplacesAndAcceptsCodesAndNames) {
  UniversalTokenMatcher matcher(kUniversalTokenList);
  // Mixes a comment line, an empty line, tab and double-space separators, and both a language code
  // and a name; the built-in entries must be gone afterwards.
  matcher.LoadFromString("# comment\n\nde\tAbc.\tis_case_sensitive=true\nENGLISH  xyz.\n");
  EXPECT_FALSE(matcher.HasToken("Mr."));
  EXPECT_TRUE(matcher.HasLanguageToken(GERMAN, "Abc."));
  // "Abc." is case-sensitive, so its lower-case spelling misses, while the case-blind "xyz."
  // answers for "XYZ.".
  EXPECT_FALSE(matcher.HasToken("abc."));
  EXPECT_TRUE(matcher.HasToken("XYZ."));
}

TEST(UniversalTokenMatcherTest, FingerprintIgnoresOrderAndIsZeroWhenEmpty) {
  EXPECT_EQ(UniversalTokenMatcher().GetFingerprint(), 0u);
  const UniversalTokenMatcher ab("en a.\nde b.\tis_case_sensitive=true\n");
  const UniversalTokenMatcher ba("de b.\tis_case_sensitive=true\nen a.\n");
  EXPECT_NE(ab.GetFingerprint(), 0u);
  EXPECT_EQ(ab.GetFingerprint(), ba.GetFingerprint());
  // Selecting German keeps only "b.", which must change the digest; a language with no entries
  // gives 0.
  EXPECT_NE(ab.GetFingerprint(), ab.GetFingerprint(GERMAN));
  EXPECT_EQ(ab.GetFingerprint(i18n::languages::FRENCH), 0u);
  const UniversalTokenMatcher case_blind("en a.\nde b.\n");
  // Only the case flag of "b." differs between the two lists, and that flag is part of each
  // digested line.
  EXPECT_NE(ab.GetFingerprint(), case_blind.GetFingerprint());
}

TEST(UniversalTokenMatcherDeathTest, MalformedLinesStop) {
  UniversalTokenMatcher matcher;
  EXPECT_DEATH(matcher.LoadFromString("ENGLISH\n"), "Could not parse '");
  EXPECT_DEATH(matcher.LoadFromString("NOSUCH x.\n"), "Could not parse 'NOSUCH'");
  // The CHECK message carries the failed condition's source text, so the pattern escapes its
  // parentheses and brackets.
  EXPECT_DEATH(matcher.LoadFromString("he x.\n"),
               "varok_nlp::Languages::LanguageFromCodeOrName\\(v\\[0\\], &lang\\).*"
               "Could not parse 'he'");
  EXPECT_DEATH(matcher.LoadFromString("en x. color=red\n"), "Unknown option: color");
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
