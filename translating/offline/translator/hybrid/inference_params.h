// Preparation of a hybrid model's inference settings before the model is created.
//
//   ProcessInferenceParams(spec.mutable_hybrid_model_params()->mutable_inference_params());
//   ASSIGN_OR_RETURN(auto model, Model::Create(files, spec.hybrid_model_params()));
//
// Not thread-safe: the message must not be read by another thread meanwhile.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_INFERENCE_PARAMS_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_INFERENCE_PARAMS_H_

#include "translating/offline/translator/hybrid/hybrid_model_params.pb.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// Completes `params`: a model without dynamic shapes whose supported-shape lists are both empty
// gets its fixed `batch_size` and `sequence_length` as the only supported shape; both lists are
// sorted ascending (the model's shape check searches them); and dynamic tensors are released
// as soon as they are no longer needed. Filled lists are never extended. Idempotent.
void ProcessInferenceParams(InferenceParams* params);

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_INFERENCE_PARAMS_H_
