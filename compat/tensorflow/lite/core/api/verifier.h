// An extra check a caller may run over a model's bytes before the model is built
// (FlatBufferModel::VerifyAndBuildFromBuffer), after the format's own verification.

#ifndef TENSORFLOW_LITE_CORE_API_VERIFIER_H_
#define TENSORFLOW_LITE_CORE_API_VERIFIER_H_

#include "tensorflow/lite/core/api/error_reporter.h"

namespace tflite {

class TfLiteVerifier {
 public:
  virtual ~TfLiteVerifier() = default;
  // Returns true when `data` (`length` bytes) is acceptable; reports why not otherwise.
  virtual bool Verify(const char* data, int length, ErrorReporter* reporter) = 0;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_CORE_API_VERIFIER_H_
