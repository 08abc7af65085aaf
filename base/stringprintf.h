// printf-style formatting into strings.
//
//   std::string line = StringPrintf("%d items", n);
//   StringAppendF(&line, " in %.2f s", seconds);
#ifndef BASE_STRINGPRINTF_H_
#define BASE_STRINGPRINTF_H_

#include <cstdarg>
#include <string>

#include "absl/base/attributes.h"

std::string StringPrintf(const char* format, ...) ABSL_PRINTF_ATTRIBUTE(1, 2);
void StringAppendF(std::string* out, const char* format, ...) ABSL_PRINTF_ATTRIBUTE(2, 3);

namespace NUVIOx_strings {
// Appends the formatted text to `*out`; a formatting error appends nothing.
void StrAppendV(std::string* out, const char* format, va_list args);
}  // namespace NUVIOx_strings

#endif  // BASE_STRINGPRINTF_H_
