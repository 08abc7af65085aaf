/*
 * Formats printf-style text into std::string. Both public calls pass their arguments to
 * StrAppendV, which tries a 1024-byte stack buffer first.
 */
#include "base/stringprintf.h"

#include <cstdio>

namespace NUVIOx_strings {

void StrAppendV(std::string* out, const char* format, va_list args) {
  char buffer[1024];
  va_list copy;
  // Each vsnprintf pass consumes a va_list, so each pass gets its own copy and args stays usable
  // for a second pass.
  va_copy(copy, args);
  const int needed = std::vsnprintf(buffer, sizeof(buffer), format, copy);
  va_end(copy);
  if (needed < 0) return;
  if (needed < static_cast<int>(sizeof(buffer))) {
    out->append(buffer, static_cast<size_t>(needed));
    return;
  }
  // Too long for the local buffer: format again straight into the grown string.
  const size_t old_size = out->size();
  // Adds one byte for the NUL that vsnprintf writes. For needed 1500 the string grows by 1501, and
  // the final resize trims it to old_size + 1500.
  out->resize(old_size + static_cast<size_t>(needed) + 1);
  va_copy(copy, args);
  const int written = std::vsnprintf(&(*out)[old_size], static_cast<size_t>(needed) + 1, format,
                                     copy);
  va_end(copy);
  const int kept = (written >= 0 && written <= needed) ? written : 0;
  out->resize(old_size + static_cast<size_t>(kept));
}

}  // namespace NUVIOx_strings

std::string StringPrintf(const char* format, ...) {
  std::string result;
  va_list args;
  va_start(args, format);
  NUVIOx_strings::StrAppendV(&result, format, args);
  va_end(args);
  return result;
}

void StringAppendF(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  NUVIOx_strings::StrAppendV(out, format, args);
  va_end(args);
}
