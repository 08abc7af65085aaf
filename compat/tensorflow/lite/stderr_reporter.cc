#include "tensorflow/lite/stderr_reporter.h"

#include <cstdio>
#include <string>

namespace tflite {

int StderrReporter::Report(const char* format, va_list args) {
  char buffer[1024];
  const int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
  // One write per message keeps lines from concurrent interpreters apart.
  std::string line(buffer);
  line.push_back('\n');
  std::fputs(line.c_str(), stderr);
  return written;
}

ErrorReporter* DefaultErrorReporter() {
  static StderrReporter* const reporter = new StderrReporter;
  return reporter;
}

}  // namespace tflite
