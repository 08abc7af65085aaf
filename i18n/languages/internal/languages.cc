/*
 * Describes each Language enum value by a display name and up to three codes, held in a table
 * indexed by the enum value, and answers lookups in both directions. Forward lookups index the
 * table after a range check and fall back to fixed invalid strings. Reverse lookups use two maps
 * built once on first use and never freed. Names are matched ignoring ASCII case through a custom
 * hash and equality, while codes are packed into 64-bit integers, lower-cased, with "_" read as
 * "-". Predicates group languages (CJK, variants of one language, right-to-left) by fixed lists.
 */
#include "i18n/languages/internal/languages.h"

#include <cstddef>
#include <cstdint>

#include "absl/container/flat_hash_map.h"
#include "absl/log/check.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"

using i18n::languages::Language;

namespace {

// The name column is also the key of the case-insensitive name map, so no two names may differ
// only in case. LanguageCode tries iso639_1, iso639_2 and other_code in that order, and every
// non-null code becomes a key of the code map.
struct LanguageTableEntry {
  const char* name;
  const char* iso639_1;
  const char* iso639_2;
  const char* other_code;
};

// One row per language, indexed by the enumeration value. Missing codes are null.
constexpr LanguageTableEntry kLanguageInfoTable[] = {
    {"ENGLISH", "en", "eng", nullptr},                                  // 0
    {"DANISH", "da", "dan", nullptr},                                   // 1
    {"DUTCH", "nl", "dut", nullptr},                                    // 2
    {"FINNISH", "fi", "fin", nullptr},                                  // 3
    {"FRENCH", "fr", "fre", nullptr},                                   // 4
    {"GERMAN", "de", "ger", nullptr},                                   // 5
    {"HEBREW", "iw", "heb", "he"},                                      // 6
    {"ITALIAN", "it", "ita", nullptr},                                  // 7
    {"Japanese", "ja", "jpn", nullptr},                                 // 8 JAPANESE
    {"Korean", "ko", "kor", nullptr},                                   // 9 KOREAN
    {"NORWEGIAN", "no", "nor", "nb"},                                   // 10
    {"POLISH", "pl", "pol", nullptr},                                   // 11
    {"PORTUGUESE", "pt", "por", nullptr},                               // 12
    {"RUSSIAN", "ru", "rus", nullptr},                                  // 13
    {"SPANISH", "es", "spa", nullptr},                                  // 14
    {"SWEDISH", "sv", "swe", nullptr},                                  // 15
    {"Chinese", "zh", "chi", "zh-CN"},                                  // 16 CHINESE
    {"CZECH", "cs", "cze", nullptr},                                    // 17
    {"GREEK", "el", "gre", nullptr},                                    // 18
    {"ICELANDIC", "is", "ice", nullptr},                                // 19
    {"LATVIAN", "lv", "lav", nullptr},                                  // 20
    {"LITHUANIAN", "lt", "lit", nullptr},                               // 21
    {"ROMANIAN", "ro", "rum", nullptr},                                 // 22
    {"HUNGARIAN", "hu", "hun", nullptr},                                // 23
    {"ESTONIAN", "et", "est", nullptr},                                 // 24
    {"TG_UNKNOWN_LANGUAGE", nullptr, nullptr, "ut"},                    // 25
    {"Unknown", nullptr, nullptr, "un"},                                // 26 UNKNOWN_LANGUAGE
    {"BULGARIAN", "bg", "bul", nullptr},                                // 27
    {"CROATIAN", "hr", "scr", nullptr},                                 // 28
    {"SERBIAN", "sr", "scc", nullptr},                                  // 29
    {"IRISH", "ga", "gle", nullptr},                                    // 30
    {"GALICIAN", "gl", "glg", nullptr},                                 // 31
    {"TAGALOG", "tl", "tgl", "fil"},                                    // 32
    {"TURKISH", "tr", "tur", nullptr},                                  // 33
    {"UKRAINIAN", "uk", "ukr", nullptr},                                // 34
    {"HINDI", "hi", "hin", nullptr},                                    // 35
    {"MACEDONIAN", "mk", "mac", nullptr},                               // 36
    {"BENGALI", "bn", "ben", nullptr},                                  // 37
    {"INDONESIAN", "id", "ind", "in"},                                  // 38
    {"LATIN", "la", "lat", nullptr},                                    // 39
    {"MALAY", "ms", "may", nullptr},                                    // 40
    {"MALAYALAM", "ml", "mal", nullptr},                                // 41
    {"WELSH", "cy", "wel", nullptr},                                    // 42
    {"NEPALI", "ne", "nep", nullptr},                                   // 43
    {"TELUGU", "te", "tel", nullptr},                                   // 44
    {"ALBANIAN", "sq", "alb", nullptr},                                 // 45
    {"TAMIL", "ta", "tam", nullptr},                                    // 46
    {"BELARUSIAN", "be", "bel", nullptr},                               // 47
    {"JAVANESE", "jw", "jav", "jv"},                                    // 48
    {"OCCITAN", "oc", "oci", nullptr},                                  // 49
    {"URDU", "ur", "urd", nullptr},                                     // 50
    {"BIHARI", "bh", "bih", nullptr},                                   // 51
    {"GUJARATI", "gu", "guj", nullptr},                                 // 52
    {"THAI", "th", "tha", nullptr},                                     // 53
    {"ARABIC", "ar", "ara", nullptr},                                   // 54
    {"CATALAN", "ca", "cat", nullptr},                                  // 55
    {"ESPERANTO", "eo", "epo", nullptr},                                // 56
    {"BASQUE", "eu", "baq", nullptr},                                   // 57
    {"INTERLINGUA", "ia", "ina", nullptr},                              // 58
    {"KANNADA", "kn", "kan", nullptr},                                  // 59
    {"PUNJABI", "pa", "pan", nullptr},                                  // 60
    {"SCOTS_GAELIC", "gd", "gla", nullptr},                             // 61
    {"SWAHILI", "sw", "swa", nullptr},                                  // 62
    {"SLOVENIAN", "sl", "slv", nullptr},                                // 63
    {"MARATHI", "mr", "mar", nullptr},                                  // 64
    {"MALTESE", "mt", "mlt", nullptr},                                  // 65
    {"VIETNAMESE", "vi", "vie", nullptr},                               // 66
    {"FRISIAN", "fy", "fry", nullptr},                                  // 67
    {"SLOVAK", "sk", "slo", nullptr},                                   // 68
    {"ChineseT", nullptr, nullptr, "zh-TW"},                            // 69 CHINESE_T
    {"FAROESE", "fo", "fao", nullptr},                                  // 70
    {"SUNDANESE", "su", "sun", nullptr},                                // 71
    {"UZBEK", "uz", "uzb", nullptr},                                    // 72
    {"AMHARIC", "am", "amh", nullptr},                                  // 73
    {"AZERBAIJANI", "az", "aze", nullptr},                              // 74
    {"GEORGIAN", "ka", "geo", nullptr},                                 // 75
    {"TIGRINYA", "ti", "tir", nullptr},                                 // 76
    {"PERSIAN", "fa", "per", nullptr},                                  // 77
    {"BOSNIAN", "bs", "bos", nullptr},                                  // 78
    {"SINHALESE", "si", "sin", nullptr},                                // 79
    {"NORWEGIAN_N", "nn", "nno", nullptr},                              // 80
    {"PORTUGUESE_P", nullptr, nullptr, "pt-PT"},                        // 81
    {"PORTUGUESE_B", nullptr, nullptr, "pt-BR"},                        // 82
    {"XHOSA", "xh", "xho", nullptr},                                    // 83
    {"ZULU", "zu", "zul", nullptr},                                     // 84
    {"GUARANI", "gn", "grn", nullptr},                                  // 85
    {"SESOTHO", "st", "sot", nullptr},                                  // 86
    {"TURKMEN", "tk", "tuk", nullptr},                                  // 87
    {"KYRGYZ", "ky", "kir", nullptr},                                   // 88
    {"BRETON", "br", "bre", nullptr},                                   // 89
    {"TWI", "tw", "twi", nullptr},                                      // 90
    {"YIDDISH", "yi", "yid", "ji"},                                     // 91
    {"SERBO_CROATIAN", "sh", nullptr, "sr-Latn"},                       // 92
    {"SOMALI", "so", "som", nullptr},                                   // 93
    {"UIGHUR", "ug", "uig", nullptr},                                   // 94
    {"KURDISH", "ku", "kur", nullptr},                                  // 95
    {"MONGOLIAN", "mn", "mon", nullptr},                                // 96
    {"ARMENIAN", "hy", "arm", nullptr},                                 // 97
    {"LAOTHIAN", "lo", "lao", nullptr},                                 // 98
    {"SINDHI", "sd", "snd", nullptr},                                   // 99
    {"RHAETO_ROMANCE", "rm", "roh", nullptr},                           // 100
    {"AFRIKAANS", "af", "afr", nullptr},                                // 101
    {"LUXEMBOURGISH", "lb", "ltz", nullptr},                            // 102
    {"BURMESE", "my", "bur", nullptr},                                  // 103
    {"KHMER", "km", "khm", nullptr},                                    // 104
    {"TIBETAN", "bo", "tib", nullptr},                                  // 105
    {"DHIVEHI", "dv", "div", nullptr},                                  // 106
    {"CHEROKEE", nullptr, "chr", nullptr},                              // 107
    {"SYRIAC", nullptr, "syr", nullptr},                                // 108
    {"LIMBU", nullptr, nullptr, "sit-NP"},                              // 109
    {"ORIYA", "or", "ori", nullptr},                                    // 110
    {"ASSAMESE", "as", "asm", nullptr},                                 // 111
    {"CORSICAN", "co", "cos", nullptr},                                 // 112
    {"INTERLINGUE", "ie", "ine", nullptr},                              // 113
    {"KAZAKH", "kk", "kaz", nullptr},                                   // 114
    {"LINGALA", "ln", "lin", nullptr},                                  // 115
    {"MOLDAVIAN", "mo", "mol", "ro-MD"},                                // 116
    {"PASHTO", "ps", "pus", nullptr},                                   // 117
    {"QUECHUA", "qu", "que", nullptr},                                  // 118
    {"SHONA", "sn", "sna", nullptr},                                    // 119
    {"TAJIK", "tg", "tgk", nullptr},                                    // 120
    {"TATAR", "tt", "tat", nullptr},                                    // 121
    {"TONGA", "to", "tog", nullptr},                                    // 122
    {"YORUBA", "yo", "yor", nullptr},                                   // 123
    {"CREOLES_AND_PIDGINS_ENGLISH_BASED", nullptr, "cpe", nullptr},     // 124
    {"CREOLES_AND_PIDGINS_FRENCH_BASED", nullptr, "cpf", nullptr},      // 125
    {"CREOLES_AND_PIDGINS_PORTUGUESE_BASED", nullptr, "cpp", nullptr},  // 126
    {"CREOLES_AND_PIDGINS_OTHER", nullptr, "crp", nullptr},             // 127
    {"MAORI", "mi", "mao", nullptr},                                    // 128
    {"WOLOF", "wo", "wol", nullptr},                                    // 129
    {"ABKHAZIAN", "ab", "abk", nullptr},                                // 130
    {"AFAR", "aa", "aar", nullptr},                                     // 131
    {"AYMARA", "ay", "aym", nullptr},                                   // 132
    {"BASHKIR", "ba", "bak", nullptr},                                  // 133
    {"BISLAMA", "bi", "bis", nullptr},                                  // 134
    {"DZONGKHA", "dz", "dzo", nullptr},                                 // 135
    {"FIJIAN", "fj", "fij", nullptr},                                   // 136
    {"GREENLANDIC", "kl", "kal", nullptr},                              // 137
    {"HAUSA", "ha", "hau", nullptr},                                    // 138
    {"HAITIAN_CREOLE", "ht", "hat", nullptr},                           // 139
    {"INUPIAK", "ik", "ipk", nullptr},                                  // 140
    {"INUKTITUT", "iu", "iku", nullptr},                                // 141
    {"KASHMIRI", "ks", "kas", nullptr},                                 // 142
    {"KINYARWANDA", "rw", "kin", nullptr},                              // 143
    {"MALAGASY", "mg", "mlg", nullptr},                                 // 144
    {"NAURU", "na", "nau", nullptr},                                    // 145
    {"OROMO", "om", "orm", nullptr},                                    // 146
    {"RUNDI", "rn", "run", nullptr},                                    // 147
    {"SAMOAN", "sm", "smo", nullptr},                                   // 148
    {"SANGO", "sg", "sag", nullptr},                                    // 149
    {"SANSKRIT", "sa", "san", nullptr},                                 // 150
    {"SISWANT", "ss", "ssw", nullptr},                                  // 151
    {"TSONGA", "ts", "tso", nullptr},                                   // 152
    {"TSWANA", "tn", "tsn", nullptr},                                   // 153
    {"VOLAPUK", "vo", "vol", nullptr},                                  // 154
    {"ZHUANG", "za", "zha", nullptr},                                   // 155
    {"KHASI", nullptr, "kha", nullptr},                                 // 156
    {"SCOTS", nullptr, "sco", nullptr},                                 // 157
    {"GANDA", "lg", "lug", nullptr},                                    // 158
    {"MANX", "gv", "glv", nullptr},                                     // 159
    {"MONTENEGRIN", nullptr, nullptr, "sr-ME"},                         // 160
    {"AKAN", "ak", "aka", nullptr},                                     // 161
    {"IGBO", "ig", "ibo", nullptr},                                     // 162
    {"MAURITIAN_CREOLE", nullptr, "mfe", nullptr},                      // 163
    {"HAWAIIAN", nullptr, "haw", nullptr},                              // 164
    {"CEBUANO", nullptr, "ceb", nullptr},                               // 165
    {"EWE", "ee", "ewe", nullptr},                                      // 166
    {"GA", nullptr, "gaa", nullptr},                                    // 167
    {"HMONG", nullptr, "hmn", nullptr},                                 // 168
    {"KRIO", nullptr, "kri", nullptr},                                  // 169
    {"LOZI", nullptr, "loz", nullptr},                                  // 170
    {"LUBA_LULUA", nullptr, "lua", nullptr},                            // 171
    {"LUO_KENYA_AND_TANZANIA", nullptr, "luo", nullptr},                // 172
    {"NEWARI", nullptr, "new", nullptr},                                // 173
    {"NYANJA", "ny", "nya", nullptr},                                   // 174
    {"OSSETIAN", "os", "oss", nullptr},                                 // 175
    {"PAMPANGA", nullptr, "pam", nullptr},                              // 176
    {"PEDI", nullptr, "nso", nullptr},                                  // 177
    {"RAJASTHANI", nullptr, "raj", nullptr},                            // 178
    {"SESELWA_CREOLE_FRENCH", nullptr, "crs", nullptr},                 // 179
    {"TUMBUKA", nullptr, "tum", nullptr},                               // 180
    {"VENDA", "ve", "ven", nullptr},                                    // 181
    {"WARAY_PHILIPPINES", nullptr, "war", nullptr},                     // 182
};
// Guarantees a row for every in-range enum value, which each kLanguageInfoTable[language] below
// relies on once InRange has passed. A new enumerator needs a row at the same position.
static_assert(sizeof(kLanguageInfoTable) / sizeof(kLanguageInfoTable[0]) ==
                  i18n::languages::NUM_LANGUAGES,
              "one table row per language");

// Returned as the name of an out-of-range language, and by LanguageNameFromCode for an unknown
// code.
constexpr char kInvalidLanguageName[] = "invalid_language";
// Returned in place of a null code column and for out-of-range languages. It is longer than eight
// bytes, so PackCode rejects it and LanguageFromCode does not map it back to a language.
constexpr char kInvalidLanguageCode[] = " invalid_language_code";
// Equals the ISO 639-1 code of ENGLISH, the language returned by default_language().
constexpr char kDefaultLanguageCode[] = "en";

// Casting to unsigned folds the negative check into one comparison: -3 becomes 4294967293, which
// is not below 183.
bool InRange(Language language) {
  return static_cast<uint32_t>(language) < static_cast<uint32_t>(i18n::languages::NUM_LANGUAGES);
}

// Null code columns come back as the invalid code rather than a null pointer, so callers always
// get a string.
const char* CodeOrInvalid(const char* code) {
  return code != nullptr ? code : kInvalidLanguageCode;
}

// Hashes a name with ASCII letters folded to lower case (djb2), so that lookups need no copy.
struct NameHash {
  // Folds each byte through ascii_tolower before mixing, so "Japanese" and "JAPANESE" hash alike.
  // This must agree with NameEqual, because equal keys with different hashes would never be found.
  // The unsigned 64-bit arithmetic wraps modulo 2^64, which is well defined.
  size_t operator()(absl::string_view name) const {
    uint64_t hash = 5381;
    for (char c : name) hash = hash * 33 + static_cast<unsigned char>(absl::ascii_tolower(c));
    return static_cast<size_t>(hash);
  }
};

struct NameEqual {
  // Ignores case for ASCII letters only; other bytes must match exactly.
  bool operator()(absl::string_view a, absl::string_view b) const {
    return absl::EqualsIgnoreCase(a, b);
  }
};

using NameToLanguage = absl::flat_hash_map<absl::string_view, Language, NameHash, NameEqual>;

// Built on the first call; a function-local static is initialized once even with concurrent
// callers. The heap map is never deleted, so no destructor runs at exit. Keys are string_views
// into string literals, which live for the whole program.
const NameToLanguage& GetNameToLanguage() {
  static const NameToLanguage* const name_to_language = [] {
    auto* map = new NameToLanguage;
    for (int i = 0; i < i18n::languages::NUM_LANGUAGES; ++i) {
      const char* name = kLanguageInfoTable[i].name;
      // emplace keeps the first entry on a clash. The CHECK turns a case-insensitive duplicate
      // name into a process failure on first use, naming both spellings.
      const auto result = map->emplace(name, static_cast<Language>(i));
      CHECK(result.second) << "The name " << name << " is already defined as "
                           << result.first->first;
    }
    // Misspellings kept for old callers, and the enumerator names that differ from table names
    // by more than case.
    (*map)["HATIAN_CREOLE"] = i18n::languages::HAITIAN_CREOLE;
    (*map)["QUECHAU"] = i18n::languages::QUECHUA;
    (*map)["UNKNOWN_LANGUAGE"] = i18n::languages::UNKNOWN_LANGUAGE;
    (*map)["CHINESE_T"] = i18n::languages::CHINESE_T;
    return map;
  }();
  return *name_to_language;
}

// Eight bytes fill the 64-bit key exactly, one byte per character.
constexpr size_t kMaxPackedCodeLength = 8;

// Packs a code of at most 8 bytes into one integer, first byte most significant, lower-cased and
// with "_" read as "-". Returns false for longer codes and for codes holding a NUL byte, which no
// table code has (a leading NUL would otherwise vanish from the packed key).
bool PackCode(absl::string_view code, uint64_t* key) {
  if (code.size() > kMaxPackedCodeLength) return false;
  uint64_t packed = 0;
  // Each byte shifts the earlier ones up, so the key reads the code left to right. Example:
  // "zh-TW", "ZH_tw" and "zh_tw" all pack to 0x7A682D7477.
  for (char c : code) {
    if (c == '\0') return false;
    // Folding case and separators here, on both insertion and lookup, is what makes code lookups
    // ignore case and accept either separator.
    const char mapped = c == '_' ? '-' : absl::ascii_tolower(c);
    packed = (packed << 8) | static_cast<unsigned char>(mapped);
  }
  *key = packed;
  return true;
}

class CodeToLanguage {
 public:
  // Registers every non-null code of every row, then three aliases that have no column of their
  // own. A code registered twice after folding stops the process, so a new row must not reuse
  // another language's code in any column, including other_code.
  CodeToLanguage() {
    for (int i = 0; i < i18n::languages::NUM_LANGUAGES; ++i) {
      const LanguageTableEntry& row = kLanguageInfoTable[i];
      const Language language = static_cast<Language>(i);
      for (const char* code : {row.iso639_1, row.iso639_2, row.other_code}) {
        if (code != nullptr) Add(code, language);
      }
    }
    Add("lif", i18n::languages::LIMBU);
    // "mul" and "und" map to the two unknown languages, whose rows carry only an other_code.
    Add("mul", i18n::languages::TG_UNKNOWN_LANGUAGE);
    Add("und", i18n::languages::UNKNOWN_LANGUAGE);
  }

