// Where the runtime sends its error messages. A model, its interpreter builder and the
// interpreter report to one ErrorReporter; kernels reach it through TfLiteContext::ReportError.
// Implementations must be usable from whichever thread runs the interpreter.

#ifndef TENSORFLOW_LITE_CORE_API_ERROR_REPORTER_H_
#define TENSORFLOW_LITE_CORE_API_ERROR_REPORTER_H_

#include <cstdarg>

namespace tflite {

class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  // Receives one printf-style message; returns the number of characters reported.
  virtual int Report(const char* format, va_list args) = 0;
  int Report(const char* format, ...);
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_CORE_API_ERROR_REPORTER_H_
