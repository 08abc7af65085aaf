// The engine's closed list of languages: the enumeration `i18n::languages::Language`, one value
// per row of a constant table holding a name and up to three codes, and the free functions that
// convert between values, names and codes and classify values.
//
// Everything here is thread-safe. Names and codes returned are constant strings that live for the
// whole process. Lookups by name or code never fail loudly: they return false and store
// UNKNOWN_LANGUAGE. A value outside 0..182 (negative ones included) is out of range and gives the
// invalid name or code.
//
// This enumeration is separate from the BCP 47 tag type `i18n_identifiers::LanguageCode`; note
// that the global function `LanguageCode(Language)` below shares its name with that class.
#ifndef I18N_LANGUAGES_INTERNAL_LANGUAGES_H_
#define I18N_LANGUAGES_INTERNAL_LANGUAGES_H_

#include <cstdint>

#include "absl/strings/string_view.h"

namespace i18n {
namespace languages {

// Values 0 to 182 are languages, in table order; NUM_LANGUAGES is the count and names none.
enum Language : int32_t {
  ENGLISH = 0,
  DANISH = 1,
  DUTCH = 2,
  FINNISH = 3,
  FRENCH = 4,
  GERMAN = 5,
  HEBREW = 6,
  ITALIAN = 7,
  JAPANESE = 8,
  KOREAN = 9,
  NORWEGIAN = 10,
  POLISH = 11,
  PORTUGUESE = 12,
  RUSSIAN = 13,
  SPANISH = 14,
  SWEDISH = 15,
  CHINESE = 16,
  CZECH = 17,
  GREEK = 18,
  ICELANDIC = 19,
  LATVIAN = 20,
  LITHUANIAN = 21,
  ROMANIAN = 22,
  HUNGARIAN = 23,
  ESTONIAN = 24,
  TG_UNKNOWN_LANGUAGE = 25,
  UNKNOWN_LANGUAGE = 26,
  BULGARIAN = 27,
  CROATIAN = 28,
  SERBIAN = 29,
  IRISH = 30,
  GALICIAN = 31,
  TAGALOG = 32,
  TURKISH = 33,
  UKRAINIAN = 34,
  HINDI = 35,
  MACEDONIAN = 36,
  BENGALI = 37,
  INDONESIAN = 38,
  LATIN = 39,
  MALAY = 40,
  MALAYALAM = 41,
  WELSH = 42,
  NEPALI = 43,
  TELUGU = 44,
  ALBANIAN = 45,
  TAMIL = 46,
  BELARUSIAN = 47,
  JAVANESE = 48,
  OCCITAN = 49,
  URDU = 50,
  BIHARI = 51,
  GUJARATI = 52,
  THAI = 53,
  ARABIC = 54,
  CATALAN = 55,
  ESPERANTO = 56,
  BASQUE = 57,
  INTERLINGUA = 58,
  KANNADA = 59,
  PUNJABI = 60,
  SCOTS_GAELIC = 61,
  SWAHILI = 62,
  SLOVENIAN = 63,
  MARATHI = 64,
  MALTESE = 65,
  VIETNAMESE = 66,
  FRISIAN = 67,
  SLOVAK = 68,
  CHINESE_T = 69,
  FAROESE = 70,
  SUNDANESE = 71,
  UZBEK = 72,
  AMHARIC = 73,
  AZERBAIJANI = 74,
  GEORGIAN = 75,
  TIGRINYA = 76,
  PERSIAN = 77,
  BOSNIAN = 78,
  SINHALESE = 79,
  NORWEGIAN_N = 80,
  PORTUGUESE_P = 81,
  PORTUGUESE_B = 82,
  XHOSA = 83,
  ZULU = 84,
  GUARANI = 85,
  SESOTHO = 86,
  TURKMEN = 87,
  KYRGYZ = 88,
  BRETON = 89,
  TWI = 90,
  YIDDISH = 91,
  SERBO_CROATIAN = 92,
  SOMALI = 93,
  UIGHUR = 94,
  KURDISH = 95,
  MONGOLIAN = 96,
  ARMENIAN = 97,
  LAOTHIAN = 98,
  SINDHI = 99,
  RHAETO_ROMANCE = 100,
  AFRIKAANS = 101,
  LUXEMBOURGISH = 102,
  BURMESE = 103,
  KHMER = 104,
  TIBETAN = 105,
  DHIVEHI = 106,
  CHEROKEE = 107,
  SYRIAC = 108,
  LIMBU = 109,
  ORIYA = 110,
  ASSAMESE = 111,
  CORSICAN = 112,
  INTERLINGUE = 113,
  KAZAKH = 114,
  LINGALA = 115,
  MOLDAVIAN = 116,
  PASHTO = 117,
  QUECHUA = 118,
  SHONA = 119,
  TAJIK = 120,
  TATAR = 121,
  TONGA = 122,
  YORUBA = 123,
  CREOLES_AND_PIDGINS_ENGLISH_BASED = 124,
  CREOLES_AND_PIDGINS_FRENCH_BASED = 125,
  CREOLES_AND_PIDGINS_PORTUGUESE_BASED = 126,
  CREOLES_AND_PIDGINS_OTHER = 127,
  MAORI = 128,
  WOLOF = 129,
  ABKHAZIAN = 130,
  AFAR = 131,
  AYMARA = 132,
  BASHKIR = 133,
  BISLAMA = 134,
  DZONGKHA = 135,
  FIJIAN = 136,
  GREENLANDIC = 137,
  HAUSA = 138,
  HAITIAN_CREOLE = 139,
  INUPIAK = 140,
  INUKTITUT = 141,
  KASHMIRI = 142,
  KINYARWANDA = 143,
  MALAGASY = 144,
  NAURU = 145,
  OROMO = 146,
  RUNDI = 147,
  SAMOAN = 148,
  SANGO = 149,
  SANSKRIT = 150,
  SISWANT = 151,
  TSONGA = 152,
  TSWANA = 153,
  VOLAPUK = 154,
  ZHUANG = 155,
  KHASI = 156,
  SCOTS = 157,
  GANDA = 158,
  MANX = 159,
  MONTENEGRIN = 160,
  AKAN = 161,
  IGBO = 162,
  MAURITIAN_CREOLE = 163,
  HAWAIIAN = 164,
  CEBUANO = 165,
  EWE = 166,
  GA = 167,
  HMONG = 168,
  KRIO = 169,
  LOZI = 170,
  LUBA_LULUA = 171,
  LUO_KENYA_AND_TANZANIA = 172,
  NEWARI = 173,
  NYANJA = 174,
  OSSETIAN = 175,
  PAMPANGA = 176,
  PEDI = 177,
  RAJASTHANI = 178,
  SESELWA_CREOLE_FRENCH = 179,
  TUMBUKA = 180,
  VENDA = 181,
  WARAY_PHILIPPINES = 182,
  NUM_LANGUAGES = 183,
};

}  // namespace languages
}  // namespace i18n

