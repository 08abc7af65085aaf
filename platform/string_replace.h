// Substring replacement, as the common kit's string library offers it to the input engine.
//
// Stand-in for the imported helper: callers use it to drop a prefix such as "U+" from a code
// point written in hexadecimal. Pure and thread-safe.
#ifndef PLATFORM_STRING_REPLACE_H_
#define PLATFORM_STRING_REPLACE_H_

#include <string>

#include "absl/strings/string_view.h"

// Returns `text` with the first occurrence of `old_sub` replaced by `new_sub`, or every
// non-overlapping occurrence, scanning left to right, when `replace_all` is true. Replaced text is
// not scanned again. An empty `old_sub` matches nothing: `text` comes back unchanged.
std::string NUVIOx_StringReplace(absl::string_view text, absl::string_view old_sub,
                                 absl::string_view new_sub, bool replace_all);

#endif  // PLATFORM_STRING_REPLACE_H_
