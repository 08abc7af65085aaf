/*
 * Implements the shared helpers of the parameter interface. These parse a quantization name, make
 * the fatal index check, and build Matrix views of each kind of matrix from the virtual accessors.
 * The with-spec variant also copies its TaskSpec parameters into a task context.
 */
#include "nlp/lumo/components/common/mobile/embedding_network_params.h"


#include "nlp/lumo/components/common/mobile/lite_logging.h"

namespace nlp_lumo {

// The match is exact and case-sensitive.
QuantizationType ParseQuantizationType(const std::string& name) {
  if (name == "NONE") return QuantizationType::NONE;
  if (name == "UINT8") return QuantizationType::UINT8;
  if (name == "UINT4") return QuantizationType::UINT4;
  if (name == "FLOAT16") return QuantizationType::FLOAT16;
  LUMO_LITE_LOG(FATAL) << "Unsupported quantization type: " << name;
  // Every path needs a return value; NONE follows the fatal log.
  return QuantizationType::NONE;
}

void EmbeddingNetworkParams::CheckIndex(int index, int size, const std::string& label) const {
  LUMO_LITE_CHECK_GE(index, 0) << "Out-of-range index for " << label << ": " << index;
  LUMO_LITE_CHECK_LT(index, size) << "Out-of-range index for " << label << ": " << index;
}

EmbeddingNetworkParams::Matrix EmbeddingNetworkParams::GetEmbeddingMatrix(int i) const {
  CheckIndex(i, embeddings_size(), "embedding matrix");
  // The index is checked here, before any accessor is called.
  return Matrix{embeddings_num_rows(i), embeddings_num_cols(i), embeddings_quant_type(i),
                embeddings_weights(i), embeddings_quant_scales(i)};
}

EmbeddingNetworkParams::Matrix EmbeddingNetworkParams::GetHiddenLayerMatrix(int i) const {
  CheckIndex(i, hidden_size(), "hidden layer");
  // Layer matrices carry no row scales.
  return Matrix{hidden_num_rows(i), hidden_num_cols(i), hidden_weights_quant_type(i),
                hidden_weights(i), nullptr};
}

EmbeddingNetworkParams::Matrix EmbeddingNetworkParams::GetHiddenLayerBias(int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden layer bias");
  // A bias is always typed NONE here, so AddLayer's check against quantized biases passes for
  // every bias built this way.
  return Matrix{hidden_bias_num_rows(i), hidden_bias_num_cols(i), QuantizationType::NONE,
                hidden_bias_weights(i), nullptr};
}

EmbeddingNetworkParams::Matrix EmbeddingNetworkParams::GetSoftmaxMatrix() const {
  LUMO_LITE_CHECK(HasSoftmax()) << "No softmax layer.";
  // The final layer is entry 0, its only index.
  return Matrix{softmax_num_rows(0), softmax_num_cols(0), softmax_weights_quant_type(0),
                softmax_weights(0), nullptr};
}

EmbeddingNetworkParams::Matrix EmbeddingNetworkParams::GetSoftmaxBias() const {
  LUMO_LITE_CHECK(HasSoftmax()) << "No softmax layer.";
  return Matrix{softmax_bias_num_rows(0), softmax_bias_num_cols(0), QuantizationType::NONE,
                softmax_bias_weights(0), nullptr};
}

bool EmbeddingNetworkParamsWithSpec::UpdateTaskContextParameters(mobile::TaskContext* context) {
  const mobile::TaskSpec* spec = GetTaskSpec();
  if (spec == nullptr) {
    LUMO_LITE_LOG(ERROR) << "Unable to get TaskSpec";
    return false;
  }
  for (const mobile::TaskSpec::Parameter& parameter : spec->parameter()) {
    // Applied in message order, so a later parameter with the same name overwrites an earlier one.
    context->SetParameter(parameter.name(), parameter.value());
  }
  return true;
}

}  // namespace nlp_lumo
