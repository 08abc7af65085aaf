/*
 * Normalizes an InferenceParams message in place before a model is built from it. A fixed-shape
 * message whose shape lists are both empty gets its own batch size and sequence length as the
 * single supported shape. Both lists are then sorted, and the dynamic-tensor release flag is set.
 */
#include "translating/offline/translator/hybrid/inference_params.h"

#include <algorithm>

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

void ProcessInferenceParams(InferenceParams* params) {
  // Both lists must be empty; if only one is filled, nothing is added to either, and the empty one
  // stays unrestricted.
  if (!params->dynamic_shapes() && params->supported_batch_sizes().empty() &&
      params->supported_sequence_lengths().empty()) {
    params->add_supported_batch_sizes(params->batch_size());
    params->add_supported_sequence_lengths(params->sequence_length());
  }
  std::sort(params->mutable_supported_batch_sizes()->begin(),
            params->mutable_supported_batch_sizes()->end());
  std::sort(params->mutable_supported_sequence_lengths()->begin(),
            params->mutable_supported_sequence_lengths()->end());
  params->set_ensure_dynamic_tensors_are_released(true);
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
