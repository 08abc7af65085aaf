// Number tests on text for the Japanese tokenizer.
//
// Thread-safety: all functions are pure.
#ifndef I18N_CJK_JA_I18N_KESTRIN_BASE_NUMBER_UTIL_H_
#define I18N_CJK_JA_I18N_KESTRIN_BASE_NUMBER_UTIL_H_

#include <cstdint>

#include "absl/strings/string_view.h"

namespace i18n_kestrin {

class NumberUtil {
 public:
  NumberUtil() = delete;

  // The signed decimal value of `text` as `absl::SimpleAtoi` reads it, or 0 when it reads none.
  static int32_t SimpleAtoi(absl::string_view text);
  // True when `text` is not empty and every byte is 0 to 9.
  static bool IsDecimalInteger(absl::string_view text);
  // True when `text` is not empty and every character up to the end or to the first invalid UTF-8
  // sequence is a digit 0-9 or ０-９. A text that starts with an invalid sequence is true: no
  // character was read, so none failed.
  static bool IsArabicNumber(absl::string_view text);
};

}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_BASE_NUMBER_UTIL_H_
