// zellicu::ErrorCode: the ICU error-code holder of this library. Pass it wherever ICU wants a
// `UErrorCode*`; a failure nobody handled (or reset) is logged when the holder goes away.
//
//   zellicu::ErrorCode error;
//   UScriptCode script = uscript_getScript(c, error);
//   if (error.isFailure()) ...  // or leave it: the destructor logs the failure at ERROR
//
// Asserting success on a failing holder (`assertSuccess`) stops the process. Not thread-safe:
// one holder belongs to one call sequence.
#ifndef I18N_ICU_ERROR_CODE_H_
#define I18N_ICU_ERROR_CODE_H_

#include "unicode/errorcode.h"

namespace zellicu {

class ErrorCode : public icu::ErrorCode {
 public:
  ErrorCode() = default;
  // Logs the held code's ICU name at ERROR when it is a failure.
  ~ErrorCode() override;

 protected:
  // Called by ICU's `assertSuccess` on a failure: logs the code's name at FATAL.
  void handleFailure() const override;
};

}  // namespace zellicu

#endif  // I18N_ICU_ERROR_CODE_H_
