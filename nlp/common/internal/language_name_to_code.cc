/*
 * Builds two lookup tables once from a fixed list of lower-case English names and their language
 * tags, then answers name-to-code and code-to-names queries from them. A name is lower-cased and
 * looked up; the tag of a hit, or the unchanged text on a miss, goes through the NMT name-or-code
 * parser and then the language-code converter. The reverse table is derived from the forward one,
 * so the two agree.
 */
#include "nlp/common/internal/language_name_to_code.h"

#include <set>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "nlp/nmt/data/public/language_util.h"

namespace nlp {
namespace {

// One row of the fixed name table; both pointers refer to string literals.
struct NameAndCode {
  const char* name;
  const char* code;
};

// Lower-case English names and the language tags they stand for.
constexpr NameAndCode kLanguageNameToCode[] = {
    {"abkhaz", "ab"},
    {"acehnese", "ace"},
    {"acoli", "ach"},
    {"adyghe", "ady"},
    {"afar", "aa"},
    {"akan", "ak"},
    {"alur", "alz"},
    {"assamese", "as"},
    {"assyrian", "aii"},
    {"avar", "av"},
    {"awadhi", "awa"},
    {"aymara", "ay"},
    {"balinese", "ban"},
    {"balochi", "bal"},
    {"baluchi", "bal"},
    {"bambara", "bm"},
    {"bambara (n'ko script)", "bm-Nkoo"},
    {"banjar", "bjn"},
    {"baoulé", "bci"},
    {"bashkir", "ba"},
    {"batak karo", "btx"},
    {"batak simalungun", "bts"},
    {"batak toba", "bbc"},
    {"bemba (zambia)", "bem"},
    {"betawi", "bew"},
    {"bhojpuri", "bho"},
    {"bicolano", "bik"},
    {"bodo (india)", "brx"},
    {"breton", "br"},
    {"buginese", "bug"},
    {"buryat", "bua"},
    {"cantonese", "yue"},
    {"central khmer", "km"},
    {"central kurdish", "ckb"},
    {"chamorro", "ch"},
    {"chechen", "ce"},
    {"cherokee", "chr"},
    {"chhattisgarhi", "hne"},
    {"chichewa", "ny"},
    {"chiga", "cgg"},
    {"chinese (china)", "zh-CN"},
    {"chinese (hong kong)", "zh-HK"},
    {"chinese (taiwan)", "zh-TW"},
    {"chittagonian", "ctg"},
    {"chuukese", "chk"},
    {"chuvash", "cv"},
    {"cree (latin script)", "cr-Latn"},
    {"crimean tatar", "crh"},
    {"dari", "fa-AF"},
    {"darija", "ar-MA"},
    {"dinka", "din"},
    {"divehi", "dv"},
    {"dogri", "doi"},
    {"dombe", "dov"},
    {"dyula", "dyu"},
    {"dzongkha", "dz"},
    {"eastern huasteca nahuatl", "nhe"},
    {"efik", "efi"},
    {"egyptian arabic", "arz"},
    {"english (british)", "en-GB"},
    {"ewe", "ee"},
    {"faroese", "fo"},
    {"farsi", "fa"},
    {"fijian", "fj"},
    {"filipino", "fil"},
    {"fon", "fon"},
    {"french (canadian)", "fr-CA"},
    {"friulian", "fur"},
    {"fulah", "ff"},
    {"fyro macedonian", "mk"},
    {"ga (ghana)", "gaa"},
    {"ganda", "lg"},
    {"goan konkani", "gom"},
    {"guarani", "gn"},
    {"haitian", "ht"},
    {"hakha chin", "cnh"},
    {"hiligaynon", "hil"},
    {"hunsrik", "hrx"},
    {"iban", "iba"},
    {"ilocano", "ilo"},
    {"inuktitut", "iu"},
    {"isoko", "iso"},
    {"jamaican patois", "jam"},
    {"javanese", "jw"},
    {"k'iche'", "quc"},
    {"kabardian", "kbd"},
    {"kachin", "kac"},
    {"kalaallisut", "kl"},
    {"kanuri", "kr"},
    {"kapampangan", "pam"},
    {"kara-kalpak", "kaa"},
    {"kashmiri", "ks"},
    {"kashmiri (latin)", "ks-Deva"},
    {"kedah malay", "meo"},
    {"kekchí", "kek"},
    {"khasi", "kha"},
    {"kikuyu", "ki"},
    {"kituba (democratic republic of congo)", "ktu"},
    {"kok borok", "trp"},
    {"komi", "kv"},
    {"kongo", "kg"},
    {"krio", "kri"},
    {"lahnda punjabi (pakistan)", "pa-Arab"},
    {"lao", "lo"},
    {"latgalian", "ltg"},
    {"libyan arabic", "ayl"},
    {"ligurian", "lij"},
    {"limburgan", "li"},
    {"lingala", "ln"},
    {"lombard", "lmo"},
    {"lozi", "loz"},
    {"luba-katanga", "lu"},
    {"luba-lulua", "lua"},
    {"luo", "luo"},
    {"madurese", "mad"},
    {"maithili", "mai"},
    {"makasar", "mak"},
    {"malay (jawi script)", "ms-Arab"},
    {"mam", "mam"},
    {"manipuri", "mni"},
    {"manx", "gv"},
    {"mapudungun", "arn"},
    {"marshallese", "mh"},
    {"marwadi", "mwr"},
    {"mauritian creole", "mfe"},
    {"meadow mari", "chm"},
    {"minangkabau", "min"},
    {"mizo", "lus"},
    {"montenegrin", "sr-ME"},
    {"mooré", "mos"},
    {"navajo", "nv"},
    {"ndau", "ndc-ZW"},
    {"newari", "new"},
    {"nigerian pidgin", "pcm"},
    {"nko", "nqo"},
    {"north ndebele", "nd"},
    {"northern sami", "se"},
    {"nuer", "nus"},
    {"nyankole", "nyn"},
    {"nynorsk", "nn"},
    {"occitan", "oc"},
    {"oromo", "om"},
    {"ossetian", "os"},
    {"pangasinan", "pag"},
    {"papiamento", "pap"},
    {"pedi", "nso"},
    {"portuguese (brazilian)", "pt-BR"},
    {"portuguese (european)", "pt-PT"},
    {"quechua", "qu"},
    {"rohingya", "rhg-Latn"},
    {"romani", "rom"},
    {"romanian (moldova)", "ro-MD"},
    {"romansh", "rm"},
    {"rundi", "rn"},
    {"sango", "sg"},
    {"sanskrit", "sa"},
    {"santali", "sat"},
    {"santali (latin)", "sat-Latn"},
    {"saraiki", "skr"},
    {"seselwa creole french", "crs"},
    {"shan", "shn"},
    {"sicilian", "scn"},
    {"silesian", "szl"},
    {"sinhala", "si"},
    {"sorani", "ckb"},
    {"sotho", "st"},
    {"south ndebele", "nr"},
    {"spanish (american)", "es-419"},
    {"sudanese arabic", "apd-SD"},
    {"susu", "sus"},
    {"swati", "ss"},
    {"tahitian", "ty"},
    {"taiwanese mandarin", "zh-Hant"},
    {"tamazight (latin script)", "ber-Latn"},
    {"tamazight (tifinagh script)", "ber"},
    {"tetum", "tet"},
    {"tibetan", "bo"},
    {"tigrinya", "ti"},
    {"tiv", "tiv"},
    {"tok pisin", "tpi"},
    {"tonga (tonga islands)", "to"},
    {"tsonga", "ts"},
    {"tswana", "tn"},
    {"tulu", "tcy"},
    {"tumbuka", "tum"},
    {"tunisian arabic", "aeb"},
    {"tuvinian", "tyv"},
    {"udmurt", "udm"},
    {"venda", "ve"},
    {"venetian", "vec"},
    {"waray", "war"},
    {"wolof", "wo"},
    {"yakut", "sah"},
    {"yucateco", "yua"},
    {"zapotec", "zap"},
    {"zazaki", "zza"},
};

// Built on the first call; function-local static initialisation runs that build once even when
// threads race, and the map is never freed, so it stays valid during program exit.
const absl::flat_hash_map<std::string, std::string>& NameToCode() {
  static const auto* const map = [] {
    auto* built = new absl::flat_hash_map<std::string, std::string>;
    // emplace keeps the first row for a repeated name; several names may share one tag, as
    // "balochi" and "baluchi" both give "bal".
    for (const NameAndCode& row : kLanguageNameToCode) built->emplace(row.name, row.code);
    return built;
  }();
  return *map;
}

// Keys are lower-cased codes, so that codes with a script or region ("zh-CN") are found by the
// lower-cased lookup too.
const absl::flat_hash_map<std::string, std::set<std::string>>& CodeToNames() {
  static const auto* const map = [] {
    // Grouped by tag: "central kurdish" and "sorani" both map to "ckb", so that key holds both
    // names, and std::set keeps them sorted and unique.
    auto* built = new absl::flat_hash_map<std::string, std::set<std::string>>;
    // Calling NameToCode here builds the forward table first if nothing has yet.
    for (const auto& entry : NameToCode()) {
      (*built)[absl::AsciiStrToLower(entry.second)].insert(entry.first);
    }
    return built;
  }();
  return *map;
}

}  // namespace

i18n_identifiers::LanguageCode GetLanguageCode(absl::string_view name) {
  // AsciiStrToLower changes only ASCII letters, so "Baoulé" matches "baoulé", but "BAOULÉ" becomes
  // "baoulÉ" and misses the table.
  const auto found = NameToCode().find(absl::AsciiStrToLower(name));
  // On a miss the text is passed on with its original case; "Portuguese (Brazilian)" hits and
  // passes "pt-BR", while "pt-br" misses and passes "pt-br" itself.
  const std::string text = found != NameToCode().end() ? found->second : std::string(name);
  // The parser receives either a table tag or the raw text, so both paths end in the same
  // normalisation.
  const std::string code = nmt::data::LanguageCodeFromNameOrCode(text);
  VLOG(1) << "Normalized code for '" << name << "': " << code;
  // The converter's shared singleton turns the normalised string into the returned LanguageCode.
  return i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(code);
}

std::set<std::string> GetDisplayLanguageNames(absl::string_view code) {
  // The code is lower-cased to match the table keys, so "CKB" finds "ckb" and "zh-CN" finds
  // "zh-cn".
  const auto found = CodeToNames().find(absl::AsciiStrToLower(code));
  // An unknown code gives an empty set rather than an error.
  if (found == CodeToNames().end()) return {};
  // Returns a copy of the stored set, so callers can change it without touching the shared table.
  return found->second;
}

}  // namespace nlp
