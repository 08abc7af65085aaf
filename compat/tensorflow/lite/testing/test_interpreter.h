// Test helpers: an error reporter that keeps its messages, and a model plus interpreter built
// from model bytes in one call.

#ifndef TENSORFLOW_LITE_TESTING_TEST_INTERPRETER_H_
#define TENSORFLOW_LITE_TESTING_TEST_INTERPRETER_H_

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tensorflow/lite/core/api/error_reporter.h"
#include "tensorflow/lite/core/api/op_resolver.h"
#include "tensorflow/lite/interpreter.h"
#include "tensorflow/lite/interpreter_builder.h"
#include "tensorflow/lite/model_builder.h"

namespace tflite {
namespace testing {

// Keeps every reported message, in order.
class ErrorCollector : public ErrorReporter {
 public:
  int Report(const char* format, va_list args) override {
    char buffer[2048];
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    messages_.emplace_back(buffer);
    return written;
  }
  using ErrorReporter::Report;

  const std::vector<std::string>& messages() const { return messages_; }
  // Every message, one per line.
  std::string all() const {
    std::string joined;
    for (const std::string& message : messages_) joined += message + "\n";
    return joined;
  }

 private:
  std::vector<std::string> messages_;
};

// A model over caller bytes and the interpreter built from it; either may be null on failure.
// The bytes (`model_bytes`) are kept here so that tensors aliasing them stay valid.
struct TestInterpreter {
  std::string model_bytes;
  std::unique_ptr<FlatBufferModel> model;
  std::unique_ptr<Interpreter> interpreter;
  TfLiteStatus build_status = kTfLiteError;
};

inline std::unique_ptr<TestInterpreter> BuildTestInterpreter(std::string model_bytes,
                                                             const OpResolver& resolver,
                                                             ErrorReporter* reporter) {
  auto result = std::make_unique<TestInterpreter>();
  result->model_bytes = std::move(model_bytes);
  result->model = FlatBufferModel::BuildFromBuffer(result->model_bytes.data(),
                                                   result->model_bytes.size(), reporter);
  if (result->model != nullptr) {
    result->build_status = InterpreterBuilder(*result->model, resolver)(&result->interpreter);
  }
  return result;
}

}  // namespace testing
}  // namespace tflite

#endif  // TENSORFLOW_LITE_TESTING_TEST_INTERPRETER_H_
