/*
 * Turns a TensorFlow Lite model held in memory or in a file into a FlatBufferModel. The buffer and
 * file forms, verified or not, wrap the bytes in an Allocation and pass it to VerifyAndBuild.
 * VerifyAndBuild checks that the allocation is valid, runs the FlatBuffer verifier and then any
 * caller verifier. Only after all three checks pass does it construct the model, which takes
 * ownership of the allocation.
 */
#include "tensorflow/lite/model_builder.h"

#include <algorithm>
#include <utility>

#include "flatbuffers/flatbuffers.h"

namespace tflite {

// Members start up in declaration order, so model_ reads `allocation` before allocation_ takes it
// over; declaring allocation_ above model_ would leave `allocation` empty when base() is called.
FlatBufferModel::FlatBufferModel(std::unique_ptr<Allocation> allocation,
                                 ErrorReporter* error_reporter)
    : model_(tflite::GetModel(allocation->base())),
      error_reporter_(error_reporter),
      allocation_(std::move(allocation)) {}

std::unique_ptr<FlatBufferModel> FlatBufferModel::VerifyAndBuild(
    std::unique_ptr<Allocation> allocation, TfLiteVerifier* extra_verifier,
    ErrorReporter* error_reporter) {
  if (error_reporter == nullptr) error_reporter = DefaultErrorReporter();
  // An allocation that could not be set up yields null with no message of its own here.
  if (!allocation->valid()) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(allocation->base());
  // Data blocks of large models may follow the FlatBuffer; the FlatBuffer itself cannot exceed
  // the format's limit, so only that much is verified as FlatBuffer.
  const size_t flatbuffer_size = std::min<size_t>(allocation->bytes(),
                                                  FLATBUFFERS_MAX_BUFFER_SIZE - 1);
  // For any buffer below the format limit, flatbuffer_size is simply the whole buffer.
  flatbuffers::Verifier verifier(bytes, flatbuffer_size);
  if (!VerifyModelBuffer(verifier)) {
    error_reporter->Report("The model is not a valid TensorFlow Lite FlatBuffer.");
    return nullptr;
  }
  // The caller's verifier sees the same clipped size as the FlatBuffer check and must report its
  // own reason; a refusal here returns null without a further message.
  if (extra_verifier != nullptr &&
      !extra_verifier->Verify(static_cast<const char*>(allocation->base()),
                              static_cast<int>(flatbuffer_size), error_reporter)) {
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it and plain new is used.
  return std::unique_ptr<FlatBufferModel>(
      new FlatBufferModel(std::move(allocation), error_reporter));
}

std::unique_ptr<FlatBufferModel> FlatBufferModel::BuildFromBuffer(const char* caller_owned_buffer,
                                                                  size_t buffer_size,
                                                                  ErrorReporter* error_reporter) {
  // The unverified forms are the verified ones with no extra verifier, so the FlatBuffer check
  // still runs.
  return VerifyAndBuildFromBuffer(caller_owned_buffer, buffer_size, nullptr, error_reporter);
}

std::unique_ptr<FlatBufferModel> FlatBufferModel::VerifyAndBuildFromBuffer(
    const char* caller_owned_buffer, size_t buffer_size, TfLiteVerifier* extra_verifier,
    ErrorReporter* error_reporter) {
  // The default is applied here too because the allocation receives the reporter before
  // VerifyAndBuild gets to apply its own default.
  if (error_reporter == nullptr) error_reporter = DefaultErrorReporter();
  return VerifyAndBuild(
      std::make_unique<MemoryAllocation>(caller_owned_buffer, buffer_size, error_reporter),
      extra_verifier, error_reporter);
}

std::unique_ptr<FlatBufferModel> FlatBufferModel::BuildFromFile(const char* filename,
                                                                ErrorReporter* error_reporter) {
  return VerifyAndBuildFromFile(filename, nullptr, error_reporter);
}

std::unique_ptr<FlatBufferModel> FlatBufferModel::VerifyAndBuildFromFile(
    const char* filename, TfLiteVerifier* extra_verifier, ErrorReporter* error_reporter) {
  if (error_reporter == nullptr) error_reporter = DefaultErrorReporter();
  // The file is mapped and then checked exactly like a caller's buffer.
  return VerifyAndBuild(std::make_unique<MMAPAllocation>(filename, error_reporter),
                        extra_verifier, error_reporter);
}

}  // namespace tflite
