/*
 * Table-driven gtest cases check the singleton converter's public behaviour. They cover canonical
 * text for many spellings, folded versus kept synonyms, the -t-, -u-, -x- and "@" keyword forms,
 * the status of text that fails, strict versus lenient conversion, flag parsing and the interface
 * basics. All cases share one converter through Converter(), so a result cached by one test can
 * answer a call in another. Three tests aim at that cache: repeated conversions, the precomputed
 * common tags compared with spellings that must be parsed, and many threads converting at once.
 */
#include "i18n/identifiers/languagecodeconverter.h"

#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/codeconverter.h"
#include "i18n/identifiers/languagecodeconverter_tables.h"

namespace i18n_identifiers {
namespace {

const LanguageCodeConverter& Converter() { return LanguageCodeConverter::GetSingleton(); }

// Gives the strict, folded result as text. Failures come back as "und", so a case can compare
// success and failure by string alone.
std::string Convert(absl::string_view text) {
  return std::string(Converter().FromOther(text).ToString());
}

// Covers case and separator folding, region and language aliases, repeated variants and irregular
// tags. "de-1996-1901-1996" drops the repeated 1996 and keeps first-seen order. "sh-BA" takes the
// script of the alias "sr_Latn" but keeps the written region. "cnr-RS" lets RS replace the ME of
// "sr_ME". Both "" and "root" give the empty root text, while "und" stays "und".
TEST(LanguageCodeConverterTest, CanonicalForms) {
  struct Case {
    absl::string_view text, want;
  };
  // A macrolanguage followed by a language it encompasses collapses to that language ("zh-yue-HK"
  // gives "yue-HK", "ar-arz" gives "arz"). Variants print in upper case.
  for (const Case& c : std::vector<Case>{
           {"en_US", "en-US"},
           {"EN-us", "en-US"},
           {"en-US", "en-US"},
           {"zh_hant_tw", "zh-Hant-TW"},
           {"ZH-HANT-TW", "zh-Hant-TW"},
           {"es-419", "es-419"},
           {"en-uk", "en-GB"},
           {"de-1901", "de-1901"},
           {"sl-rozaj", "sl-ROZAJ"},
           {"sl-Latn-IT-rozaj-biske", "sl-Latn-IT-ROZAJ-BISKE"},
           {"de-1901-1901", "de-1901"},
           {"de-1996-1901-1996", "de-1996-1901"},
           {"sh", "sr-Latn"},
           {"sh-Cyrl", "sr-Cyrl"},
           {"sh-BA", "sr-Latn-BA"},
           {"cnr", "sr-ME"},
           {"cnr-RS", "sr-RS"},
           {"zh-yue-HK", "yue-HK"},
           {"ar-arz", "arz"},
           {"cmn", "zh"},
           {"zh-cmn", "zh"},
           {"i-klingon", "tlh"},
           {"xx-klingon", "tlh"},
           {"x-klingon", "tlh"},
           {"x-pirate", "x-pirate"},
           {"XX-Pirate", "x-pirate"},
           {"und-x-pirate", "x-pirate"},
           {"en-GB-oed", "en-GB"},
           {"zh-min-nan", "nan"},
           {"", ""},
           {"root", ""},
           {"ROOT", ""},
           {"und", "und"},
           {"UND", "und"},
           {"und-Latn", "und-Latn"},
           {"zxx", "zxx"},
       }) {
    EXPECT_EQ(Convert(c.text), c.want) << c.text;
  }
}

// Each case is checked five ways. FromOther and FOLD_SYNONYMS must agree on the folded code.
// DISTINGUISH_SYNONYMS must keep the written subtag, and both status paths must report that kept
// subtag alike. "i-klingon" shows that the irregular-tag replacement "tlh" is made even when
// synonyms are kept.
TEST(LanguageCodeConverterTest, Synonyms) {
  struct Case {
    absl::string_view text, folded, distinct;
    CodeStatus distinct_status;
  };
  for (const Case& c : std::vector<Case>{
           {"he", "iw", "he", DEPRECATED_CODE},
           {"iw", "iw", "iw", VALID_CODE},
           {"in", "id", "in", DEPRECATED_CODE},
           {"nb", "no", "nb", DEPRECATED_CODE},
           {"tl", "fil", "tl", DEPRECATED_CODE},
           {"ji", "yi", "ji", DEPRECATED_CODE},
           {"jw", "jv", "jw", DEPRECATED_CODE},
           {"mo", "ro", "mo", DEPRECATED_CODE},
           {"sh", "sr-Latn", "sh", DEPRECATED_CODE},
           {"sh-Cyrl", "sr-Cyrl", "sh-Cyrl", DEPRECATED_CODE},
           {"cmn", "zh", "cmn", DEPRECATED_CODE},
           {"he-IL", "iw-IL", "he-IL", DEPRECATED_CODE},
           {"i-klingon", "tlh", "tlh", VALID_CODE},
           {"en", "en", "en", VALID_CODE},
           {"x-bork", "x-bork", "x-bork", PSEUDO_CODE},
       }) {
    EXPECT_EQ(Converter().FromOther(c.text).ToString(), c.folded) << c.text;
    EXPECT_EQ(Converter().FromOtherGeneral(c.text, FOLD_SYNONYMS).ToString(), c.folded) << c.text;
    const LanguageCode distinct = Converter().FromOtherGeneral(c.text, DISTINGUISH_SYNONYMS);
    EXPECT_EQ(distinct.ToString(), c.distinct) << c.text;
    EXPECT_EQ(Converter().GetStatus(distinct), c.distinct_status) << c.text;
    EXPECT_EQ(Converter().GetStatusFromOtherGeneral(c.text, DISTINGUISH_SYNONYMS),
              c.distinct_status)
        << c.text;
  }
}

// "@" keywords map through kLegacyKeywords, with ";" or "," between keywords and empty items
// skipped. "yes" has an empty form, so "colnumeric=yes" leaves just "kn", and "-u-ca-true" also
// drops the value. Keys come out sorted, and a repeated key keeps its first value. Everything
// after "-x-" is private use and is kept as written, even a later "-u-" or "-t-".
TEST(LanguageCodeConverterTest, Extensions) {
  struct Case {
    absl::string_view text, want;
  };
  // In -t-, the transform language is folded ("he" to "iw"), fields are sorted and the pair
  // "ab-cde" is dropped. A -t- written after -u- still prints first.
  for (const Case& c : std::vector<Case>{
           {"de@collation=phonebook", "de-u-co-phonebk"},
           {"ja@calendar=japanese;currency=jpy", "ja-u-ca-japanese-cu-jpy"},
           {"ja@currency=jpy,calendar=japanese", "ja-u-ca-japanese-cu-jpy"},
           {"zh@collation=traditional", "zh-u-co-trad"},
           {"th@numbers=traditional", "th-u-nu-traditio"},
           {"en_US@calendar=gregorian", "en-US-u-ca-gregory"},
           {"en@colnumeric=yes", "en-u-kn"},
           {"en@colnumeric=no", "en-u-kn-false"},
           {"en@colreorder=latn-grek", "en-u-kr-latn-grek"},
           {"en@;calendar=buddhist;;", "en-u-ca-buddhist"},
           {"en-US-u-ca-gregory", "en-US-u-ca-gregory"},
           {"en-u-ca-true", "en-u-ca"},
           {"en-u-nu-thai-ca-buddhist", "en-u-ca-buddhist-nu-thai"},
           {"en-u-ca-buddhist-ca-gregory", "en-u-ca-buddhist"},
           {"en-u-ca-x-y-u-nu-thai", "en-u-ca-x-y-u-nu-thai"},
           {"en-u-ca-islamic-civil", "en-u-ca-islamic-civil"},
           {"en-t-he-m0-ungegn", "en-t-iw-m0-ungegn"},
           {"en-t-m0-ungegn", "en-t-m0-ungegn"},
           {"en-t-zh-hant-m0-ungegn", "en-t-zh-Hant-m0-ungegn"},
           {"en-t-s0-ascii-d0-fwidth", "en-t-d0-fwidth-s0-ascii"},
           {"en-t-m0-ungegn-ab-cde-h0-hybrid", "en-t-h0-hybrid-m0-ungegn"},
           {"en-u-ca-buddhist-t-he", "en-t-iw-u-ca-buddhist"},
           {"en-x-foo-t-bar", "en-x-foo-t-bar"},
           {"de-1901-x-private", "de-1901-x-private"},
           {"x-pirate-u-ca-gregory", "x-pirate-u-ca-gregory"},
       }) {
    EXPECT_EQ(Convert(c.text), c.want) << c.text;
  }
}

// Checks the parsed pieces rather than the text: options as a map, the transform language as its
// own code, private use without its "x-" prefix, and variants in upper case.
TEST(LanguageCodeConverterTest, ExtensionAccessors) {
  const LanguageCode phonebook = Converter().FromOther("de@collation=phonebook");
  EXPECT_EQ(phonebook.options(),
            (std::map<absl::string_view, absl::string_view>{{"co", "phonebk"}}));
  EXPECT_EQ(phonebook.parent().ToString(), "");  // "de" has the root as parent
  EXPECT_EQ(phonebook.language_subtag().ToString(), "de");

  const LanguageCode transformed = Converter().FromOther("en-US-t-he-m0-ungegn-u-nu-thai-x-a");
  EXPECT_EQ(transformed.ToString(), "en-US-t-iw-m0-ungegn-u-nu-thai-x-a");
  ASSERT_TRUE(transformed.transform_language().has_value());
  EXPECT_EQ(transformed.transform_language()->ToString(), "iw");
  EXPECT_EQ(transformed.transform_options().at("m0"), "ungegn");
  EXPECT_EQ(transformed.options().at("nu"), "thai");
  EXPECT_EQ(transformed.private_use(), "a");
  EXPECT_EQ(transformed.region_subtag().ToString(), "US");
  // parent() removes the region but keeps every extension, so this parent still carries -t-, -u-
  // and -x-.
  EXPECT_EQ(transformed.parent().ToString(), "en-t-iw-m0-ungegn-u-nu-thai-x-a");

  const LanguageCode sl = Converter().FromOther("sl-latn-it-rozaj");
  EXPECT_EQ(sl.variants(), (std::list<absl::string_view>{"ROZAJ"}));
  // Each parent() step removes the last base subtag (variant, then region, then script), ending at
  // "sl".
  EXPECT_EQ(sl.parent().ToString(), "sl-Latn-IT");
  EXPECT_EQ(sl.parent().parent().ToString(), "sl-Latn");
  EXPECT_EQ(sl.parent().parent().parent().ToString(), "sl");
  EXPECT_EQ(sl.written_language().ToString(), "sl-Latn");
}

// Statuses separate malformed text from well-formed text with an unregistered part. "en-abcdefg"
// has a seven-letter variant, a legal length but not registered, so it is UNKNOWN_CODE.
// "en-badvariant" (ten letters) and "en-abcdefghi" (nine) exceed the eight letters BCP 47 allows a
// variant, so they are ILLFORMED_CODE. "he" is VALID_CODE here because GetStatusFromOther folds it
// to "iw".
TEST(LanguageCodeConverterTest, Statuses) {
  struct Case {
    absl::string_view text, code;
    CodeStatus status;
  };
  for (const Case& c : std::vector<Case>{
           {"eng", "und", UNKNOWN_CODE},
           {"heb", "und", UNKNOWN_CODE},
           {"en us", "und", ILLFORMED_CODE},
           {"en.US", "und", ILLFORMED_CODE},
           {"en-\xC3\xA9", "und", ILLFORMED_CODE},
           {"x-foo", "und", ILLFORMED_CODE},
           {"e", "und", ILLFORMED_CODE},
           {"e1", "und", ILLFORMED_CODE},
           {"english", "und", UNKNOWN_CODE},
           {"xyz", "und", UNKNOWN_CODE},
           {"en-abc", "und", UNKNOWN_CODE},
           {"en-USA", "und", UNKNOWN_CODE},
           {"en-US-foo", "und", UNKNOWN_CODE},
           {"en-Qaac", "und", UNKNOWN_CODE},
           {"en-XX", "und", UNKNOWN_CODE},
           {"en-A1", "und", UNKNOWN_CODE},
           {"en-abcdefg", "und", UNKNOWN_CODE},
           {"en-badvariant", "und", ILLFORMED_CODE},
           {"en-abcdefghi", "und", ILLFORMED_CODE},
           {"en-", "und", ILLFORMED_CODE},
           {"en--US", "und", ILLFORMED_CODE},
           {"en-u-foo-ca-buddhist", "und", ILLFORMED_CODE},
           {"en-u-ca-u-nu-thai", "und", ILLFORMED_CODE},
           {"en-u-x-foo", "und", ILLFORMED_CODE},
           {"en-t-m0", "und", ILLFORMED_CODE},
           {"en-t-u-ca-buddhist", "und", ILLFORMED_CODE},
           {"en-t-eng-m0-ungegn", "und", UNKNOWN_CODE},
           {"en-t-e-m0-ungegn", "und", ILLFORMED_CODE},
           {"en-a-bc", "und", UNKNOWN_CODE},
           {"en-x-", "und", UNKNOWN_CODE},
           {"en-u-ca-x-y@calendar=buddhist", "und", UNKNOWN_CODE},
           {"en@attribute=x", "und", ILLFORMED_CODE},
           {"en@foo=bar", "und", ILLFORMED_CODE},
           {"en@calendar=nosuchcalendar", "und", ILLFORMED_CODE},
           {"en@calendar", "und", ILLFORMED_CODE},
           {"en@", "und", UNKNOWN_CODE},
           {"und", "und", VALID_CODE},
           {"", "", VALID_CODE},
           {"x-bork", "x-bork", PSEUDO_CODE},
           {"iw", "iw", VALID_CODE},
           {"he", "iw", VALID_CODE},
           {"uk", "uk", VALID_CODE},
           {"en-SU", "en-SU", VALID_CODE},
       }) {
    // Every failing case converts to the same "und"; only the status tells the failures apart.
    EXPECT_EQ(Convert(c.text), c.code) << c.text;
    EXPECT_EQ(Converter().GetStatusFromOther(c.text), c.status) << c.text;
  }
}

// TryFromOther keeps the accepted leading part. "sl-rozaj-foo" stops before "foo", and
// "de-u-nu-thai-t-m0" stops before the incomplete -t-. When the language itself fails to parse
// ("eng-US", "en us") the lenient result is "und" too, and so is the result for "en-x-".
TEST(LanguageCodeConverterTest, LenientConversion) {
  struct Case {
    absl::string_view text, strict, lenient;
  };
  for (const Case& c : std::vector<Case>{
           {"en-US-badvariantxx", "und", "en-US"},
           {"en-US-foo", "und", "en-US"},
           {"sl-rozaj-foo", "und", "sl-ROZAJ"},
           {"en-u-foo-ca-buddhist", "und", "en"},
           {"de-u-nu-thai-t-m0", "und", "de-u-nu-thai"},
           {"en-US", "en-US", "en-US"},
           {"eng-US", "und", "und"},
           {"en-x-", "und", "und"},
           {"en us", "und", "und"},
           {"ROOT", "", ""},
       }) {
    EXPECT_EQ(Converter().FromOther(c.text).ToString(), c.strict) << c.text;
    EXPECT_EQ(Converter().TryFromOther(c.text).ToString(), c.lenient) << c.text;
  }
}

// The second and third calls can be answered from the cache, and they must still compare equal to
// the first code.
TEST(LanguageCodeConverterTest, RepeatedConversionsAgree) {
  for (absl::string_view text : {"en-US-u-ca-gregory-nu-latn", "sr-latn-rs", "pt_br", "he"}) {
    const LanguageCode first = Converter().FromOther(text);
    EXPECT_EQ(Converter().FromOther(text), first) << text;
    EXPECT_EQ(Converter().FromOther(text), first) << text;
  }
}

// The precomputed results for common tags must equal what parsing computes: a spelling that
// misses the precomputed table (upper case, "_") goes through the parser.
TEST(LanguageCodeConverterTest, CommonTagsMatchParsing) {
  // Each common tag is compared with its upper-case, "_"-separated spelling in both strict and
  // lenient mode, such as "zh-Hant-TW" against "ZH_HANT_TW".
  for (absl::string_view tag :
       absl::StrSplit(language_tag_tables::kCommonLanguageCodes, ',', absl::SkipEmpty())) {
    std::string spelling = absl::AsciiStrToUpper(tag);
    absl::StrReplaceAll({{"-", "_"}}, &spelling);
    // "und" would fail the EXPECT_NE below, since it is the unknown code itself.
    if (spelling == "ROOT" || spelling == "UND") continue;  // the root and "und" themselves
    EXPECT_EQ(Converter().FromOther(tag), Converter().FromOther(spelling)) << tag;
    EXPECT_EQ(Converter().TryFromOther(tag), Converter().TryFromOther(spelling)) << tag;
    EXPECT_NE(Converter().FromOther(tag), Converter().GetUnknown()) << tag;
  }
}

// Four threads run 200 rounds over eight texts. Even rounds append "-u-nu-thai", which fills the
// cache with other keys, and their results are not checked. Odd rounds must reproduce the results
// computed on the main thread before any thread started. A failing ASSERT_EQ returns only from the
// lambda, which ends that thread's loop.
TEST(LanguageCodeConverterTest, ManyThreads) {
  const std::vector<std::string> texts = {
      "en-US",    "zh_hant_tw", "sh-Cyrl", "de@collation=phonebook", "en-t-he-m0-ungegn",
      "sl-rozaj", "eng",        "x-pirate"};
  std::vector<std::string> want;
  for (const std::string& text : texts) want.push_back(Convert(text));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        for (size_t i = 0; i < texts.size(); ++i) {
          const std::string text = texts[i] + (round % 2 ? "" : "-u-nu-thai");
          const std::string got = Convert(text);
          if (round % 2) {
            ASSERT_EQ(got, want[i]);
          }
        }
      }
    });
  }
  // Joining before the test returns keeps the captured texts and want alive while every thread
  // uses them.
  for (std::thread& thread : threads) thread.join();
}

