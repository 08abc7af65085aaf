// SignatureRunner: runs one named entry point (signature) of a model on the subgraph it names,
// addressing inputs and outputs by their signature names instead of tensor indices. Obtained from
// Interpreter::GetSignatureRunner; owned by the interpreter and valid as long as it is.
//
//   tflite::SignatureRunner* runner = interpreter->GetSignatureRunner("encoder_0");
//   runner->ResizeInputTensor("feeds:src_ids:00", {2, 5});
//   runner->AllocateTensors();
//   ... fill runner->input_tensor("feeds:src_ids:00") ...
//   runner->Invoke();
//   const TfLiteTensor* encodings = runner->output_tensor("fetches:src_encs:00");
//
// Unknown names give null tensors or kTfLiteError. Not thread-safe.

#ifndef TENSORFLOW_LITE_SIGNATURE_RUNNER_H_
#define TENSORFLOW_LITE_SIGNATURE_RUNNER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/subgraph.h"

namespace tflite {
namespace internal {

// A signature as the model declares it: names to tensor indices of subgraph `subgraph_index`.
struct SignatureDef {
  std::map<std::string, uint32_t> inputs;
  std::map<std::string, uint32_t> outputs;
  std::string signature_key;
  int subgraph_index = 0;
};

}  // namespace internal

class SignatureRunner {
 public:
  SignatureRunner(const internal::SignatureDef* signature_def, Subgraph* subgraph);

  const std::string& signature_key() const { return signature_def_->signature_key; }
  size_t input_size() const { return input_names_.size(); }
  size_t output_size() const { return output_names_.size(); }
  // Names in ascending order.
  const std::vector<const char*>& input_names() const { return input_names_; }
  const std::vector<const char*>& output_names() const { return output_names_; }

  TfLiteTensor* input_tensor(const char* input_name);
  const TfLiteTensor* output_tensor(const char* output_name) const;
  TfLiteStatus ResizeInputTensor(const char* input_name, const std::vector<int>& new_size);
  TfLiteStatus AllocateTensors() { return subgraph_->AllocateTensors(); }
  TfLiteStatus Invoke() { return subgraph_->Invoke(); }

 private:
  const internal::SignatureDef* signature_def_;
  Subgraph* subgraph_;
  std::vector<const char*> input_names_;
  std::vector<const char*> output_names_;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_SIGNATURE_RUNNER_H_
