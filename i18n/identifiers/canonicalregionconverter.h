// CanonicalRegionConverter: converts between region codes and their texts ("us" and "US" give US,
// the withdrawn alias "UK" gives GB), tells which codes ISO 3166 has withdrawn, and since when each
// code is valid or withdrawn. Also the flag functions for one region or a comma-separated list.
//
// Process-wide and read-only after construction; any thread may call it.
#ifndef I18N_IDENTIFIERS_CANONICALREGIONCONVERTER_H_
#define I18N_IDENTIFIERS_CANONICALREGIONCONVERTER_H_

#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "i18n/identifiers/codeconverter.h"
#include "i18n/identifiers/regioncode.h"

namespace i18n_identifiers {

class CanonicalRegionConverter
    : public CodeConverter<RegionCode, absl::string_view, RegionCode, absl::string_view> {
 public:
  static const CanonicalRegionConverter* GetSingleton();

  // The region's text; "ZZ" for a code outside the known list.
  absl::string_view ToOther(RegionCode code) const override;
  // The region of a text in any letter case; "ZZ" when the text names none.
  RegionCode FromOther(absl::string_view text) const override;
  // VALID_CODE or DEPRECATED_CODE for known texts ("UK" is deprecated); for unknown ones
  // UNKNOWN_CODE when the text is two ASCII letters or three digits, else ILLFORMED_CODE.
  CodeStatus GetStatusFromOther(absl::string_view text) const override;
  // DEPRECATED_CODE for withdrawn codes, VALID_CODE for every other code.
  CodeStatus GetStatus(RegionCode code) const override;
  // "ZZ".
  RegionCode GetUnknown() const override { return RegionCode(); }

  // The date (YYYYMMDD) from which the code is valid; "19741215" unless it came later.
  std::string GetCanonicalDate(RegionCode code) const;
  // The date (YYYYMMDD) from which the code is withdrawn; empty for current codes.
  std::string GetNoncanonicalDate(RegionCode code) const;

 private:
  CanonicalRegionConverter();

  absl::flat_hash_map<RegionCode, std::string> canonical_dates_;
  absl::flat_hash_map<RegionCode, std::string> non_canonical_dates_;
  absl::flat_hash_map<std::string, RegionCode> from_other_;
  absl::flat_hash_map<RegionCode, std::string> to_other_;
  absl::flat_hash_set<RegionCode> non_canonical_;
  const std::string* unknown_text_ = nullptr;
};

// Flag parsing: a region text, or a comma-separated list of them (blank pieces skipped, pieces
// trimmed). Withdrawn codes and "ZZ" are accepted; any other text that names no region fails with
// "Can't convert '<text>' to a valid region code. ".
bool AbslParseFlag(absl::string_view text, RegionCode* code, std::string* error);
bool AbslParseFlag(absl::string_view text, std::vector<RegionCode>* region_codes,
                   std::string* error);
std::string AbslUnparseFlag(const std::vector<RegionCode>& region_codes);

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_CANONICALREGIONCONVERTER_H_
