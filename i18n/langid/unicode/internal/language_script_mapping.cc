/*
 * Maps between languages and the scripts they are written in, using one fixed table of (language,
 * script) pairs whose index serves as a class id. A LanguageToScriptMapping, built once and
 * reached through Mapping(), turns the table into two indexes: per-language start offsets, so that
 * a language's pairs are the half-open range between its start and the next language's start, and
 * per-script lists of class ids. The public functions validate enum arguments with CHECK, consult
 * these indexes, and read pairs back from the table by class id. Lookups by class id need no index
 * and only bounds-check the id.
 */
#include "i18n/langid/unicode/internal/language_script_mapping.h"

#include <array>
#include <cstdint>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "base/singleton.h"

namespace LangId {
namespace {

using i18n::languages::Language;

// One table row; both enum values are stored as int32_t and cast back to Language or UnicodeScript
// when handed out.
struct LanguageScriptPair {
  int32_t language;
  int32_t script;
};

// Must equal the number of initializers. More would fail to compile. Fewer would fill the end of
// the array with pairs of language 0 and script 0, which are out of the sort order the constructor
// relies on.
constexpr int kNumClasses = 174;

// Sorted by language; a language's pairs are contiguous. The index of a pair is its class id.
constexpr LanguageScriptPair k_language_to_scripts[kNumClasses] = {
    {i18n::languages::ENGLISH, UScript_Latin},  // 0
    {i18n::languages::DANISH, UScript_Latin},  // 1
    {i18n::languages::DUTCH, UScript_Latin},  // 2
    {i18n::languages::FINNISH, UScript_Latin},  // 3
    {i18n::languages::FRENCH, UScript_Latin},  // 4
    {i18n::languages::GERMAN, UScript_Latin},  // 5
    {i18n::languages::HEBREW, UScript_Hebrew},  // 6
    {i18n::languages::ITALIAN, UScript_Latin},  // 7
    {i18n::languages::JAPANESE, UScript_Katakana},  // 8
    {i18n::languages::JAPANESE, UScript_Hiragana},  // 9
    {i18n::languages::JAPANESE, UScript_Han},  // 10
    {i18n::languages::KOREAN, UScript_Hangul},  // 11
    {i18n::languages::KOREAN, UScript_Han},  // 12
    {i18n::languages::NORWEGIAN, UScript_Latin},  // 13
    {i18n::languages::POLISH, UScript_Latin},  // 14
    {i18n::languages::PORTUGUESE, UScript_Latin},  // 15
    {i18n::languages::RUSSIAN, UScript_Cyrillic},  // 16
    {i18n::languages::SPANISH, UScript_Latin},  // 17
    {i18n::languages::SWEDISH, UScript_Latin},  // 18
    {i18n::languages::CHINESE, UScript_Han},  // 19
    {i18n::languages::CZECH, UScript_Latin},  // 20
    {i18n::languages::GREEK, UScript_Greek},  // 21
    {i18n::languages::ICELANDIC, UScript_Latin},  // 22
    {i18n::languages::LATVIAN, UScript_Latin},  // 23
    {i18n::languages::LITHUANIAN, UScript_Latin},  // 24
    {i18n::languages::ROMANIAN, UScript_Latin},  // 25
    {i18n::languages::HUNGARIAN, UScript_Latin},  // 26
    {i18n::languages::ESTONIAN, UScript_Latin},  // 27
    {i18n::languages::BULGARIAN, UScript_Cyrillic},  // 28
    {i18n::languages::CROATIAN, UScript_Latin},  // 29
    {i18n::languages::SERBIAN, UScript_Latin},  // 30
    {i18n::languages::SERBIAN, UScript_Cyrillic},  // 31
    {i18n::languages::IRISH, UScript_Latin},  // 32
    {i18n::languages::GALICIAN, UScript_Latin},  // 33
    {i18n::languages::TAGALOG, UScript_Latin},  // 34
    {i18n::languages::TURKISH, UScript_Latin},  // 35
    {i18n::languages::UKRAINIAN, UScript_Cyrillic},  // 36
    {i18n::languages::HINDI, UScript_Devanagari},  // 37
    {i18n::languages::MACEDONIAN, UScript_Cyrillic},  // 38
    {i18n::languages::BENGALI, UScript_Bengali},  // 39
    {i18n::languages::INDONESIAN, UScript_Latin},  // 40
    {i18n::languages::LATIN, UScript_Latin},  // 41
    {i18n::languages::MALAY, UScript_Latin},  // 42
    {i18n::languages::MALAYALAM, UScript_Malayalam},  // 43
    {i18n::languages::WELSH, UScript_Latin},  // 44
    {i18n::languages::NEPALI, UScript_Devanagari},  // 45
    {i18n::languages::TELUGU, UScript_Telugu},  // 46
    {i18n::languages::ALBANIAN, UScript_Latin},  // 47
    {i18n::languages::TAMIL, UScript_Tamil},  // 48
    {i18n::languages::BELARUSIAN, UScript_Cyrillic},  // 49
    {i18n::languages::JAVANESE, UScript_Latin},  // 50
    {i18n::languages::OCCITAN, UScript_Latin},  // 51
    {i18n::languages::URDU, UScript_Arabic},  // 52
    {i18n::languages::BIHARI, UScript_Devanagari},  // 53
    {i18n::languages::GUJARATI, UScript_Gujarati},  // 54
    {i18n::languages::THAI, UScript_Thai},  // 55
    {i18n::languages::ARABIC, UScript_Arabic},  // 56
    {i18n::languages::CATALAN, UScript_Latin},  // 57
    {i18n::languages::ESPERANTO, UScript_Latin},  // 58
    {i18n::languages::BASQUE, UScript_Latin},  // 59
    {i18n::languages::INTERLINGUA, UScript_Latin},  // 60
    {i18n::languages::KANNADA, UScript_Kannada},  // 61
    {i18n::languages::PUNJABI, UScript_Gurmukhi},  // 62
    {i18n::languages::SCOTS_GAELIC, UScript_Latin},  // 63
    {i18n::languages::SWAHILI, UScript_Latin},  // 64
    {i18n::languages::SLOVENIAN, UScript_Latin},  // 65
    {i18n::languages::MARATHI, UScript_Devanagari},  // 66
    {i18n::languages::MALTESE, UScript_Latin},  // 67
    {i18n::languages::VIETNAMESE, UScript_Latin},  // 68
    {i18n::languages::FRISIAN, UScript_Latin},  // 69
    {i18n::languages::SLOVAK, UScript_Latin},  // 70
    {i18n::languages::CHINESE_T, UScript_Han},  // 71
    {i18n::languages::CHINESE_T, UScript_Bopomofo},  // 72
    {i18n::languages::FAROESE, UScript_Latin},  // 73
    {i18n::languages::SUNDANESE, UScript_Latin},  // 74
    {i18n::languages::UZBEK, UScript_Latin},  // 75
    {i18n::languages::UZBEK, UScript_Cyrillic},  // 76
    {i18n::languages::UZBEK, UScript_Arabic},  // 77
    {i18n::languages::AMHARIC, UScript_Ethiopic},  // 78
    {i18n::languages::AZERBAIJANI, UScript_Latin},  // 79
    {i18n::languages::AZERBAIJANI, UScript_Arabic},  // 80
    {i18n::languages::AZERBAIJANI, UScript_Cyrillic},  // 81
    {i18n::languages::GEORGIAN, UScript_Georgian},  // 82
    {i18n::languages::TIGRINYA, UScript_Ethiopic},  // 83
    {i18n::languages::PERSIAN, UScript_Arabic},  // 84
    {i18n::languages::BOSNIAN, UScript_Latin},  // 85
    {i18n::languages::SINHALESE, UScript_Sinhala},  // 86
    {i18n::languages::NORWEGIAN_N, UScript_Latin},  // 87
    {i18n::languages::PORTUGUESE_P, UScript_Latin},  // 88
    {i18n::languages::PORTUGUESE_B, UScript_Latin},  // 89
    {i18n::languages::XHOSA, UScript_Latin},  // 90
    {i18n::languages::ZULU, UScript_Latin},  // 91
    {i18n::languages::GUARANI, UScript_Latin},  // 92
    {i18n::languages::SESOTHO, UScript_Latin},  // 93
    {i18n::languages::TURKMEN, UScript_Latin},  // 94
    {i18n::languages::TURKMEN, UScript_Cyrillic},  // 95
    {i18n::languages::KYRGYZ, UScript_Cyrillic},  // 96
    {i18n::languages::BRETON, UScript_Latin},  // 97
    {i18n::languages::TWI, UScript_Latin},  // 98
    {i18n::languages::YIDDISH, UScript_Hebrew},  // 99
    {i18n::languages::SERBO_CROATIAN, UScript_Latin},  // 100
    {i18n::languages::SOMALI, UScript_Latin},  // 101
    {i18n::languages::UIGHUR, UScript_Latin},  // 102
    {i18n::languages::UIGHUR, UScript_Arabic},  // 103
    {i18n::languages::UIGHUR, UScript_Cyrillic},  // 104
    {i18n::languages::KURDISH, UScript_Latin},  // 105
    {i18n::languages::KURDISH, UScript_Arabic},  // 106
    {i18n::languages::KURDISH, UScript_Cyrillic},  // 107
    {i18n::languages::MONGOLIAN, UScript_Mongolian},  // 108
    {i18n::languages::MONGOLIAN, UScript_Cyrillic},  // 109
    {i18n::languages::ARMENIAN, UScript_Armenian},  // 110
    {i18n::languages::LAOTHIAN, UScript_Lao},  // 111
    {i18n::languages::SINDHI, UScript_Arabic},  // 112
    {i18n::languages::RHAETO_ROMANCE, UScript_Latin},  // 113
    {i18n::languages::AFRIKAANS, UScript_Latin},  // 114
    {i18n::languages::LUXEMBOURGISH, UScript_Latin},  // 115
    {i18n::languages::BURMESE, UScript_Myanmar},  // 116
    {i18n::languages::KHMER, UScript_Khmer},  // 117
    {i18n::languages::TIBETAN, UScript_Tibetan},  // 118
    {i18n::languages::DHIVEHI, UScript_Thaana},  // 119
    {i18n::languages::CHEROKEE, UScript_Cherokee},  // 120
    {i18n::languages::SYRIAC, UScript_Syriac},  // 121
    {i18n::languages::LIMBU, UScript_Devanagari},  // 122
    {i18n::languages::ORIYA, UScript_Oriya},  // 123
    {i18n::languages::ASSAMESE, UScript_Bengali},  // 124
    {i18n::languages::CORSICAN, UScript_Latin},  // 125
    {i18n::languages::INTERLINGUE, UScript_Latin},  // 126
    {i18n::languages::KAZAKH, UScript_Cyrillic},  // 127
    {i18n::languages::LINGALA, UScript_Latin},  // 128
    {i18n::languages::MOLDAVIAN, UScript_Latin},  // 129
    {i18n::languages::PASHTO, UScript_Arabic},  // 130
    {i18n::languages::QUECHUA, UScript_Latin},  // 131
    {i18n::languages::SHONA, UScript_Latin},  // 132
    {i18n::languages::TAJIK, UScript_Cyrillic},  // 133
    {i18n::languages::TAJIK, UScript_Arabic},  // 134
    {i18n::languages::TATAR, UScript_Latin},  // 135
    {i18n::languages::TONGA, UScript_Latin},  // 136
    {i18n::languages::YORUBA, UScript_Latin},  // 137
    {i18n::languages::CREOLES_AND_PIDGINS_ENGLISH_BASED, UScript_Latin},  // 138
    {i18n::languages::CREOLES_AND_PIDGINS_FRENCH_BASED, UScript_Latin},  // 139
    {i18n::languages::CREOLES_AND_PIDGINS_PORTUGUESE_BASED, UScript_Latin},  // 140
    {i18n::languages::CREOLES_AND_PIDGINS_OTHER, UScript_Latin},  // 141
    {i18n::languages::MAORI, UScript_Latin},  // 142
    {i18n::languages::WOLOF, UScript_Latin},  // 143
    {i18n::languages::ABKHAZIAN, UScript_Cyrillic},  // 144
    {i18n::languages::AFAR, UScript_Latin},  // 145
    {i18n::languages::AYMARA, UScript_Latin},  // 146
    {i18n::languages::BASHKIR, UScript_Cyrillic},  // 147
    {i18n::languages::BISLAMA, UScript_Latin},  // 148
    {i18n::languages::DZONGKHA, UScript_Tibetan},  // 149
    {i18n::languages::FIJIAN, UScript_Latin},  // 150
    {i18n::languages::GREENLANDIC, UScript_Latin},  // 151
    {i18n::languages::HAUSA, UScript_Latin},  // 152
    {i18n::languages::HAITIAN_CREOLE, UScript_Latin},  // 153
    {i18n::languages::INUPIAK, UScript_Latin},  // 154
    {i18n::languages::INUKTITUT, UScript_Canadian_Aboriginal},  // 155
    {i18n::languages::KASHMIRI, UScript_Arabic},  // 156
    {i18n::languages::KINYARWANDA, UScript_Latin},  // 157
    {i18n::languages::MALAGASY, UScript_Latin},  // 158
    {i18n::languages::NAURU, UScript_Latin},  // 159
    {i18n::languages::OROMO, UScript_Latin},  // 160
    {i18n::languages::RUNDI, UScript_Latin},  // 161
    {i18n::languages::SAMOAN, UScript_Latin},  // 162
    {i18n::languages::SANGO, UScript_Latin},  // 163
    {i18n::languages::SANSKRIT, UScript_Devanagari},  // 164
    {i18n::languages::SISWANT, UScript_Latin},  // 165
    {i18n::languages::TSONGA, UScript_Latin},  // 166
    {i18n::languages::TSWANA, UScript_Latin},  // 167
    {i18n::languages::VOLAPUK, UScript_Latin},  // 168
    {i18n::languages::ZHUANG, UScript_Han},  // 169
    {i18n::languages::KHASI, UScript_Latin},  // 170
    {i18n::languages::SCOTS, UScript_Latin},  // 171
    {i18n::languages::GANDA, UScript_Latin},  // 172
    {i18n::languages::MANX, UScript_Latin},  // 173
};

// The per-language starts and per-script class ids of the table.
class LanguageToScriptMapping {
 public:
  // Builds both indexes in one pass over the table in class-id order. Because the table is sorted
  // by language, the start entries up to and including a language are filled when that language's
  // first pair is met. Languages without pairs therefore get the start of the next covered
  // language and an empty range. Example: ESTONIAN (24) is class 27 and BULGARIAN (27) is class
  // 28. At class 28, next_start is 25, so starts_[25], [26] and [27] all become 28, giving
  // languages 25 and 26 the empty range [28, 28).
  LanguageToScriptMapping() {
    int next_start = 0;  // the first entry of starts_ not yet filled
    for (int classid = 0; classid < kNumClasses; ++classid) {
      const LanguageScriptPair& pair = k_language_to_scripts[classid];
      // Only the first pair of a language enters here; later pairs of the same language find
      // next_start already past it.
      if (next_start <= pair.language) {
        for (; next_start <= pair.language; ++next_start) starts_[next_start] = classid;
        VLOG(3) << "starting pos for " << LanguageName(static_cast<Language>(pair.language))
                << " : " << starts_[pair.language];
      }
      // Pushing in class-id order keeps each script's list increasing; for example, Han gets 10,
      // 12, 19, 71, 169. The script value indexes the array directly, so it must be below
      // UScript_NUM_SCRIPTS.
      classids_by_script_[pair.script].push_back(classid);
      VLOG(3) << "Adding: script " << UnicodeScriptName(static_cast<UnicodeScript>(pair.script))
              << ", language " << LanguageName(static_cast<Language>(pair.language));
    }
    // The languages after the last covered one, and the extra slot at NUM_LANGUAGES, get
    // kNumClasses. Their ranges are thus empty, and Last() of the final language still has an end
    // to read.
    for (; next_start <= i18n::languages::NUM_LANGUAGES; ++next_start) {
      starts_[next_start] = kNumClasses;
    }
  }

