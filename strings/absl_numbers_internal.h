// The one place that calls Abseil's internal number parsers, so that a newer Abseil changes only
// this header.
#ifndef STRINGS_ABSL_NUMBERS_INTERNAL_H_
#define STRINGS_ABSL_NUMBERS_INTERNAL_H_

#include <cstdint>

#include "absl/strings/numbers.h"
#include "absl/strings/string_view.h"

namespace strings {

// Parses `text` as an unsigned 64-bit number in `base` with overflow checks: surrounding white
// space is allowed, and for base 16 an optional "0x" prefix; anything else, an empty text or an
// overflow gives false.
inline bool SafeStrtou64Base(absl::string_view text, uint64_t* value, int base) {
  return absl::numbers_internal::safe_strtou64_base(text, value, base);
}

}  // namespace strings

#endif  // STRINGS_ABSL_NUMBERS_INTERNAL_H_
