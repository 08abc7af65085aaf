// Glob utilities of the file layer.
#ifndef FILE_BASE_GLOB_H_
#define FILE_BASE_GLOB_H_

#include <string>

#include "absl/strings/string_view.h"

namespace util {

// `s` with every glob special character ('*', '?', '[', '\') preceded by '\', so that a match of
// the result names exactly `s`.
std::string GlobEscape(absl::string_view s);

}  // namespace util

#endif  // FILE_BASE_GLOB_H_
