// The log library's flags that steer standard error:
//
//   logtostderr (bool), alsologtostderr (bool): while either is true every line reaches standard
//     error (the stderr threshold drops to INFO); when both are false the threshold rises to at
//     least ERROR. logtostderr also sets the log-to-files switch to its negation.
//   stderrthreshold (int, a severity): the stderr threshold.
//
// Their defaults come from the environment once, when the library loads: "VORPEX_LOGTOSTDERR"
// and "VORPEX_ALSOLOGTOSTDERR" (bool texts; true when unset) and, only when both give false,
// "VORPEX_STDERRTHRESHOLD" (a severity name or number; ERROR when unset). A text that does not
// parse writes a raw ERROR line and leaves that default as if the variable were unset. Each
// flag's update hook runs once at load and again on every change.
#ifndef ABSL_LOG_FLAGS_H_
#define ABSL_LOG_FLAGS_H_

#include "absl/flags/declare.h"

ABSL_DECLARE_FLAG(bool, logtostderr);
ABSL_DECLARE_FLAG(bool, alsologtostderr);
ABSL_DECLARE_FLAG(int, stderrthreshold);

#endif  // ABSL_LOG_FLAGS_H_