// ENGLISH.
i18n::languages::Language default_language();
// "ENGLISH" and "en".
const char* default_language_name();
const char* default_language_code();
// "invalid_language" and " invalid_language_code" (with its leading blank).
const char* invalid_language_name();
const char* invalid_language_code();

// The table name of `language` ("ENGLISH", "Japanese", "ChineseT"); the invalid name when out of
// range.
const char* LanguageName(i18n::languages::Language language);
// The enumerator name ("JAPANESE", "CHINESE_T"); "NUM_LANGUAGES" when out of range.
const char* LanguageEnumName(i18n::languages::Language language);
// The first present of the ISO 639-1 code, the ISO 639-2 code and the other code ("en", "chr",
// "zh-TW", "iw"); the invalid code when out of range.
const char* LanguageCode(i18n::languages::Language language);
// That column alone; the invalid code when out of range or when the table has no such code.
const char* LanguageCodeISO639_1(i18n::languages::Language language);
const char* LanguageCodeISO639_2(i18n::languages::Language language);
// "zh-CN" for CHINESE, otherwise LanguageCode(language).
const char* LanguageCodeWithDialects(i18n::languages::Language language);

// Finds the language whose table name (or one of a few extra spellings) equals `name`, ignoring
// ASCII case. Returns false and stores UNKNOWN_LANGUAGE when there is none.
bool LanguageFromName(absl::string_view name, i18n::languages::Language* out);
// Finds the language that has `code` among its table codes, ignoring ASCII case and reading "_"
// as "-" ("ZH_tw" finds CHINESE_T); only whole codes match ("en-US" does not). Returns false and
// stores UNKNOWN_LANGUAGE when there is none, and for codes longer than 8 bytes.
bool LanguageFromCode(absl::string_view code, i18n::languages::Language* out);
// LanguageFromCode, and when that fails LanguageFromName.
bool LanguageFromCodeOrName(absl::string_view text, i18n::languages::Language* out);
// The name of the language found by LanguageFromCode; the invalid name when none is found.
const char* LanguageNameFromCode(absl::string_view code);

// Writes `code` NUL-terminated into `out` (`out_size` bytes) with "-" and "_" written as "_", the
// part before the first separator lower-cased and the rest upper-cased ("zh-tw" gives "zh_TW").
// Returns false, leaving the empty string in `out` when out_size > 0, when the code and its NUL do
// not fit.
bool LanguageCodeToUnderscoreForm(absl::string_view code, char* out, int out_size);

// JAPANESE, KOREAN, CHINESE, CHINESE_T.
bool IsCJKLanguage(i18n::languages::Language language);
// CHINESE, CHINESE_T.
bool IsChineseLanguage(i18n::languages::Language language);
// NORWEGIAN, NORWEGIAN_N.
bool IsNorwegianLanguage(i18n::languages::Language language);
// PORTUGUESE, PORTUGUESE_P, PORTUGUESE_B.
bool IsPortugueseLanguage(i18n::languages::Language language);
// ROMANIAN, MOLDAVIAN.
bool IsRomanianLanguage(i18n::languages::Language language);
// True when `a` and `b` are the same in-range value or belong to the same one of the four dialect
// groups above (Chinese, Norwegian, Portuguese, Romanian).
bool IsSameLanguage(i18n::languages::Language a, i18n::languages::Language b);
// The eleven languages written right to left: HEBREW, URDU, ARABIC, PERSIAN, YIDDISH, UIGHUR,
// SINDHI, DHIVEHI, SYRIAC, PASHTO, KASHMIRI.
bool IsRightToLeftLanguage(i18n::languages::Language language);
// Those eleven and eleven more that some communities write right to left: PUNJABI, UZBEK,
// AZERBAIJANI, TURKMEN, KYRGYZ, KURDISH, KAZAKH, TAJIK, TATAR, WOLOF, HAUSA.
bool IsMaybeRightToLeftLanguage(i18n::languages::Language language);

#endif  // I18N_LANGUAGES_INTERNAL_LANGUAGES_H_
