/*
 * Maps ISO 15924 four-letter script names to 8-bit script codes, where a name's position in the
 * table is its code, and converts those codes to and from ICU's UScriptCode. The converter is
 * built once per process and filled from the table in index order; status checks test the text's
 * form before looking the name up. The two ICU conversions swap ICU's common script with the
 * unknown script and pass every other value through as a plain cast.
 */
#include "i18n/identifiers/scriptcode.h"

#include <string>

#include "absl/strings/ascii.h"

namespace i18n_identifiers {
namespace {

// ISO 15924 names indexed by ScriptCode.
constexpr absl::string_view kScriptNames[kNumScripts] = {
    "Zzzz", "Qaai", "Arab", "Armn", "Beng", "Bopo", "Cher", "Copt", "Cyrl", "Dsrt", "Deva", "Ethi",
    "Geor", "Goth", "Grek", "Gujr", "Guru", "Hani", "Hang", "Hebr", "Hira", "Knda", "Kana", "Khmr",
    "Laoo", "Latn", "Mlym", "Mong", "Mymr", "Ogam", "Ital", "Orya", "Runr", "Sinh", "Syrc", "Taml",
    "Telu", "Thaa", "Thai", "Tibt", "Cans", "Yiii", "Tglg", "Hano", "Buhd", "Tagb", "Brai", "Cprt",
    "Limb", "Linb", "Osma", "Shaw", "Tale", "Ugar", "Hrkt", "Bugi", "Glag", "Khar", "Sylo", "Talu",
    "Tfng", "Xpeo", "Bali", "Batk", "Blis", "Brah", "Cham", "Cirt", "Cyrs", "Egyd", "Egyh", "Egyp",
    "Geok", "Hans", "Hant", "Hmng", "Hung", "Inds", "Java", "Kali", "Latf", "Latg", "Lepc", "Lina",
    "Mand", "Maya", "Mero", "Nkoo", "Orkh", "Perm", "Phag", "Phnx", "Plrd", "Roro", "Sara", "Syre",
    "Syrj", "Syrn", "Teng", "Vaii", "Visp", "Xsux", "Zxxx", "Zyyy", "Cari", "Jpan", "Lana", "Lyci",
    "Lydi", "Olck", "Rjng", "Saur", "Sgnw", "Sund", "Moon", "Mtei", "Armi", "Avst", "Cakm", "Kore",
    "Kthi", "Mani", "Phli", "Phlp", "Phlv", "Prti", "Samr", "Tavt", "Zmth", "Zsym", "Bamu", "Lisu",
    "Nkgb", "Sarb", "Bass", "Dupl", "Elba", "Gran", "Kpel", "Loma", "Mend", "Merc", "Narb", "Nbat",
    "Palm", "Sind", "Wara", "Afak", "Jurc", "Mroo", "Nshu", "Shrd", "Sora", "Takr", "Tang", "Wole",
    "Hluw", "Khoj", "Tirh", "Aghb", "Mahj", "Ahom", "Hatr", "Modi", "Mult", "Pauc", "Sidd", "Adlm",
    "Bhks", "Marc", "Newa", "Osge", "Hanb", "Jamo", "Zsye", "Gonm", "Soyo", "Zanb", "Dogr", "Gong",
    "Maka", "Medf", "Rohg", "Sogd", "Sogo", "Elym", "Hmnp", "Nand", "Wcho", "Chrs", "Diak", "Kits",
    "Yezi", "Cpmn", "Ougr", "Tnsa", "Toto", "Vith", "Kawi", "Nagm",
};

// The index of Zyyy in kScriptNames.
constexpr ScriptCode kIcuCommonScript = 103;

// Checks form only: "Latn" and "QQQQ" pass, while "Lat1" and "Latin" fail.
bool IsFourLetters(absl::string_view text) {
  if (text.size() != 4) return false;
  for (char c : text) {
    if (!absl::ascii_isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Registers every table entry under its own index, and the base class normalizes names to title
// case so lookups ignore letter case.
ScriptCodeConverter::ScriptCodeConverter() : CaseNormalizingStringConverter(TITLE_CASE) {
  for (int code = 0; code < kNumScripts; ++code) {
    Add(kScriptNames[code], static_cast<ScriptCode>(code));
  }
}

const ScriptCodeConverter* ScriptCodeConverter::GetSingleton() {
  // Initialized once on first call, thread-safely under the language's rules for function-local
  // statics, and never deleted.
  static const ScriptCodeConverter* const converter = new ScriptCodeConverter;
  return converter;
}

CodeStatus ScriptCodeConverter::GetStatusFromOther(absl::string_view text) const {
  // Shape comes first, so "ab" gives ILLFORMED_CODE before any lookup, while "abcd" passes the
  // shape check and gives UNKNOWN_CODE.
  if (!IsFourLetters(text)) return ILLFORMED_CODE;
  return ContainsOther(Normalize(text)) ? VALID_CODE : UNKNOWN_CODE;
}

CodeStatus ScriptCodeConverter::GetStatus(ScriptCode code) const {
  // kNoScript equals kNumScripts, so it falls outside the range and counts as ill-formed.
  return code < kNumScripts ? VALID_CODE : ILLFORMED_CODE;
}

}  // namespace i18n_identifiers

namespace i18n_utils {

i18n_identifiers::ScriptCode ScriptCodeFromUScriptCode(UScriptCode code) {
  // ICU's code 103 is its unknown script, and negative ICU codes carry no script, so both map to
  // 0.
  if (code < 0 || code == i18n_identifiers::kIcuCommonScript) {
    return i18n_identifiers::kUnknownScript;
  }
  // ICU's common script is 0, and here common is 103.
  if (code == USCRIPT_COMMON) return i18n_identifiers::kIcuCommonScript;
  return static_cast<i18n_identifiers::ScriptCode>(code);
}

UScriptCode UScriptCodeFromScriptCode(i18n_identifiers::ScriptCode code) {
  if (code == i18n_identifiers::kUnknownScript) return USCRIPT_UNKNOWN;
  if (code == i18n_identifiers::kIcuCommonScript) return USCRIPT_COMMON;
  // kNoScript (200) has no special case, so it comes out as ICU value 200.
  return static_cast<UScriptCode>(code);
}

}  // namespace i18n_utils
