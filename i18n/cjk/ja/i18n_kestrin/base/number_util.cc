/*
 * Answers simple number questions about text. It parses a 32-bit integer with 0 for failure, tests
 * for ASCII digits byte by byte, and tests for ASCII and full-width digits by decoded character.
 */
#include "i18n/cjk/ja/i18n_kestrin/base/number_util.h"

#include "absl/strings/numbers.h"
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"

namespace i18n_kestrin {

int32_t NumberUtil::SimpleAtoi(absl::string_view text) {
  int32_t value = 0;
  // A failed parse, overflow included, gives 0, the same result as the text "0".
  return absl::SimpleAtoi(text, &value) ? value : 0;
}

bool NumberUtil::IsDecimalInteger(absl::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool NumberUtil::IsArabicNumber(absl::string_view text) {
  if (text.empty()) return false;
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    const char32_t c = it.Get();
    const bool digit = (c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19);
    if (!digit) return false;
  }
  return true;
}

}  // namespace i18n_kestrin
