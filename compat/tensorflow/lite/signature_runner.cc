/*
 * Translates signature names into tensor indices of one subgraph and forwards the work to that
 * subgraph. Each lookup searches the SignatureDef's input or output map. An unknown name is
 * reported through the subgraph and gives null or kTfLiteError; a known name passes its stored
 * index on. Both the SignatureDef and the Subgraph are held by pointer, so they must outlive the
 * runner.
 */
#include "tensorflow/lite/signature_runner.h"

namespace tflite {

SignatureRunner::SignatureRunner(const internal::SignatureDef* signature_def, Subgraph* subgraph)
    : signature_def_(signature_def), subgraph_(subgraph) {
  // std::map iterates its keys in ascending order, which keeps input_names() sorted. The pointers
  // refer to the map's own key strings, so they stay valid only while the SignatureDef lives.
  for (const auto& [name, index] : signature_def_->inputs) input_names_.push_back(name.c_str());
  for (const auto& [name, index] : signature_def_->outputs) output_names_.push_back(name.c_str());
}

TfLiteTensor* SignatureRunner::input_tensor(const char* input_name) {
  auto it = signature_def_->inputs.find(input_name);
  if (it == signature_def_->inputs.end()) {
    subgraph_->ReportError("Signature '%s' has no input '%s'.",
                           signature_def_->signature_key.c_str(), input_name);
    return nullptr;
  }
  // The index is stored as uint32_t in the map and narrowed to the int that Subgraph::tensor
  // takes.
  return subgraph_->tensor(static_cast<int>(it->second));
}

const TfLiteTensor* SignatureRunner::output_tensor(const char* output_name) const {
  auto it = signature_def_->outputs.find(output_name);
  if (it == signature_def_->outputs.end()) {
    subgraph_->ReportError("Signature '%s' has no output '%s'.",
                           signature_def_->signature_key.c_str(), output_name);
    return nullptr;
  }
  return subgraph_->tensor(static_cast<int>(it->second));
}

TfLiteStatus SignatureRunner::ResizeInputTensor(const char* input_name,
                                                const std::vector<int>& new_size) {
  auto it = signature_def_->inputs.find(input_name);
  if (it == signature_def_->inputs.end()) {
    subgraph_->ReportError("Signature '%s' has no input '%s'.",
                           signature_def_->signature_key.c_str(), input_name);
    return kTfLiteError;
  }
  // The resize goes to the subgraph by tensor index, with the same name check as the tensor
  // lookups.
  return subgraph_->ResizeInputTensor(static_cast<int>(it->second), new_size);
}

}  // namespace tflite
