/*
 * Lists the currencies this system knows and builds the upper-case converter from them. The
 * iterator walks kKnownCurrencies by index, and the converter's constructor drains one iterator
 * into its table. The status methods rate texts by their shape and by table membership.
 */
#include "i18n/identifiers/currencycode.h"

#include <iterator>

#include "absl/strings/ascii.h"

namespace i18n_identifiers {
namespace {

// The iterator yields these in sequence, so "XXX" comes first and the rest follow alphabetically.
constexpr absl::string_view kKnownCurrencies[] = {
    "XXX", "ADP", "AED", "AFA", "AFN", "ALK", "ALL", "AMD", "ANG", "AOA", "AOK", "AON", "AOR",
    "ARA", "ARL", "ARM", "ARP", "ARS", "ATS", "AUD", "AWG", "AZM", "AZN", "BAD", "BAM", "BAN",
    "BBD", "BDT", "BEF", "BGL", "BGM", "BGN", "BGO", "BHD", "BIF", "BMD", "BND", "BOB", "BOL",
    "BOP", "BRB", "BRC", "BRE", "BRL", "BRN", "BRR", "BRZ", "BSD", "BTN", "BUK", "BWP", "BYB",
    "BYN", "BYR", "BZD", "CAD", "CDF", "CHF", "CLE", "CLF", "CLP", "CNY", "COP", "CRC", "CSD",
    "CSK", "CUC", "CUP", "CVE", "CYP", "CZK", "DDM", "DEM", "DJF", "DKK", "DOP", "DZD", "ECS",
    "EEK", "EGP", "ERN", "ESP", "ETB", "EUR", "FIM", "FJD", "FKP", "FRF", "GBP", "GEK", "GEL",
    "GHC", "GHP", "GHS", "GIP", "GMD", "GNF", "GNS", "GQE", "GRD", "GTQ", "GWE", "GWP", "GYD",
    "HKD", "HNL", "HRD", "HRK", "HTG", "HUF", "IDR", "IEP", "ILP", "ILR", "ILS", "INR", "IQD",
    "IRR", "ISJ", "ISK", "ITL", "JMD", "JOD", "JPY", "KES", "KGS", "KHR", "KMF", "KPW", "KRH",
    "KRO", "KRW", "KWD", "KYD", "KZT", "LAK", "LBP", "LKR", "LRD", "LSL", "LTL", "LTT", "LUF",
    "LVL", "LVR", "LYD", "MAD", "MAF", "MCF", "MDC", "MDL", "MGA", "MGF", "MKD", "MKN", "MLF",
    "MMK", "MNT", "MOP", "MRO", "MRU", "MTL", "MTP", "MUR", "MVP", "MVR", "MWK", "MXN", "MXP",
    "MYR", "MZE", "MZM", "MZN", "NAD", "NGN", "NIC", "NIO", "NLG", "NOK", "NPR", "NZD", "OMR",
    "PAB", "PEI", "PEN", "PES", "PGK", "PHP", "PKR", "PLN", "PLZ", "PTE", "PYG", "QAR", "RHD",
    "ROL", "RON", "RSD", "RUB", "RUR", "RWF", "SAR", "SBD", "SCR", "SDD", "SDG", "SDP", "SEK",
    "SGD", "SHP", "SIT", "SKK", "SLE", "SLL", "SOS", "SRD", "SRG", "SSP", "STD", "STN", "SUR",
    "SVC", "SYP", "SZL", "THB", "TJR", "TJS", "TMM", "TMT", "TND", "TOP", "TPE", "TRL", "TRY",
    "TTD", "TWD", "TZS", "UAH", "UAK", "UGS", "UGX", "USD", "UYP", "UYU", "UZS", "VEB", "VEF",
    "VES", "VND", "VNN", "VUV", "WST", "XAF", "XCD", "XOF", "XPF", "YDD", "YER", "YUD", "YUM",
    "YUN", "YUR", "ZAR", "ZMK", "ZMW", "ZRN", "ZRZ", "ZWD", "ZWL", "ZWR",
};

// Letters of either case pass, so "usd" is well-formed; a non-letter or non-ASCII byte, or a
// length other than three, fails.
bool IsThreeLetters(absl::string_view text) {
  if (text.size() != 3) return false;
  for (char c : text) {
    if (!absl::ascii_isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

bool CurrencyCode::Iterator::Done() const { return index_ >= std::size(kKnownCurrencies); }

CurrencyCode CurrencyCode::Iterator::Next() {
  // Past the end the index stays put and each call gives the default code, "XXX".
  if (Done()) return CurrencyCode();
  return CurrencyCode(kKnownCurrencies[index_++]);
}

CanonicalCurrencyCodeConverter::CanonicalCurrencyCodeConverter()
    : CaseNormalizingStringConverter(UPPER_CASE) {
  // Add upper-cases each text, which leaves these upper-case entries unchanged, and maps both
  // directions.
  for (CurrencyCode::Iterator it; !it.Done();) {
    const CurrencyCode code = it.Next();
    Add(code.ToString(), code);
  }
}

const CanonicalCurrencyCodeConverter* CanonicalCurrencyCodeConverter::GetSingleton() {
  // Built once on the first call under C++ function-local static rules and never freed, so the
  // pointer stays valid for the process.
  static const CanonicalCurrencyCodeConverter* const converter = new CanonicalCurrencyCodeConverter;
  return converter;
}

CodeStatus CanonicalCurrencyCodeConverter::GetStatusFromOther(absl::string_view text) const {
  // For example, "usd" passes the shape check, is normalized to "USD" and found, giving
  // VALID_CODE; "ABC" passes but is not found, giving UNKNOWN_CODE.
  if (!IsThreeLetters(text)) return ILLFORMED_CODE;
  return ContainsOther(Normalize(text)) ? VALID_CODE : UNKNOWN_CODE;
}

// Every code is rated valid, even one such as "QQQ" that has no row.
CodeStatus CanonicalCurrencyCodeConverter::GetStatus(CurrencyCode) const { return VALID_CODE; }

}  // namespace i18n_identifiers
