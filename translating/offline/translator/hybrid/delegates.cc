/*
 * Routes an interpreter to the accelerator hook chosen by the `delegate` oneof of InferenceParams.
 * Each hook here returns UNAVAILABLE without touching the interpreter, so selecting either one
 * fails model creation, and only the unset case returns OK.
 */
#include "translating/offline/translator/hybrid/delegates.h"

#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

absl::Status DelegateToQuarnix(tflite::Interpreter* /*interpreter*/,
                               const QuarnixParams& /*params*/) {
  return util::UnavailableErrorBuilder() << "Binary built without Quarnix delegate.";
}

absl::Status DelegateToCoreML(tflite::Interpreter* /*interpreter*/,
                              const CoreMLParams& /*params*/) {
  return util::UnavailableErrorBuilder() << "Binary built without CoreML delegate";
}

absl::Status MaybeDelegate(tflite::Interpreter* interpreter, const InferenceParams& params) {
  switch (params.delegate_case()) {
    case InferenceParams::kCoremlParams:
      // The hook's status is passed up unchanged, so its message reaches the caller of Create.
      RETURN_IF_ERROR(DelegateToCoreML(interpreter, params.coreml_params()));
      break;
    case InferenceParams::kQuarnixParams:
      RETURN_IF_ERROR(DelegateToQuarnix(interpreter, params.quarnix_params()));
      break;
    case InferenceParams::DELEGATE_NOT_SET:
      break;
  }
  return absl::OkStatus();
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
