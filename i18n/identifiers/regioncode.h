// Region codes: an ISO 3166 two-letter code or a UN M.49 three-digit code ("US", "419") held in a
// 32-bit value as its bytes in text order, padded with zero bytes. "ZZ" is the unknown region.
// RegionCode::Iterator walks the 308 regions this system knows, withdrawn codes included.
// Canonical conversion from text, with validity dates, is CanonicalRegionConverter's.
#ifndef I18N_IDENTIFIERS_REGIONCODE_H_
#define I18N_IDENTIFIERS_REGIONCODE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"

namespace i18n_identifiers {

class RegionCode {
 public:
  // The unknown region, "ZZ".
  RegionCode() : RegionCode("ZZ") {}
  // Holds the first four bytes of `text` verbatim (no case folding, no validation).
  explicit RegionCode(absl::string_view text) {
    std::memcpy(bytes_, text.data(), text.size() < sizeof(bytes_) ? text.size() : sizeof(bytes_));
  }

  // The code's bytes up to the first zero byte.
  absl::string_view ToString() const {
    return absl::string_view(bytes_, strnlen(bytes_, sizeof(bytes_)));
  }

  uint32_t value() const {
    uint32_t value;
    std::memcpy(&value, bytes_, sizeof(value));
    return value;
  }

  friend bool operator==(RegionCode a, RegionCode b) { return a.value() == b.value(); }
  friend bool operator!=(RegionCode a, RegionCode b) { return a.value() != b.value(); }
  // Orders by text.
  friend bool operator<(RegionCode a, RegionCode b) {
    return std::memcmp(a.bytes_, b.bytes_, sizeof(bytes_)) < 0;
  }

  template <typename H>
  friend H AbslHashValue(H h, RegionCode code) {
    return H::combine(std::move(h), code.value());
  }

  // Yields the known regions in a fixed order (two-letter codes alphabetically, then the numeric
  // ones), then "ZZ" for ever.
  class Iterator {
   public:
    // True once every known code has been yielded.
    bool Done() const;
    RegionCode Next();

   private:
    size_t index_ = 0;
  };

 private:
  char bytes_[4] = {0, 0, 0, 0};
};

static_assert(sizeof(RegionCode) == 4, "a region code is 32 bits");

// The code's text, for flags.
std::string AbslUnparseFlag(RegionCode code);

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_REGIONCODE_H_
