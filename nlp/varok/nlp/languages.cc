/*
 * Builds one fixed table of 183 language rows, indexed by enumeration value, and two lower-case
 * lookup maps derived from it, then answers lookups by name or code and maps a value back to its
 * name or code. Each accessor builds its object on its first call, and the maps read the table
 * while they are built. A load-time initializer makes those first calls during static
 * initialization, so afterwards all three are only read. Keys are lower-cased when the maps are
 * built and again on each lookup, while stored names and codes keep their own case. Building stops
 * the process on a repeated key or on a row with no code of any kind.
 */
#include "nlp/varok/nlp/languages.h"

#include <utility>

#include "absl/log/check.h"
#include "absl/strings/ascii.h"

namespace varok_nlp {
namespace {

using Language = Languages::Language;
using LanguageEntry = Languages::LanguageEntry;

// Inserts only when `key` is absent; an existing key keeps its old value and the call returns
// false.
bool InsertIfNotPresent(std::map<std::string, Language>* m, const std::string& key,
                        Language mapped) {
  return m->emplace(key, mapped).second;
}

template <typename MT>
void InsertOrDie(std::map<std::string, Language>* m, const std::string& key, MT&& mapped) {
  // Stops the process with the repeated key in the message, so two rows whose names or codes
  // lower-case to the same text can never both load.
  CHECK(InsertIfNotPresent(m, key, std::forward<MT>(mapped))) << "duplicate key: " << key;
}

// value, name, code, ISO 639-2 code, further code.
const LanguageEntry* BuildTable() {
  // The array is allocated once and never freed, so it stays valid for the whole run. Row i must
  // carry value i, because Entry indexes by value while the maps take the value from the row. An
  // empty string marks a missing column.
  return new LanguageEntry[Languages::kNumEntries]{
    {0, "ENGLISH", "en", "eng", ""},
    {1, "DANISH", "da", "dan", ""},
    {2, "DUTCH", "nl", "dut", ""},
    {3, "FINNISH", "fi", "fin", ""},
    {4, "FRENCH", "fr", "fre", ""},
    {5, "GERMAN", "de", "ger", ""},
    {6, "HEBREW", "iw", "heb", "he"},
    {7, "ITALIAN", "it", "ita", ""},
    {8, "Japanese", "ja", "jpn", ""},
    {9, "Korean", "ko", "kor", ""},
    {10, "NORWEGIAN", "no", "nor", "nb"},
    {11, "POLISH", "pl", "pol", ""},
    {12, "PORTUGUESE", "pt", "por", ""},
    {13, "RUSSIAN", "ru", "rus", ""},
    {14, "SPANISH", "es", "spa", ""},
    {15, "SWEDISH", "sv", "swe", ""},
    {16, "Chinese", "zh", "chi", "zh-CN"},
    {17, "CZECH", "cs", "cze", ""},
    {18, "GREEK", "el", "gre", ""},
    {19, "ICELANDIC", "is", "ice", ""},
    {20, "LATVIAN", "lv", "lav", ""},
    {21, "LITHUANIAN", "lt", "lit", ""},
    {22, "ROMANIAN", "ro", "rum", ""},
    {23, "HUNGARIAN", "hu", "hun", ""},
    {24, "ESTONIAN", "et", "est", ""},
    {25, "TG_UNKNOWN_LANGUAGE", "", "", "ut"},
    {26, "Unknown", "", "", "un"},
    {27, "BULGARIAN", "bg", "bul", ""},
    {28, "CROATIAN", "hr", "scr", ""},
    {29, "SERBIAN", "sr", "scc", ""},
    {30, "IRISH", "ga", "gle", ""},
    {31, "GALICIAN", "gl", "glg", ""},
    {32, "TAGALOG", "tl", "tgl", "fil"},
    {33, "TURKISH", "tr", "tur", ""},
    {34, "UKRAINIAN", "uk", "ukr", ""},
    {35, "HINDI", "hi", "hin", ""},
    {36, "MACEDONIAN", "mk", "mac", ""},
    {37, "BENGALI", "bn", "ben", ""},
    {38, "INDONESIAN", "id", "ind", "in"},
    {39, "LATIN", "la", "lat", ""},
    {40, "MALAY", "ms", "may", ""},
    {41, "MALAYALAM", "ml", "mal", ""},
    {42, "WELSH", "cy", "wel", ""},
    {43, "NEPALI", "ne", "nep", ""},
    {44, "TELUGU", "te", "tel", ""},
    {45, "ALBANIAN", "sq", "alb", ""},
    {46, "TAMIL", "ta", "tam", ""},
    {47, "BELARUSIAN", "be", "bel", ""},
    {48, "JAVANESE", "jw", "jav", "jv"},
    {49, "OCCITAN", "oc", "oci", ""},
    {50, "URDU", "ur", "urd", ""},
    {51, "BIHARI", "bh", "bih", ""},
    {52, "GUJARATI", "gu", "guj", ""},
    {53, "THAI", "th", "tha", ""},
    {54, "ARABIC", "ar", "ara", ""},
    {55, "CATALAN", "ca", "cat", ""},
    {56, "ESPERANTO", "eo", "epo", ""},
    {57, "BASQUE", "eu", "baq", ""},
    {58, "INTERLINGUA", "ia", "ina", ""},
    {59, "KANNADA", "kn", "kan", ""},
    {60, "PUNJABI", "pa", "pan", ""},
    {61, "SCOTS_GAELIC", "gd", "gla", ""},
    {62, "SWAHILI", "sw", "swa", ""},
    {63, "SLOVENIAN", "sl", "slv", ""},
    {64, "MARATHI", "mr", "mar", ""},
    {65, "MALTESE", "mt", "mlt", ""},
    {66, "VIETNAMESE", "vi", "vie", ""},
    {67, "FRISIAN", "fy", "fry", ""},
    {68, "SLOVAK", "sk", "slo", ""},
    {69, "ChineseT", "", "", "zh-TW"},
    {70, "FAROESE", "fo", "fao", ""},
    {71, "SUNDANESE", "su", "sun", ""},
    {72, "UZBEK", "uz", "uzb", ""},
    {73, "AMHARIC", "am", "amh", ""},
    {74, "AZERBAIJANI", "az", "aze", ""},
    {75, "GEORGIAN", "ka", "geo", ""},
    {76, "TIGRINYA", "ti", "tir", ""},
    {77, "PERSIAN", "fa", "per", ""},
    {78, "BOSNIAN", "bs", "bos", ""},
    {79, "SINHALESE", "si", "sin", ""},
    {80, "NORWEGIAN_N", "nn", "nno", ""},
    {81, "PORTUGUESE_P", "", "", "pt-PT"},
    {82, "PORTUGUESE_B", "", "", "pt-BR"},
    {83, "XHOSA", "xh", "xho", ""},
    {84, "ZULU", "zu", "zul", ""},
    {85, "GUARANI", "gn", "grn", ""},
    {86, "SESOTHO", "st", "sot", ""},
    {87, "TURKMEN", "tk", "tuk", ""},
    {88, "KYRGYZ", "ky", "kir", ""},
    {89, "BRETON", "br", "bre", ""},
    {90, "TWI", "tw", "twi", ""},
    {91, "YIDDISH", "yi", "yid", "ji"},
    {92, "SERBO_CROATIAN", "sh", "", "sr-Latn"},
    {93, "SOMALI", "so", "som", ""},
    {94, "UIGHUR", "ug", "uig", ""},
    {95, "KURDISH", "ku", "kur", ""},
    {96, "MONGOLIAN", "mn", "mon", ""},
    {97, "ARMENIAN", "hy", "arm", ""},
    {98, "LAOTHIAN", "lo", "lao", ""},
    {99, "SINDHI", "sd", "snd", ""},
    {100, "RHAETO_ROMANCE", "rm", "roh", ""},
    {101, "AFRIKAANS", "af", "afr", ""},
    {102, "LUXEMBOURGISH", "lb", "ltz", ""},
    {103, "BURMESE", "my", "bur", ""},
    {104, "KHMER", "km", "khm", ""},
    {105, "TIBETAN", "bo", "tib", ""},
    {106, "DHIVEHI", "dv", "div", ""},
    {107, "CHEROKEE", "", "chr", ""},
    {108, "SYRIAC", "", "syr", ""},
    {109, "LIMBU", "", "", "sit-NP"},
    {110, "ORIYA", "or", "ori", ""},
    {111, "ASSAMESE", "as", "asm", ""},
    {112, "CORSICAN", "co", "cos", ""},
    {113, "INTERLINGUE", "ie", "ine", ""},
    {114, "KAZAKH", "kk", "kaz", ""},
    {115, "LINGALA", "ln", "lin", ""},
    {116, "MOLDAVIAN", "mo", "mol", "ro-MD"},
    {117, "PASHTO", "ps", "pus", ""},
    {118, "QUECHUA", "qu", "que", ""},
    {119, "SHONA", "sn", "sna", ""},
    {120, "TAJIK", "tg", "tgk", ""},
    {121, "TATAR", "tt", "tat", ""},
    {122, "TONGA", "to", "tog", ""},
    {123, "YORUBA", "yo", "yor", ""},
    {124, "CREOLES_AND_PIDGINS_ENGLISH_BASED", "", "cpe", ""},
    {125, "CREOLES_AND_PIDGINS_FRENCH_BASED", "", "cpf", ""},
    {126, "CREOLES_AND_PIDGINS_PORTUGUESE_BASED", "", "cpp", ""},
    {127, "CREOLES_AND_PIDGINS_OTHER", "", "crp", ""},
    {128, "MAORI", "mi", "mao", ""},
    {129, "WOLOF", "wo", "wol", ""},
    {130, "ABKHAZIAN", "ab", "abk", ""},
    {131, "AFAR", "aa", "aar", ""},
    {132, "AYMARA", "ay", "aym", ""},
    {133, "BASHKIR", "ba", "bak", ""},
    {134, "BISLAMA", "bi", "bis", ""},
    {135, "DZONGKHA", "dz", "dzo", ""},
    {136, "FIJIAN", "fj", "fij", ""},
    {137, "GREENLANDIC", "kl", "kal", ""},
    {138, "HAUSA", "ha", "hau", ""},
    {139, "HAITIAN_CREOLE", "ht", "hat", ""},
    {140, "INUPIAK", "ik", "ipk", ""},
    {141, "INUKTITUT", "iu", "iku", ""},
    {142, "KASHMIRI", "ks", "kas", ""},
    {143, "KINYARWANDA", "rw", "kin", ""},
    {144, "MALAGASY", "mg", "mlg", ""},
    {145, "NAURU", "na", "nau", ""},
    {146, "OROMO", "om", "orm", ""},
    {147, "RUNDI", "rn", "run", ""},
    {148, "SAMOAN", "sm", "smo", ""},
    {149, "SANGO", "sg", "sag", ""},
    {150, "SANSKRIT", "sa", "san", ""},
    {151, "SISWANT", "ss", "ssw", ""},
    {152, "TSONGA", "ts", "tso", ""},
    {153, "TSWANA", "tn", "tsn", ""},
    {154, "VOLAPUK", "vo", "vol", ""},
    {155, "ZHUANG", "za", "zha", ""},
    {156, "KHASI", "", "kha", ""},
    {157, "SCOTS", "", "sco", ""},
    {158, "GANDA", "lg", "lug", ""},
    {159, "MANX", "gv", "glv", ""},
    {160, "MONTENEGRIN", "", "", "sr-ME"},
    {161, "AKAN", "ak", "aka", ""},
    {162, "IGBO", "ig", "ibo", ""},
    {163, "MAURITIAN_CREOLE", "", "mfe", ""},
    {164, "HAWAIIAN", "", "haw", ""},
    {165, "CEBUANO", "", "ceb", ""},
    {166, "EWE", "ee", "ewe", ""},
    {167, "GA", "", "gaa", ""},
    {168, "HMONG", "", "hmn", ""},
    {169, "KRIO", "", "kri", ""},
    {170, "LOZI", "", "loz", ""},
    {171, "LUBA_LULUA", "", "lua", ""},
    {172, "LUO_KENYA_AND_TANZANIA", "", "luo", ""},
    {173, "NEWARI", "", "new", ""},
    {174, "NYANJA", "ny", "nya", ""},
    {175, "OSSETIAN", "os", "oss", ""},
    {176, "PAMPANGA", "", "pam", ""},
    {177, "PEDI", "", "nso", ""},
    {178, "RAJASTHANI", "", "raj", ""},
    {179, "SESELWA_CREOLE_FRENCH", "", "crs", ""},
    {180, "TUMBUKA", "", "tum", ""},
    {181, "VENDA", "ve", "ven", ""},
    {182, "WARAY_PHILIPPINES", "", "war", ""},
  };
}

bool Lookup(const std::map<std::string, Language>& map, absl::string_view text, Language* lang) {
  // Only ASCII letters are lower-cased and nothing is trimmed: "ZH-TW" finds row 69, while " en"
  // and "zh_TW" miss.
  const auto it = map.find(absl::AsciiStrToLower(text));
  if (it == map.end()) {
    *lang = i18n::languages::UNKNOWN_LANGUAGE;
    return false;
  }
  *lang = it->second;
  return true;
}

// Builds the table and the maps, in that order, while the library loads.
const bool kBuiltAtLoad = [] {
  // Function-local statics are initialized once, even when the first calls are concurrent. These
  // calls make that happen during static initialization, so later lookups only read.
  Languages::LanguageTable();
  Languages::CodeToLang();
  Languages::NameToLang();
  return true;
}();

}  // namespace

const LanguageEntry* Languages::LanguageTable() {
  static const LanguageEntry* const table = BuildTable();
  return table;
}

const std::map<std::string, Language>& Languages::NameToLang() {
  // The map is copied onto the heap and never destroyed, so a returned reference stays valid for
  // the rest of the run.
  static const auto* const map = new std::map<std::string, Language>(GetNameToLang());
  return *map;
}

const std::map<std::string, Language>& Languages::CodeToLang() {
  static const auto* const map = new std::map<std::string, Language>(GetCodeToLang());
  return *map;
}

std::map<std::string, Language> Languages::GetNameToLang() {
  std::map<std::string, Language> m;
  const LanguageEntry* table = LanguageTable();
  for (int i = 0; i < kNumEntries; ++i) {
    // Names are lower-cased before insertion. "ChineseT" becomes "chineset", so the extra key
    // "chinese_t" below does not collide, and both reach row 69. The 183 rows plus that key give
    // 184 keys.
    InsertOrDie(&m, absl::AsciiStrToLower(table[i].name), static_cast<Language>(table[i].language));
  }
  InsertOrDie(&m, "chinese_t", i18n::languages::CHINESE_T);
  return m;
}

std::map<std::string, Language> Languages::GetCodeToLang() {
  std::map<std::string, Language> m;
  const LanguageEntry* table = LanguageTable();
  for (int i = 0; i < kNumEntries; ++i) {
    const LanguageEntry& entry = table[i];
    const Language lang = static_cast<Language>(entry.language);
    // The code and the ISO 639-2 code each become a key when present, so row 6 yields "iw" and
    // "heb". Its further code "he" is not added, because a further code is used only by a row that
    // has neither of the other two.
    if (!entry.code.empty()) InsertOrDie(&m, absl::AsciiStrToLower(entry.code), lang);
    if (!entry.iso_639_2.empty()) InsertOrDie(&m, absl::AsciiStrToLower(entry.iso_639_2), lang);
    if (entry.code.empty() && entry.iso_639_2.empty()) {
      // A row with no code of any kind could never be found by code, so building stops instead.
      CHECK(!entry.other.empty());
      // This is how row 69 answers to "zh-tw" and row 26 to "un".
      InsertOrDie(&m, absl::AsciiStrToLower(entry.other), lang);
    }
  }
  return m;
}

bool Languages::LanguageFromName(absl::string_view name, Language* lang) {
  // Any text, including an empty one, is a valid argument; a miss simply returns false.
  return Lookup(NameToLang(), name, lang);
}

bool Languages::LanguageFromCode(absl::string_view code, Language* lang) {
  return Lookup(CodeToLang(), code, lang);
}

bool Languages::LanguageFromCodeOrName(absl::string_view text, Language* lang) {
  // The code wins when a text is both a code and a name. "ga" is the code of IRISH (row 30) and
  // also the lower-cased name of row 167, and it yields 30. When both lookups miss, the name
  // lookup leaves UNKNOWN_LANGUAGE in `lang`.
  return LanguageFromCode(text, lang) || LanguageFromName(text, lang);
}

const LanguageEntry& Languages::Entry(const Language& lang) {
  // Negative values wrap to large ones and fail the same check.
  const uint32_t l = static_cast<uint32_t>(lang);
  // For example, 183 is one past the last row, and -1 becomes 4294967295; both fail here.
  CHECK(l < kNumEntries);
  return LanguageTable()[l];
}

// Returns the name in its stored case, such as "Japanese" for 8 and "ENGLISH" for 0. The reference
// points into the table, which is never freed.
const std::string& Languages::LanguageName(const Language& lang) { return Entry(lang).name; }

const std::string& Languages::LanguageCode(const Language& lang) {
  const LanguageEntry& entry = Entry(lang);
  // The fallbacks go in order. Row 124 has only an ISO code and returns "cpe"; row 81 has only a
  // further code and returns "pt-PT" in its stored case. Once lower-cased, each returned code is a
  // key of CodeToLang, which is what lets a row be found again by the code it reports.
  if (!entry.code.empty()) return entry.code;
  if (!entry.iso_639_2.empty()) return entry.iso_639_2;
  return entry.other;
}

}  // namespace varok_nlp