  // Leaves *out untouched on failure; LanguageFromCode is the caller that writes the fallback.
  // Codes longer than eight bytes are rejected before any hashing.
  bool Find(absl::string_view code, Language* out) const {
    uint64_t key;
    if (!PackCode(code, &key)) return false;
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    *out = it->second;
    return true;
  }

 private:
  // A CHECK failure here happens inside the first GetCodeToLanguage() call and ends the process.
  void Add(const char* code, Language language) {
    uint64_t key = 0;
    CHECK(PackCode(code, &key)) << "The code " << code << " is too long";
    const auto result = map_.emplace(key, language);
    CHECK(result.second) << "The code " << code << " is already defined";
  }

  // Keyed by packed code, so a lookup compares one integer instead of strings.
  absl::flat_hash_map<uint64_t, Language> map_;
};

// Uses the same once-only, never-deleted pattern as the name map.
const CodeToLanguage& GetCodeToLanguage() {
  static const CodeToLanguage* const map = new CodeToLanguage;
  return *map;
}

// A linear scan; the lists passed in hold at most eleven values.
bool IsOneOf(Language language, std::initializer_list<Language> set) {
  for (Language member : set) {
    if (language == member) return true;
  }
  return false;
}

}  // namespace

Language default_language() { return i18n::languages::ENGLISH; }
// Returns the name in row 0, "ENGLISH", the same language as default_language().
const char* default_language_name() { return kLanguageInfoTable[0].name; }
const char* default_language_code() { return kDefaultLanguageCode; }
const char* invalid_language_name() { return kInvalidLanguageName; }
const char* invalid_language_code() { return kInvalidLanguageCode; }

