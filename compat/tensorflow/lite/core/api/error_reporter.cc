/*
 * Forwards a variadic report to the va_list overload that implementations override, and returns
 * its character count.
 */
#include "tensorflow/lite/core/api/error_reporter.h"

namespace tflite {

int ErrorReporter::Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = Report(format, args);
  va_end(args);
  return written;
}

}  // namespace tflite
