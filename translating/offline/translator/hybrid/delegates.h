// The hooks that would hand a hybrid model's interpreter to an accelerator delegate. Neither
// delegate is part of this build: selecting one in `InferenceParams` makes every hybrid model
// creation fail with the hook's UNAVAILABLE error.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DELEGATES_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DELEGATES_H_

#include "absl/status/status.h"
#include "tensorflow/lite/interpreter.h"
#include "translating/offline/translator/hybrid/hybrid_model_params.pb.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// UNAVAILABLE "Binary built without Quarnix delegate."; reads nothing, touches nothing.
absl::Status DelegateToQuarnix(tflite::Interpreter* interpreter, const QuarnixParams& params);

// UNAVAILABLE "Binary built without CoreML delegate"; reads nothing, touches nothing.
absl::Status DelegateToCoreML(tflite::Interpreter* interpreter, const CoreMLParams& params);

// Calls the hook that the `delegate` oneof of `params` selects; OK when none is selected.
absl::Status MaybeDelegate(tflite::Interpreter* interpreter, const InferenceParams& params);

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DELEGATES_H_