  // The class ids [first, last) of `language`.
  int First(Language language) const { return starts_[language]; }
  // Reads the following language's start as the end, which is why starts_ has one slot more than
  // there are languages. Example: KOREAN (9) spans starts_[9] = 11 to starts_[10] = 13, that is,
  // classes 11 and 12.
  int Last(Language language) const { return starts_[language + 1]; }
  // Returned by reference into the shared instance, so the vector lives as long as the mapping
  // does.
  const std::vector<int>& Classids(UnicodeScript script) const {
    return classids_by_script_[script];
  }

 private:
  // starts_[l] is the first class id of language l, and starts_[l + 1] is the end of its range;
  // the values never decrease along the array.
  std::array<int, i18n::languages::NUM_LANGUAGES + 1> starts_;
  // One list of class ids per script value; scripts with no pair, such as Common, keep an empty
  // list.
  std::array<std::vector<int>, UScript_NUM_SCRIPTS> classids_by_script_;
};

// Every public function goes through this one shared instance, which is only read through a const
// reference after construction.
const LanguageToScriptMapping& Mapping() { return *Singleton<LanguageToScriptMapping>::get(); }

// Guards the array indexing in First() and Last(). A failing CHECK ends the process, and the death
// test matches this message text exactly as written.
void CheckLanguage(Language language) {
  CHECK(language >= 0 && language < i18n::languages::NUM_LANGUAGES)
      << "Invliad language enum :" << language;
}

// Guards the script index into classids_by_script_ in the same way.
void CheckScript(UnicodeScript script) {
  CHECK(script >= 0 && script < UScript_NUM_SCRIPTS) << "Invlid script enum id: " << script;
}

}  // namespace

// The count is the width of the language's range, 0 for uncovered languages; the pairs in that
// range are copied out in table order. Example: JAPANESE has range [8, 11) and yields Katakana,
// Hiragana and Han, with a count of 3.
int ScriptsFromLanguage(Language language, std::vector<UnicodeScript>* scripts) {
  CheckLanguage(language);
  const LanguageToScriptMapping& mapping = Mapping();
  const int first = mapping.First(language);
  const int count = mapping.Last(language) - first;
  // With a null vector only the count is computed. resize also shrinks, so a reused vector ends up
  // holding exactly count entries, and none for an uncovered language.
  if (scripts != nullptr) {
    scripts->resize(count);
    for (int i = 0; i < count; ++i) {
      (*scripts)[i] = static_cast<UnicodeScript>(k_language_to_scripts[first + i].script);
    }
  }
  return count;
}

// The script is validated here, so LanguagesFromScript inherits the check.
const std::vector<int>& ClassidsFromScript(UnicodeScript script) {
  CheckScript(script);
  return Mapping().Classids(script);
}

// Turns each class id in the script's list back into its pair's language, keeping increasing
// class-id order. Example: Han gives JAPANESE, KOREAN, CHINESE, CHINESE_T and ZHUANG, and returns
// 5.
int LanguagesFromScript(UnicodeScript script, std::vector<Language>* languages) {
  const std::vector<int>& classids = ClassidsFromScript(script);
  if (languages != nullptr) {
    languages->resize(classids.size());
    for (size_t i = 0; i < classids.size(); ++i) {
      (*languages)[i] = static_cast<Language>(k_language_to_scripts[classids[i]].language);
    }
  }
  return static_cast<int>(classids.size());
}

int ScriptAndLanguageClassSize() { return kNumClasses; }

// Only the language is validated; the script is merely compared, so any script with no pair for
// this language yields -1. The scan covers only the language's own range, at most three pairs in
// this table. Example: (Han, KOREAN) scans class 11 (Hangul) and class 12 (Han), and returns 12.
int ScriptAndLanguageToClassid(UnicodeScript script, Language language) {
  CheckLanguage(language);
  const LanguageToScriptMapping& mapping = Mapping();
  for (int classid = mapping.First(language); classid < mapping.Last(language); ++classid) {
    // The first match is returned, so if a language listed one script twice, only its first class
    // id could be found.
    if (k_language_to_scripts[classid].script == script) return classid;
  }
  return -1;
}

bool ScriptAndLanguageFromClassid(int classid, UnicodeScript* script, Language* language) {
  // The bounds check comes before any write, so an out-of-range id leaves both outputs untouched.
  if (classid < 0 || classid >= kNumClasses) return false;
  *script = static_cast<UnicodeScript>(k_language_to_scripts[classid].script);
  *language = static_cast<Language>(k_language_to_scripts[classid].language);
  return true;
}

// Reduces to a class-id lookup, so an out-of-range language stops the process just as it does
// there.
bool IsLanguageScriptCompatible(Language language, UnicodeScript script) {
  return ScriptAndLanguageToClassid(script, language) != -1;
}

// Compares every script of a against every script of b, at most 3 by 3 here. A language with no
// pairs gives an empty list and thus false. Example: SERBIAN (Latin, Cyrillic) and RUSSIAN
// (Cyrillic) meet on Cyrillic. Both languages are validated through ScriptsFromLanguage.
bool LanguagesBelongToSameScript(Language a, Language b) {
  std::vector<UnicodeScript> scripts_a;
  std::vector<UnicodeScript> scripts_b;
  ScriptsFromLanguage(a, &scripts_a);
  ScriptsFromLanguage(b, &scripts_b);
  for (UnicodeScript script_a : scripts_a) {
    for (UnicodeScript script_b : scripts_b) {
      if (script_a == script_b) return true;
    }
  }
  return false;
}

}  // namespace LangId