// The list starts with one code, so each case also shows that parsing replaces the list's
// contents: an empty flag leaves an empty list. On failure the codes before the bad piece remain
// ("en, xyz ,fr" keeps "en"), and the message quotes the trimmed piece. "und" is accepted even
// though it is also the failure result, because the status decides.
TEST(LanguageCodeConverterTest, FlagParsing) {
  struct Case {
    absl::string_view text;
    bool ok;
    absl::string_view codes;  // joined with ","
    absl::string_view error;
  };
  for (const Case& c : std::vector<Case>{
           {" en , fr-CA ", true, "en,fr-CA", ""},
           {" en, ,fr", true, "en,fr", ""},
           {"", true, "", ""},
           {"und", true, "und", ""},
           {"x-bork,he", true, "x-bork,iw", ""},
           {"xyz", false, "", "Can't convert 'xyz' to a valid language code. "},
           {"en, xyz ,fr", false, "en", "Can't convert 'xyz' to a valid language code. "},
           {"en us", false, "", "Can't convert 'en us' to a valid language code. "},
       }) {
    LanguageCodeList list{{LanguageCode::UNDEFINED()}};
    std::string error;
    EXPECT_EQ(AbslParseFlag(c.text, &list, &error), c.ok) << c.text;
    EXPECT_EQ(AbslUnparseFlag(list), c.codes) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }

  // The single-code overload appends to error text that is already there, and it accepts any
  // letter case and "_".
  LanguageCode code;
  std::string error = "earlier. ";
  EXPECT_FALSE(AbslParseFlag("xyz", &code, &error));
  EXPECT_EQ(error, "earlier. Can't convert 'xyz' to a valid language code. ");
  EXPECT_TRUE(AbslParseFlag("EN_gb", &code, &error));
  EXPECT_EQ(code.ToString(), "en-GB");
}

// ToOther of a converted code is its canonical text, so "zh-hant" comes back as "zh-Hant".
TEST(LanguageCodeConverterTest, InterfaceBasics) {
  EXPECT_EQ(Converter().GetUnknown(), LanguageCode::UNDEFINED());
  EXPECT_EQ(Converter().ToOther(Converter().FromOther("zh-hant")), "zh-Hant");
  EXPECT_EQ(&LanguageCodeConverter::GetSingleton(), &Converter());
  EXPECT_STREQ(kTagSeparator, "-");
}

}  // namespace
}  // namespace i18n_identifiers
