/*
 * Maps between the library's script numbers, their long Unicode names and ICU script codes. Number
 * to name is a direct index into UnicodeScriptNames, and ICU code to number is a bounds-checked
 * index into a fixed table. Name to number goes through ScriptFromName, a map built once on the
 * first lookup from the same names lower-cased, so every query has its ASCII case folded the same
 * way.
 */
#include "util/utf8/proptables/script_enum.h"

#include <stdint.h>

#include "absl/log/check.h"
#include "absl/strings/ascii.h"

// Entry i is the name of script number i, so the order must follow the enum exactly; the name map
// is built from this array, and one entry out of place makes names and numbers disagree for every
// later script.
const char* const UnicodeScriptNames[UScript_NUM_SCRIPTS] = {
    "Common",
    "Latin",
    "Greek",
    "Cyrillic",
    "Armenian",
    "Hebrew",
    "Arabic",
    "Syriac",
    "Thaana",
    "Devanagari",
    "Bengali",
    "Gurmukhi",
    "Gujarati",
    "Oriya",
    "Tamil",
    "Telugu",
    "Kannada",
    "Malayalam",
    "Sinhala",
    "Thai",
    "Lao",
    "Tibetan",
    "Myanmar",
    "Georgian",
    "Hangul",
    "Ethiopic",
    "Cherokee",
    "Canadian_Aboriginal",
    "Ogham",
    "Runic",
    "Khmer",
    "Mongolian",
    "Hiragana",
    "Katakana",
    "Bopomofo",
    "Han",
    "Yi",
    "Old_Italic",
    "Gothic",
    "Deseret",
    "Inherited",
    "Tagalog",
    "Hanunoo",
    "Buhid",
    "Tagbanwa",
    "Limbu",
    "Tai_Le",
    "Linear_B",
    "Ugaritic",
    "Shavian",
    "Osmanya",
    "Cypriot",
    "Braille",
    "Buginese",
    "Coptic",
    "New_Tai_Lue",
    "Glagolitic",
    "Tifinagh",
    "Syloti_Nagri",
    "Old_Persian",
    "Kharoshthi",
    "Balinese",
    "Cuneiform",
    "Phoenician",
    "Phags_Pa",
    "Nko",
    "Sundanese",
    "Lepcha",
    "Ol_Chiki",
    "Vai",
    "Saurashtra",
    "Kayah_Li",
    "Rejang",
    "Lycian",
    "Carian",
    "Lydian",
    "Cham",
    "Tai_Tham",
    "Tai_Viet",
    "Avestan",
    "Egyptian_Hieroglyphs",
    "Samaritan",
    "Lisu",
    "Bamum",
    "Javanese",
    "Meetei_Mayek",
    "Imperial_Aramaic",
    "Old_South_Arabian",
    "Inscriptional_Parthian",
    "Inscriptional_Pahlavi",
    "Old_Turkic",
    "Kaithi",
    "Batak",
    "Brahmi",
    "Mandaic",
    "Chakma",
    "Meroitic_Cursive",
    "Meroitic_Hieroglyphs",
    "Miao",
    "Sharada",
    "Sora_Sompeng",
    "Takri",
    "Caucasian_Albanian",
    "Bassa_Vah",
    "Duployan",
    "Elbasan",
    "Grantha",
    "Pahawh_Hmong",
    "Khojki",
    "Linear_A",
    "Mahajani",
    "Manichaean",
    "Mende_Kikakui",
    "Modi",
    "Mro",
    "Old_North_Arabian",
    "Nabataean",
    "Palmyrene",
    "Pau_Cin_Hau",
    "Old_Permic",
    "Psalter_Pahlavi",
    "Siddham",
    "Khudawadi",
    "Tirhuta",
    "Warang_Citi",
    "Ahom",
    "Anatolian_Hieroglyphs",
    "Hatran",
    "Multani",
    "Old_Hungarian",
    "SignWriting",
    "Adlam",
    "Bhaiksuki",
    "Marchen",
    "Newa",
    "Osage",
    "Tangut",
    "Masaram_Gondi",
    "Nushu",
    "Soyombo",
    "Zanabazar_Square",
    "Dogra",
    "Gunjala_Gondi",
    "Makasar",
    "Medefaidrin",
    "Hanifi_Rohingya",
    "Sogdian",
    "Old_Sogdian",
    "Elymaic",
    "Nandinagari",
    "Nyiakeng_Puachue_Hmong",
    "Wancho",
    "Chorasmian",
    "Dives_Akuru",
    "Khitan_Small_Script",
    "Yezidi",
    "Cypro_Minoan",
    "Old_Uyghur",
    "Tangsa",
    "Toto",
    "Vithkuqi",
    "Kawi",
    "Nag_Mundari",
};

