#include "base/raw_printer.h"

#include <stdarg.h>
#include <stdio.h>

#include "absl/log/check.h"

namespace base {

RawPrinter::RawPrinter(char* buffer, int size)
    : base_(buffer), next_(buffer), limit_(buffer + size - 1) {
  CHECK_GT(size, 0);
  *next_ = '\0';
  *limit_ = '\0';
}

void RawPrinter::Printf(const char* format, ...) {
  if (next_ >= limit_) return;
  va_list args;
  va_start(args, format);
  // Room for the text and its terminator: everything up to and including the last byte.
  const int room = static_cast<int>(limit_ - next_) + 1;
  const int written = vsnprintf(next_, room, format, args);
  va_end(args);
  if (written < 0) {
    *next_ = '\0';
    return;
  }
  next_ = written >= room ? limit_ : next_ + written;
  *limit_ = '\0';
}

}  // namespace base
