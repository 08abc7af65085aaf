// Currency codes: three-letter upper-case ISO 4217 codes ("USD") held in a 32-bit value as their
// bytes in text order followed by a zero byte. "XXX" is the unknown currency.
// CurrencyCode::Iterator walks the 270 currencies this system knows, withdrawn ones included;
// CanonicalCurrencyCodeConverter converts them from text in any letter case.
#ifndef I18N_IDENTIFIERS_CURRENCYCODE_H_
#define I18N_IDENTIFIERS_CURRENCYCODE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "i18n/identifiers/codeconverter.h"

namespace i18n_identifiers {

class CurrencyCode {
 public:
  // The unknown currency, "XXX".
  CurrencyCode() : CurrencyCode("XXX") {}
  // Holds the first three bytes of `text` verbatim.
  explicit CurrencyCode(absl::string_view text) {
    std::memcpy(bytes_, text.data(), text.size() < 3 ? text.size() : 3);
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

  friend bool operator==(CurrencyCode a, CurrencyCode b) { return a.value() == b.value(); }
  friend bool operator!=(CurrencyCode a, CurrencyCode b) { return a.value() != b.value(); }

  template <typename H>
  friend H AbslHashValue(H h, CurrencyCode code) {
    return H::combine(std::move(h), code.value());
  }

  // Yields "XXX" and the known currencies alphabetically, 270 in all, then "XXX" for ever.
  class Iterator {
   public:
    // True once every known code has been yielded.
    bool Done() const;
    CurrencyCode Next();

   private:
    size_t index_ = 0;
  };

 private:
  char bytes_[4] = {0, 0, 0, 0};
};

static_assert(sizeof(CurrencyCode) == 4, "a currency code is 32 bits");

// Process-wide converter between currency codes and their texts, built on first use.
class CanonicalCurrencyCodeConverter : public CaseNormalizingStringConverter<CurrencyCode> {
 public:
  static const CanonicalCurrencyCodeConverter* GetSingleton();

  // ILLFORMED_CODE unless `text` is three ASCII letters; then VALID_CODE for a known code (in any
  // case) and UNKNOWN_CODE otherwise.
  CodeStatus GetStatusFromOther(absl::string_view text) const override;
  // Always VALID_CODE.
  CodeStatus GetStatus(CurrencyCode code) const override;
  // "XXX".
  CurrencyCode GetUnknown() const override { return CurrencyCode(); }

 private:
  CanonicalCurrencyCodeConverter();
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_CURRENCYCODE_H_