// Returns the table's display name, which for a few rows is mixed case ("Japanese", "ChineseT"),
// unlike LanguageEnumName.
const char* LanguageName(Language language) {
  return InRange(language) ? kLanguageInfoTable[language].name : kInvalidLanguageName;
}

// The cases are the five rows whose table name differs from the spelling returned here.
// Out-of-range values, negative ones included, give "NUM_LANGUAGES". Example: CHINESE_T gives
// "CHINESE_T", where LanguageName gives "ChineseT".
const char* LanguageEnumName(Language language) {
  switch (language) {
    case i18n::languages::JAPANESE:
      return "JAPANESE";
    case i18n::languages::KOREAN:
      return "KOREAN";
    case i18n::languages::CHINESE:
      return "CHINESE";
    case i18n::languages::UNKNOWN_LANGUAGE:
      return "UNKNOWN_LANGUAGE";
    case i18n::languages::CHINESE_T:
      return "CHINESE_T";
    default:
      return InRange(language) ? kLanguageInfoTable[language].name : "NUM_LANGUAGES";
  }
}

// Prefers the two-letter ISO 639-1 code, then ISO 639-2, then other_code. Examples: HEBREW gives
// "iw" although "he" is also listed, CHEROKEE gives "chr", and CHINESE_T gives "zh-TW".
const char* LanguageCode(Language language) {
  if (!InRange(language)) return kInvalidLanguageCode;
  const LanguageTableEntry& row = kLanguageInfoTable[language];
  if (row.iso639_1 != nullptr) return row.iso639_1;
  if (row.iso639_2 != nullptr) return row.iso639_2;
  return CodeOrInvalid(row.other_code);
}

