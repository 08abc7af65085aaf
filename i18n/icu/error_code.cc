/*
 * Sends ICU failures to the log: unhandled ones at ERROR when the holder is destroyed, asserted
 * ones at FATAL.
 */
#include "i18n/icu/error_code.h"

#include "absl/log/log.h"

namespace zellicu {

ErrorCode::~ErrorCode() {
  if (isFailure()) LOG(ERROR) << errorName();
}

void ErrorCode::handleFailure() const { LOG(FATAL) << errorName(); }

}  // namespace zellicu
