// The default error reporter: writes each message as one line on standard error.

#ifndef TENSORFLOW_LITE_STDERR_REPORTER_H_
#define TENSORFLOW_LITE_STDERR_REPORTER_H_

#include <cstdarg>

#include "tensorflow/lite/core/api/error_reporter.h"

namespace tflite {

class StderrReporter : public ErrorReporter {
 public:
  int Report(const char* format, va_list args) override;
  using ErrorReporter::Report;
};

// The process-wide StderrReporter; never null, lives for the process.
ErrorReporter* DefaultErrorReporter();

}  // namespace tflite

#endif  // TENSORFLOW_LITE_STDERR_REPORTER_H_