// A null column gives the invalid code; for example, CHEROKEE has no ISO 639-1 code.
const char* LanguageCodeISO639_1(Language language) {
  return InRange(language) ? CodeOrInvalid(kLanguageInfoTable[language].iso639_1)
                           : kInvalidLanguageCode;
}

const char* LanguageCodeISO639_2(Language language) {
  return InRange(language) ? CodeOrInvalid(kLanguageInfoTable[language].iso639_2)
                           : kInvalidLanguageCode;
}

// Only CHINESE differs from LanguageCode, giving "zh-CN" instead of "zh"; CHINESE_T already yields
// "zh-TW" there.
const char* LanguageCodeWithDialects(Language language) {
  if (language == i18n::languages::CHINESE) return "zh-CN";
  return LanguageCode(language);
}

// Matches table names and the four aliases ignoring ASCII case, so "japanese" and "hatian_creole"
// both resolve. A miss still writes UNKNOWN_LANGUAGE, so *out is always set.
bool LanguageFromName(absl::string_view name, Language* out) {
  const NameToLanguage& map = GetNameToLanguage();
  auto it = map.find(name);
  if (it == map.end()) {
    *out = i18n::languages::UNKNOWN_LANGUAGE;
    return false;
  }
  *out = it->second;
  return true;
}

