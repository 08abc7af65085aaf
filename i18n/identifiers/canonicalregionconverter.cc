/*
 * Serves region lookups from tables built once by a process-wide singleton. The constructor walks
 * every RegionCode, mapping each upper-case text to its code and back. It then marks the withdrawn
 * codes, adds the "UK" alias for GB and loads the two date tables. Lookups afterwards only read
 * these maps. The flag parsers go through the singleton, and a list is parsed piece by piece with
 * the single-region parser.
 */
#include "i18n/identifiers/canonicalregionconverter.h"

#include "absl/log/check.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"

namespace i18n_identifiers {
namespace {

// Twelve withdrawn codes; each must be a text the RegionCode iterator produces, or the lookup in
// the constructor fails.
constexpr absl::string_view kNonCanonicalRegions[] = {"AN", "BU", "CS", "DD", "FX", "NT",
                                                      "QU", "SU", "TP", "YD", "YU", "ZR"};

// Returned by GetCanonicalDate for codes missing from kCanonicalDates.
constexpr char kDefaultRegionCodeStartDate[] = "19741215";

struct RegionDate {
  absl::string_view region;
  absl::string_view date;
};

// The date from which each code is valid, when later than the default.
constexpr RegionDate kCanonicalDates[] = {
    {"TP", "19751128"}, {"MM", "19891205"}, {"HR", "19910626"}, {"BA", "19920615"},
    {"BY", "19920615"}, {"AM", "19920615"}, {"AZ", "19920615"}, {"EE", "19920615"},
    {"KZ", "19920615"}, {"KG", "19920615"}, {"LV", "19920615"}, {"LT", "19920615"},
    {"MD", "19920615"}, {"RU", "19920615"}, {"TJ", "19920615"}, {"TM", "19920615"},
    {"UZ", "19920615"}, {"GE", "19920828"}, {"SI", "19930615"}, {"CZ", "19930615"},
    {"SK", "19930615"}, {"FX", "19930618"}, {"YT", "19930716"}, {"MK", "19930716"},
    {"GS", "19930723"}, {"PS", "19991001"}, {"CD", "19970714"}, {"TL", "20020520"},
    {"CS", "20030723"}, {"RS", "20061005"}, {"ME", "20061005"}, {"BL", "20070921"},
    {"MF", "20070921"},
};

// The date from which each withdrawn code is withdrawn.
constexpr RegionDate kNonCanonicalDates[] = {
    {"BU", "19891205"}, {"YD", "19900814"}, {"DD", "19901030"}, {"SU", "19920830"},
    {"NT", "19930712"}, {"FX", "19970714"}, {"ZR", "19970714"}, {"TP", "20020520"},
    {"YU", "20030204"}, {"CS", "20061005"},
};

// Together with IsThreeDigits, this tells an unknown but well-formed text ("QQ", "123") from an
// ill-formed one.
bool IsTwoLetters(absl::string_view text) {
  return text.size() == 2 && absl::ascii_isalpha(static_cast<unsigned char>(text[0])) &&
         absl::ascii_isalpha(static_cast<unsigned char>(text[1]));
}

bool IsThreeDigits(absl::string_view text) {
  return text.size() == 3 && absl::ascii_isdigit(static_cast<unsigned char>(text[0])) &&
         absl::ascii_isdigit(static_cast<unsigned char>(text[1])) &&
         absl::ascii_isdigit(static_cast<unsigned char>(text[2]));
}

}  // namespace

CanonicalRegionConverter::CanonicalRegionConverter() {
  for (RegionCode::Iterator it; !it.Done();) {
    const RegionCode code = it.Next();
    from_other_[code.ToString()] = code;
    to_other_[code] = std::string(code.ToString());
  }
  for (absl::string_view text : kNonCanonicalRegions) {
    // `at` requires every listed text to be among the iterated codes.
    non_canonical_.insert(from_other_.at(text));
  }
  // Added only to `from_other_`, so "UK" parses to GB while ToOther(RegionCode("UK")) still gives
  // "ZZ".
  from_other_["UK"] = RegionCode("GB");
  for (const RegionDate& row : kCanonicalDates) {
    canonical_dates_[RegionCode(row.region)] = std::string(row.date);
  }
  for (const RegionDate& row : kNonCanonicalDates) {
    non_canonical_dates_[RegionCode(row.region)] = std::string(row.date);
  }
  // Taken after the last insert into `to_other_`, since a later insert could rehash the map and
  // move the string.
  unknown_text_ = &to_other_.at(GetUnknown());
}

const CanonicalRegionConverter* CanonicalRegionConverter::GetSingleton() {
  // Built once on first use and never destroyed.
  static const CanonicalRegionConverter* const converter = new CanonicalRegionConverter;
  return converter;
}

absl::string_view CanonicalRegionConverter::ToOther(RegionCode code) const {
  auto it = to_other_.find(code);
  return it != to_other_.end() ? absl::string_view(it->second) : *unknown_text_;
}

RegionCode CanonicalRegionConverter::FromOther(absl::string_view text) const {
  // Keys are upper case, so "us" and "uK" match too.
  auto it = from_other_.find(absl::AsciiStrToUpper(text));
  return it != from_other_.end() ? it->second : GetUnknown();
}

CodeStatus CanonicalRegionConverter::GetStatusFromOther(absl::string_view text) const {
  const std::string upper = absl::AsciiStrToUpper(text);
  auto it = from_other_.find(upper);
  // The "UK" entry maps to GB, which is valid, so the alias is marked deprecated by its text
  // instead.
  if (it != from_other_.end()) return upper == "UK" ? DEPRECATED_CODE : GetStatus(it->second);
  return IsTwoLetters(text) || IsThreeDigits(text) ? UNKNOWN_CODE : ILLFORMED_CODE;
}

CodeStatus CanonicalRegionConverter::GetStatus(RegionCode code) const {
  return non_canonical_.contains(code) ? DEPRECATED_CODE : VALID_CODE;
}

std::string CanonicalRegionConverter::GetCanonicalDate(RegionCode code) const {
  auto it = canonical_dates_.find(code);
  return it != canonical_dates_.end() ? it->second : kDefaultRegionCodeStartDate;
}

std::string CanonicalRegionConverter::GetNoncanonicalDate(RegionCode code) const {
  auto it = non_canonical_dates_.find(code);
  return it != non_canonical_dates_.end() ? it->second : std::string();
}

bool AbslParseFlag(absl::string_view text, RegionCode* code, std::string* error) {
  const CanonicalRegionConverter* converter = CanonicalRegionConverter::GetSingleton();
  const RegionCode result = converter->FromOther(text);
  // Fails only when the text gives the unknown code and its status is below PSEUDO_CODE; "zz" maps
  // to the unknown code but, as the tests show, its VALID_CODE status passes.
  if (result == converter->GetUnknown() && converter->GetStatusFromOther(text) < PSEUDO_CODE) {
    *error = absl::StrCat("Can't convert '", text, "' to a valid region code. ");
    return false;
  }
  *code = result;
  return true;
}

bool AbslParseFlag(absl::string_view text, std::vector<RegionCode>* region_codes,
                   std::string* error) {
  CHECK(region_codes);
  // Cleared first, so on failure the list holds the codes parsed before the bad piece.
  region_codes->clear();
  // SkipWhitespace drops blank pieces, and each remaining piece is trimmed before parsing.
  for (absl::string_view piece : absl::StrSplit(text, ',', absl::SkipWhitespace())) {
    RegionCode code;
    if (!AbslParseFlag(absl::StripAsciiWhitespace(piece), &code, error)) return false;
    region_codes->push_back(code);
  }
  return true;
}

std::string AbslUnparseFlag(const std::vector<RegionCode>& region_codes) {
  return absl::StrJoin(region_codes, ",", [](std::string* out, RegionCode code) {
    // Each code is written by the single-code AbslUnparseFlag.
    absl::StrAppend(out, AbslUnparseFlag(code));
  });
}

}  // namespace i18n_identifiers
