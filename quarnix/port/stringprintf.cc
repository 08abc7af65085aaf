/*
 * printf-style formatting into strings: both variadic entry points pass their list to
 * `StringAppendV`, which formats into a 1024-byte stack buffer, then into an exact-size heap
 * buffer only when that overflows.
 */
#include "quarnix/port/stringprintf.h"

#include <cstdio>
#include <memory>

namespace platforms {
namespace quarnix {

void StringAppendV(std::string* dst, const char* format, va_list ap) {
  char space[1024];
  va_list backup;
  // Each pass formats from its own copy, because `vsnprintf` consumes the list and `ap` may be
  // read twice.
  va_copy(backup, ap);
  const int result = std::vsnprintf(space, sizeof(space), format, backup);
  va_end(backup);
  if (result < 0) return;
  if (result < static_cast<int>(sizeof(space))) {
    dst->append(space, static_cast<size_t>(result));
    return;
  }
  // A result of 1500 counts characters only, so 1501 bytes are allocated for the terminator.
  const size_t length = static_cast<size_t>(result) + 1;
  std::unique_ptr<char[]> buffer(new char[length]);
  va_copy(backup, ap);
  const int second = std::vsnprintf(buffer.get(), length, format, backup);
  va_end(backup);
  if (second >= 0 && second < static_cast<int>(length)) {
    dst->append(buffer.get(), static_cast<size_t>(second));
  }
}

std::string StringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result;
  StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}

void StringAppendF(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

}  // namespace quarnix
}  // namespace platforms