// "und" also yields UNKNOWN_LANGUAGE but returns true, so only the return value tells that code
// apart from a miss.
bool LanguageFromCode(absl::string_view code, Language* out) {
  if (GetCodeToLanguage().Find(code, out)) return true;
  *out = i18n::languages::UNKNOWN_LANGUAGE;
  return false;
}

// Codes win: "ga" is IRISH's code and also, ignoring case, the name of row 167, so this returns
// IRISH. When the code lookup fails it has already written UNKNOWN_LANGUAGE, which the name lookup
// then overwrites.
bool LanguageFromCodeOrName(absl::string_view text, Language* out) {
  return LanguageFromCode(text, out) || LanguageFromName(text, out);
}

// Example: "pt_br" gives "PORTUGUESE_B"; an unknown or over-long code gives the invalid name.
const char* LanguageNameFromCode(absl::string_view code) {
  Language language;
  if (!LanguageFromCode(code, &language)) return kInvalidLanguageName;
  return LanguageName(language);
}

// Copies the code with each "-" or "_" as "_", lower-casing the characters before the first
// separator and upper-casing every character after it. For example, "zh-tw" becomes "zh_TW" and
// "sr-latn" becomes "sr_LATN". out must hold the code plus its NUL, so a five-byte code needs an
// out_size of at least 6.
bool LanguageCodeToUnderscoreForm(absl::string_view code, char* out, int out_size) {
  if (out_size <= 0) return false;
  // Clearing first means the too-long case below leaves an empty string rather than stale
  // contents.
  out[0] = '\0';
  // Compared as sizes, so that no code length can wrap around to a small signed value.
  if (code.size() >= static_cast<size_t>(out_size)) return false;
  bool after_separator = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '-' || c == '_') {
      out[i] = '_';
      after_separator = true;
    } else {
      out[i] = after_separator ? absl::ascii_toupper(c) : absl::ascii_tolower(c);
    }
  }
  // Terminates right after the copied bytes; the size check above ensures this slot exists.
  out[code.size()] = '\0';
  return true;
}

