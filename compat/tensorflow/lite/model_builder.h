// FlatBufferModel: a TensorFlow Lite model read from a caller's buffer or a file, ready to be
// handed to an InterpreterBuilder.
//
//   std::unique_ptr<tflite::FlatBufferModel> model =
//       tflite::FlatBufferModel::BuildFromBuffer(bytes, size, &reporter);
//   if (model == nullptr) ... // the reporter says why
//
// Every build form verifies the bytes with the format's verifier (tables, vectors, strings and
// unions lie inside the buffer; the identifier is "TFL3") and returns null, after reporting,
// when they fail; the Verify... forms additionally run a caller's TfLiteVerifier. The builder
// then checks every index, count, shape and constant size against the model's tables.
//
// Ownership: buffer forms borrow the caller's bytes, which must stay alive and unchanged for as
// long as the model and every interpreter built from it; file forms map the file read-only.
// Constant tensors alias these bytes. A model is immutable and may be shared across threads.

#ifndef TENSORFLOW_LITE_MODEL_BUILDER_H_
#define TENSORFLOW_LITE_MODEL_BUILDER_H_

#include <cstddef>
#include <memory>

#include "tensorflow/lite/allocation.h"
#include "tensorflow/lite/core/api/error_reporter.h"
#include "tensorflow/lite/core/api/verifier.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tensorflow/lite/stderr_reporter.h"

namespace tflite {

class FlatBufferModel {
 public:
  static std::unique_ptr<FlatBufferModel> BuildFromBuffer(
      const char* caller_owned_buffer, size_t buffer_size,
      ErrorReporter* error_reporter = DefaultErrorReporter());
  static std::unique_ptr<FlatBufferModel> VerifyAndBuildFromBuffer(
      const char* caller_owned_buffer, size_t buffer_size,
      TfLiteVerifier* extra_verifier = nullptr,
      ErrorReporter* error_reporter = DefaultErrorReporter());
  static std::unique_ptr<FlatBufferModel> BuildFromFile(
      const char* filename, ErrorReporter* error_reporter = DefaultErrorReporter());
  static std::unique_ptr<FlatBufferModel> VerifyAndBuildFromFile(
      const char* filename, TfLiteVerifier* extra_verifier = nullptr,
      ErrorReporter* error_reporter = DefaultErrorReporter());

  FlatBufferModel(const FlatBufferModel&) = delete;
  FlatBufferModel& operator=(const FlatBufferModel&) = delete;

  // The verified root table; never null for a built model.
  const tflite::Model* GetModel() const { return model_; }
  const tflite::Model* operator->() const { return model_; }
  ErrorReporter* error_reporter() const { return error_reporter_; }
  // The bytes the model reads, including any data blocks after the FlatBuffer.
  const Allocation* allocation() const { return allocation_.get(); }

 private:
  FlatBufferModel(std::unique_ptr<Allocation> allocation, ErrorReporter* error_reporter);

  // Verifies `allocation` and wraps it, or reports and returns null.
  static std::unique_ptr<FlatBufferModel> VerifyAndBuild(std::unique_ptr<Allocation> allocation,
                                                         TfLiteVerifier* extra_verifier,
                                                         ErrorReporter* error_reporter);

  const tflite::Model* model_ = nullptr;
  ErrorReporter* error_reporter_;
  std::unique_ptr<Allocation> allocation_;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_MODEL_BUILDER_H_