namespace {

// The script number of each ICU script code 0-199; 0 where ICU's code names no Unicode script of
// its own (variants such as Fraktur, Han with Bopomofo, Japanese).
constexpr int kIcuScriptCodes = 200;
// Each value is cast straight to UnicodeScript with no further check, so every entry must lie in
// 0-162; the table's size sets the 0-199 range that UnicodeScriptFromIcuScriptCode accepts.
constexpr int32_t kFromIcu[kIcuScriptCodes] = {
    0, 40, 6, 4, 10, 34, 26, 54, 3, 39,
    9, 25, 23, 38, 2, 12, 11, 35, 24, 5,
    32, 16, 33, 30, 20, 1, 17, 31, 22, 28,
    37, 13, 29, 18, 7, 14, 15, 8, 19, 21,
    27, 36, 41, 42, 43, 44, 52, 51, 45, 47,
    50, 49, 46, 48, 0, 53, 56, 60, 58, 55,
    57, 59, 61, 92, 0, 93, 76, 0, 0, 0,
    0, 80, 0, 0, 0, 107, 129, 0, 84, 71,
    0, 0, 67, 109, 94, 0, 97, 65, 90, 119,
    64, 63, 98, 0, 0, 0, 0, 0, 0, 69,
    0, 62, 0, 0, 74, 0, 77, 73, 75, 68,
    72, 70, 130, 66, 0, 85, 86, 79, 95, 0,
    91, 111, 89, 120, 0, 88, 81, 78, 0, 0,
    83, 82, 0, 87, 103, 104, 105, 106, 0, 0,
    112, 96, 115, 116, 117, 122, 124, 0, 0, 114,
    138, 99, 100, 101, 136, 0, 126, 108, 123, 102,
    110, 125, 127, 113, 128, 118, 121, 131, 132, 133,
    134, 135, 0, 0, 0, 137, 139, 140, 141, 142,
    143, 144, 145, 146, 147, 148, 150, 149, 151, 152,
    153, 154, 155, 156, 157, 158, 159, 160, 161, 162,
};

}  // namespace

const char* UnicodeScriptName(UnicodeScript s) {
  // Any number outside 0-162, UScript_NUM_SCRIPTS itself included, stops the process before the
  // array is read.
  CHECK(s >= 0 && s < UScript_NUM_SCRIPTS);
  return UnicodeScriptNames[s];
}

UnicodeScript UnicodeScriptFromName(const char* script_name) {
  // Checked here because Lookup lower-cases the string before anything else touches it.
  CHECK(script_name != nullptr);
  return ScriptFromName::GetSingleton()->Lookup(script_name);
}

UnicodeScript UnicodeScriptFromIcuScriptCode(UScriptCode code) {
  // The unsigned cast turns a negative code into a huge value, so one comparison rejects both
  // ends: -1 becomes 4294967295 and, like 200, gives UScript_Common.
  const uint32_t index = static_cast<uint32_t>(code);
  return index < kIcuScriptCodes ? static_cast<UnicodeScript>(kFromIcu[index]) : UScript_Common;
}

ScriptFromName* ScriptFromName::GetSingleton() {
  // A function-local static is initialised once even under concurrent first calls, and because it
  // is never deleted it stays usable while other statics are destroyed.
  static ScriptFromName* const singleton = new ScriptFromName();
  return singleton;
}

ScriptFromName::ScriptFromName() {
  // A load factor of 1.0 with room reserved for all 163 names lets the loop insert every entry
  // without a rehash.
  by_name_.max_load_factor(1.0);
  by_name_.reserve(UScript_NUM_SCRIPTS);
  for (int i = 0; i < UScript_NUM_SCRIPTS; ++i) {
    // Keys are lower-cased so that any ASCII case of a query matches: "LaTiN" and "Latin" both
    // become "latin" and give 1.
    by_name_.emplace(absl::AsciiStrToLower(UnicodeScriptNames[i]), static_cast<UnicodeScript>(i));
  }
}

UnicodeScript ScriptFromName::Lookup(const char* name) const {
  // Only letter case is folded, so spaces and underscores must match exactly: "Old Italic" misses
  // "old_italic". Each call builds a temporary lower-cased string.
  const auto it = by_name_.find(absl::AsciiStrToLower(name));
  return it == by_name_.end() ? UScript_NUM_SCRIPTS : it->second;
}