// CHINESE_T is included, so both Chinese rows count; IsSameLanguage does not use this grouping.
bool IsCJKLanguage(Language language) {
  return IsOneOf(language, {i18n::languages::JAPANESE, i18n::languages::KOREAN,
                            i18n::languages::CHINESE, i18n::languages::CHINESE_T});
}

bool IsChineseLanguage(Language language) {
  return IsOneOf(language, {i18n::languages::CHINESE, i18n::languages::CHINESE_T});
}

bool IsNorwegianLanguage(Language language) {
  return IsOneOf(language, {i18n::languages::NORWEGIAN, i18n::languages::NORWEGIAN_N});
}

bool IsPortugueseLanguage(Language language) {
  return IsOneOf(language, {i18n::languages::PORTUGUESE, i18n::languages::PORTUGUESE_P,
                            i18n::languages::PORTUGUESE_B});
}

bool IsRomanianLanguage(Language language) {
  return IsOneOf(language, {i18n::languages::ROMANIAN, i18n::languages::MOLDAVIAN});
}

// Out-of-range values never match, not even each other. Otherwise equal values match, and so do
// two members of one variant group: CHINESE and CHINESE_T, the two Norwegian rows, the three
// Portuguese rows, and ROMANIAN with MOLDAVIAN. Example: PORTUGUESE_P and PORTUGUESE_B give true,
// while CHINESE and JAPANESE give false, since CJK is not a group here.
bool IsSameLanguage(Language a, Language b) {
  if (!InRange(a) || !InRange(b)) return false;
  if (a == b) return true;
  for (bool (*group)(Language) :
       {IsChineseLanguage, IsNorwegianLanguage, IsPortugueseLanguage, IsRomanianLanguage}) {
    if (group(a) && group(b)) return true;
  }
  return false;
}

// A fixed list of eleven languages; everything else, including out-of-range values, gives false.
bool IsRightToLeftLanguage(Language language) {
  using namespace i18n::languages;
  return IsOneOf(language, {HEBREW, URDU, ARABIC, PERSIAN, YIDDISH, UIGHUR, SINDHI, DHIVEHI, SYRIAC,
                            PASHTO, KASHMIRI});
}

// True for every right-to-left language plus the eleven listed here, so its result is a superset
// of IsRightToLeftLanguage's.
bool IsMaybeRightToLeftLanguage(Language language) {
  using namespace i18n::languages;
  return IsRightToLeftLanguage(language) ||
         IsOneOf(language, {PUNJABI, UZBEK, AZERBAIJANI, TURKMEN, KYRGYZ, KURDISH, KAZAKH, TAJIK,
                            TATAR, WOLOF, HAUSA});
}
