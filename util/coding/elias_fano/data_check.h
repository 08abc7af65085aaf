// Checks of the bytes an Elias-Fano string is decoded from.
//
//   ELIAS_FANO_DATA_CHECK(dec.get_varint32(&version));
//   ELIAS_FANO_DATA_CHECK(width <= kMaxWidth) << "in " << opts.DebugString();
//
// A failed check returns from the enclosing function the INTERNAL error a `RET_CHECK` gives, with
// the same message ("RET_CHECK failure (FILE:LINE) CONDITION ", then whatever the caller streams),
// and logs it as one ERROR line. Unlike a `RET_CHECK` it appends no stack trace and never stops
// the process under `ret_check_abort_on_failure`: the bytes come from a file, and a damaged file
// is refused, not a broken invariant of the code.

#ifndef UTIL_CODING_ELIAS_FANO_DATA_CHECK_H_
#define UTIL_CODING_ELIAS_FANO_DATA_CHECK_H_

#include "absl/base/optimization.h"
#include "absl/types/source_location.h"
#include "util/task/status_builder.h"

namespace elias_fano {
namespace internal {

// The failure path: an INTERNAL builder at `location`, set to log at ERROR, holding
// "RET_CHECK failure (FILE:LINE) CONDITION ".
util::StatusBuilder DataCheckFailure(absl::SourceLocation location, const char* condition);

}  // namespace internal
}  // namespace elias_fano

#define ELIAS_FANO_DATA_CHECK(cond)   \
  while (ABSL_PREDICT_FALSE(!(cond))) \
  return ::elias_fano::internal::DataCheckFailure(::absl::SourceLocation::current(), #cond)

#endif  // UTIL_CODING_ELIAS_FANO_DATA_CHECK_H_
