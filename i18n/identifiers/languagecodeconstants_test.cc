/*
 * Checks that each named LanguageCode constant equals what the converter gives for its tag, that
 * alias constants compare equal while tags differing only by a script do not, and that the
 * language table's codes convert as expected. The constants are reached through accessor
 * functions, so the table stores function pointers and calls each one to get a reference. The two
 * table tests walk every value of the language enumeration, pinning a count and a list of
 * exceptions, so adding languages or changing how the converter treats synonyms shows up as a
 * changed count or a failed exception.
 */
#include "i18n/identifiers/languagecodeconstants.h"

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/codeconverter.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "i18n/languages/internal/languages.h"

namespace i18n_identifiers {
namespace {

// Shorthand for the process-wide converter that every check goes through.
const LanguageCodeConverter& Converter() { return LanguageCodeConverter::GetSingleton(); }

// Stores the accessor rather than its result, so a test can call it twice and compare addresses as
// well as values.
struct Constant {
  const LanguageCode& (*get)();
  absl::string_view tag;
};

// Every named constant with the tag it is made from.
const std::vector<Constant>& AllConstants() {
  // Allocated once and never freed, so the vector lives for every test. Several accessors share a
  // tag, for example "en-GB" for three of them, so equal tags appear more than once.
  static const auto* const constants = new std::vector<Constant>{
      {&language_code::AFRIKAANS, "af"},
      {&language_code::AKAN, "ak"},
      {&language_code::ALBANIAN, "sq"},
      {&language_code::AMHARIC, "am"},
      {&language_code::ARABIC, "ar"},
      {&language_code::ARMENIAN, "hy"},
      {&language_code::AZERBAIJANI, "az"},
      {&language_code::BASQUE, "eu"},
      {&language_code::BELARUSIAN, "be"},
      {&language_code::BENGALI, "bn"},
      {&language_code::BOSNIAN, "bs"},
      {&language_code::BRAZILIAN_PORTUGUESE, "pt-BR"},
      {&language_code::BRITISH_ENGLISH, "en-GB"},
      {&language_code::BULGARIAN, "bg"},
      {&language_code::BURMESE, "my"},
      {&language_code::CANADA, "en-CA"},
      {&language_code::CANADA_FRENCH, "fr-CA"},
      {&language_code::CANTONESE, "yue"},
      {&language_code::CATALAN, "ca"},
      {&language_code::CEBUANO, "ceb"},
      {&language_code::CHEROKEE, "chr"},
      {&language_code::CHINA, "zh-Hans-CN"},
      {&language_code::CHINA_CHINESE, "zh-CN"},
      {&language_code::CHINA_CHINESE_SIMPLIFIED, "zh-Hans-CN"},
      {&language_code::CHINESE, "zh"},
      {&language_code::CHINESE_SIMPLIFIED, "zh-Hans"},
      {&language_code::CHINESE_TRADITIONAL, "zh-Hant"},
      {&language_code::CROATIAN, "hr"},
      {&language_code::CZECH, "cs"},
      {&language_code::DANISH, "da"},
      {&language_code::DUTCH, "nl"},
      {&language_code::ENGLISH, "en"},
      {&language_code::ENGLISH_CANADA, "en-CA"},
      {&language_code::ENGLISH_GB, "en-GB"},
      {&language_code::ENGLISH_US, "en-US"},
      {&language_code::ESPERANTO, "eo"},
      {&language_code::ESTONIAN, "et"},
      {&language_code::FILIPINO, "fil"},
      {&language_code::FINNISH, "fi"},
      {&language_code::FRANCE, "fr-FR"},
      {&language_code::FRENCH, "fr"},
      {&language_code::FRENCH_CANADA, "fr-CA"},
      {&language_code::FRENCH_FRANCE, "fr-FR"},
      {&language_code::GALICIAN, "gl"},
      {&language_code::GEORGIAN, "ka"},
      {&language_code::GERMAN, "de"},
      {&language_code::GERMANY, "de-DE"},
      {&language_code::GERMAN_GERMANY, "de-DE"},
      {&language_code::GREEK, "el"},
      {&language_code::GUJARATI, "gu"},
      {&language_code::HAITIAN_CREOLE, "ht"},
      {&language_code::HAUSA, "ha"},
      {&language_code::HAWAIIAN, "haw"},
      {&language_code::HEBREW, "iw"},
      {&language_code::HINDI, "hi"},
      {&language_code::HMONG, "hmn"},
      {&language_code::HONGKONG_CHINESE, "zh-HK"},
      {&language_code::HONGKONG_CHINESE_TRADITIONAL, "zh-Hant-HK"},
      {&language_code::HUNGARIAN, "hu"},
      {&language_code::ICELANDIC, "is"},
      {&language_code::IGBO, "ig"},
      {&language_code::INDONESIAN, "id"},
      {&language_code::IRISH, "ga"},
      {&language_code::ITALIAN, "it"},
      {&language_code::ITALIAN_ITALY, "it-IT"},
      {&language_code::ITALY, "it-IT"},
      {&language_code::JAPAN, "ja-JP"},
      {&language_code::JAPANESE, "ja"},
      {&language_code::JAPANESE_JAPAN, "ja-JP"},
      {&language_code::JAVANESE, "jv"},
      {&language_code::KANNADA, "kn"},
      {&language_code::KAZAKH, "kk"},
      {&language_code::KHMER, "km"},
      {&language_code::KOREA, "ko-KR"},
      {&language_code::KOREAN, "ko"},
      {&language_code::KOREAN_KOREA, "ko-KR"},
      {&language_code::LAO, "lo"},
      {&language_code::LATIN, "la"},
      {&language_code::LATVIAN, "lv"},
      {&language_code::LITHUANIAN, "lt"},
      {&language_code::LUXEMBOURGISH, "lb"},
      {&language_code::MACEDONIAN, "mk"},
      {&language_code::MALAGASY, "mg"},
      {&language_code::MALAY, "ms"},
      {&language_code::MALAYALAM, "ml"},
      {&language_code::MALTESE, "mt"},
      {&language_code::MAORI, "mi"},
      {&language_code::MARATHI, "mr"},
      {&language_code::MAURITIAN_CREOLE, "mfe"},
      {&language_code::MONGOLIAN, "mn"},
      {&language_code::MONTENEGRIN, "sr-ME"},
      {&language_code::NEPALI, "ne"},
      {&language_code::NORWEGIAN, "no"},
      {&language_code::NO_LANGUAGE, "zxx"},
      {&language_code::NYANJA, "ny"},
      {&language_code::ORIYA, "or"},
      {&language_code::PERSIAN, "fa"},
      {&language_code::POLISH, "pl"},
      {&language_code::PORTUGAL_PORTUGUESE, "pt-PT"},
      {&language_code::PORTUGUESE, "pt"},
      {&language_code::PUNJABI, "pa"},
      {&language_code::ROMANIAN, "ro"},
      {&language_code::RUSSIAN, "ru"},
      {&language_code::SCOTTISH_GAELIC, "gd"},
      {&language_code::SERBIAN, "sr"},
      {&language_code::SESOTHO, "st"},
      {&language_code::SINHALESE, "si"},
      {&language_code::SLOVAK, "sk"},
      {&language_code::SLOVENIAN, "sl"},
      {&language_code::SOMALI, "so"},
      {&language_code::SPANISH, "es"},
      {&language_code::SPANISH_LATIN_AMERICAN, "es-419"},
      {&language_code::SUNDANESE, "su"},
      {&language_code::SWAHILI, "sw"},
      {&language_code::SWEDISH, "sv"},
      {&language_code::TAIWAN_CHINESE, "zh-TW"},
      {&language_code::TAIWAN_CHINESE_TRADITIONAL, "zh-Hant-TW"},
      {&language_code::TAJIK, "tg"},
      {&language_code::TAMIL, "ta"},
      {&language_code::TELUGU, "te"},
      {&language_code::THAI, "th"},
      {&language_code::TURKISH, "tr"},
      {&language_code::UK, "en-GB"},
      {&language_code::UKRAINIAN, "uk"},
      {&language_code::URDU, "ur"},
      {&language_code::US, "en-US"},
      {&language_code::UZBEK, "uz"},
      {&language_code::VIETNAMESE, "vi"},
      {&language_code::WELSH, "cy"},
      {&language_code::YIDDISH, "yi"},
      {&language_code::YORUBA, "yo"},
      {&language_code::ZULU, "zu"},
  };
  return *constants;
}

TEST(LanguageCodeConstantsTest, EachIsTheConvertersCodeOfItsTag) {
  // Fixes the number of rows, so adding or removing a row also means updating this count.
  EXPECT_EQ(AllConstants().size(), 132u);
  for (const Constant& constant : AllConstants()) {
    const LanguageCode& code = constant.get();
    // Equality compares canonical texts, so this holds however the constant was built.
    EXPECT_EQ(code, Converter().FromOther(constant.tag)) << constant.tag;
    // A tag the converter rejected would convert to "und", and if the constant were "und" too the
    // check above would pass; this rules that out.
    EXPECT_NE(code, LanguageCode::UNDEFINED()) << constant.tag;
    EXPECT_EQ(&constant.get(), &code) << constant.tag;  // made once
  }
}

TEST(LanguageCodeConstantsTest, Comparisons) {
  EXPECT_EQ(language_code::ENGLISH(), Converter().FromOther("en"));
  // Both calls must return the same stored object.
  EXPECT_EQ(&language_code::ENGLISH(), &language_code::ENGLISH());
  EXPECT_EQ(language_code::UK(), language_code::ENGLISH_GB());
  EXPECT_EQ(language_code::UK(), language_code::BRITISH_ENGLISH());
  EXPECT_EQ(language_code::CHINA(), language_code::CHINA_CHINESE_SIMPLIFIED());
  // Tags that differ only by an explicit script are distinct: the converter neither adds "Hans" to
  // "zh-CN" nor strips it from "zh-Hans-CN".
  EXPECT_NE(language_code::CHINA(), language_code::CHINA_CHINESE());
  EXPECT_NE(language_code::HONGKONG_CHINESE(), language_code::HONGKONG_CHINESE_TRADITIONAL());
  EXPECT_EQ(language_code::CANADA_FRENCH(), language_code::FRENCH_CANADA());
  struct Case {
    const LanguageCode& code;
    absl::string_view text;
  };
  // Reads the stored texts directly instead of going through the converter, so a change that moved
  // both sides of the comparisons above together would still fail here.
  for (const Case& c : std::vector<Case>{
           {language_code::ROOT(), ""},
           {language_code::UNDEFINED(), "und"},
           {language_code::NO_LANGUAGE(), "zxx"},
           {language_code::HEBREW(), "iw"},
           {language_code::CHINA(), "zh-Hans-CN"},
           {language_code::CHINA_CHINESE(), "zh-CN"},
           {language_code::TAIWAN_CHINESE_TRADITIONAL(), "zh-Hant-TW"},
           {language_code::SPANISH_LATIN_AMERICAN(), "es-419"},
           {language_code::PORTUGUESE(), "pt"},
           {language_code::FILIPINO(), "fil"},
           {language_code::CANTONESE(), "yue"},
       }) {
    EXPECT_EQ(c.code.ToString(), c.text);
  }
}

// The codes of the language table convert, except the two markers of unknown languages and the
// three-letter codes of languages that have a two-letter code, which are not language subtags
// ("eng", "fre"; "ine" and "tog" are subtags, of other languages).
TEST(LanguageTableCodesTest, Convert) {
  using i18n::languages::Language;
  // Counts the table languages that have a distinct three-letter code the converter rejects.
  int invalid_three_letter_codes = 0;
  for (int i = 0; i < i18n::languages::NUM_LANGUAGES; ++i) {
    const Language language = static_cast<Language>(i);
    const absl::string_view code = ::LanguageCode(language);
    // These two table codes must give "und", and the rest of the loop is skipped for them.
    if (code == "un" || code == "ut") {
      EXPECT_EQ(Converter().FromOther(code), LanguageCode::UNDEFINED()) << code;
      continue;
    }
    // Every other table code must give a real code.
    EXPECT_NE(Converter().FromOther(code), LanguageCode::UNDEFINED()) << code;
    const absl::string_view iso639_2 = LanguageCodeISO639_2(language);
    // Skips languages whose three-letter code is the invalid marker (none) or is the same as the
    // table code.
    if (iso639_2 == invalid_language_code() || code == iso639_2) continue;
    // A three-letter code that converts is a subtag in its own right; only rejected ones are
    // counted, and each must be rejected as UNKNOWN_CODE rather than as ill-formed.
    if (Converter().FromOther(iso639_2) != LanguageCode::UNDEFINED()) continue;
    EXPECT_EQ(Converter().GetStatusFromOther(iso639_2), UNKNOWN_CODE) << iso639_2;
    ++invalid_three_letter_codes;
  }
  // The pinned total; any change to the table or the converter that moves it means updating this
  // number.
  EXPECT_EQ(invalid_three_letter_codes, 149);
  // These three-letter alternatives are rejected outright, not folded to the two-letter codes of
  // the same languages.
  for (absl::string_view code : {"eng", "fre", "ger", "chi", "heb", "scc", "scr", "mol"}) {
    EXPECT_EQ(Converter().FromOther(code), LanguageCode::UNDEFINED()) << code;
  }
  // Synonyms, legacy codes and region- or script-qualified tags must all still give a real code
  // under the default conversion.
  for (absl::string_view other : {"he", "nb", "zh-CN", "fil", "in", "jv", "zh-TW", "pt-PT", "pt-BR",
                                  "ji", "sr-Latn", "sit-NP", "ro-MD", "sr-ME", "lif", "mul"}) {
    EXPECT_NE(Converter().FromOther(other), LanguageCode::UNDEFINED()) << other;
  }
}

// The codes of the converter between the language enumeration and language codes.
TEST(LanguageEnumTableCodesTest, Convert) {
  using i18n::languages::Language;
  namespace lang = i18n::languages;
  // Rebuilds, for each language, the code the enumeration converter uses: the table code, except
  // where the switch replaces it; three languages are left out entirely.
  for (int i = 0; i < lang::NUM_LANGUAGES; ++i) {
    const Language language = static_cast<Language>(i);
    if (language == lang::PORTUGUESE || language == lang::TWI || language == lang::MOLDAVIAN) {
      continue;
    }
    absl::string_view code = ::LanguageCode(language);
    switch (language) {
      case lang::TG_UNKNOWN_LANGUAGE:
        code = "mul";
        break;
      case lang::UNKNOWN_LANGUAGE:
        code = "und";
        break;
      case lang::TAGALOG:
        code = "fil";
        break;
      case lang::JAVANESE:
        code = "jv";
        break;
      case lang::CHINESE_T:
        code = "zh-Hant";
        break;
      case lang::PORTUGUESE_B:
        code = "pt";
        break;
      default:
        break;
    }
    // A code of "und" would compare equal to UNDEFINED and fail the check below, so it is skipped.
    if (code == "und") continue;
    EXPECT_NE(Converter().FromOther(code), LanguageCode::UNDEFINED()) << code;
  }
  // With DISTINGUISH_SYNONYMS a synonym keeps its own text, as "he" shows below, so each of these
  // must also be accepted under that setting.
  for (absl::string_view code : {"ckb", "kmr", "he", "in", "jw", "ji", "tl", "pt-BR", "nb", "mo",
                                 "tw", "sd-IN", "pcm", "pt-PT", "ro"}) {
    EXPECT_NE(Converter().FromOtherGeneral(code, DISTINGUISH_SYNONYMS), LanguageCode::UNDEFINED())
        << code;
  }
  EXPECT_EQ(Converter().FromOtherGeneral("he", DISTINGUISH_SYNONYMS).ToString(), "he");
  // The default conversion turns "sh" into a script-qualified tag rather than rejecting it.
  EXPECT_EQ(Converter().FromOther("sh").ToString(), "sr-Latn");
}

}  // namespace
}  // namespace i18n_identifiers
