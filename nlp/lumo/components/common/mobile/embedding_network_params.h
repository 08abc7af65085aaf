// The parameters of an embedding network as the network reads them: embedding matrices (float
// or quantised), hidden layers with their biases, and the final ("softmax") layer with its bias.
// Implementations keep the storage; Matrix values are views into it and stay valid while the
// parameter object lives. Implementations: matrices compiled into the program and matrices
// decoded from a model message.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_PARAMS_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_PARAMS_H_

#include <cstdint>
#include <cstring>
#include <string>

#include "nlp/lumo/components/common/mobile/task_context.h"
#include "nlp/lumo/components/common/mobile/task_spec.pb.h"

namespace nlp_lumo {

// How the values of a matrix row are stored.
enum class QuantizationType {
  NONE = 0,     // 32-bit IEEE floats
  UINT8 = 1,    // one byte q per value: (q - 128) * row scale
  UINT4 = 2,    // two values per byte, high nibble first: (16 * q - 120) * row scale
  FLOAT16 = 3,  // the upper 16 bits of a 32-bit float
};

// "NONE", "UINT8", "UINT4" or "FLOAT16", exactly. Any other text is a programming error and a
// fatal check.
QuantizationType ParseQuantizationType(const std::string& name);

// The float whose upper 16 bits are `bits` (the lower 16 are zero). Inline: the network calls it
// per weight.
inline float Float16To32(uint16_t bits) {
  const uint32_t wide = static_cast<uint32_t>(bits) << 16;
  float value;
  std::memcpy(&value, &wide, sizeof(value));
  return value;
}

class EmbeddingNetworkParams {
 public:
  // A view of one matrix; owns nothing. Rows follow each other without gaps.
  struct Matrix {
    int rows = 0;
    int cols = 0;
    QuantizationType quant_type = QuantizationType::NONE;
    const void* elements = nullptr;
    // One scale per row (upper-half floats) for quantised embeddings, else null.
    const uint16_t* quant_scales = nullptr;
  };

  EmbeddingNetworkParams() = default;
  EmbeddingNetworkParams(const EmbeddingNetworkParams&) = delete;
  EmbeddingNetworkParams& operator=(const EmbeddingNetworkParams&) = delete;
  virtual ~EmbeddingNetworkParams() = default;

  virtual bool is_valid() const = 0;
  virtual bool UpdateTaskContextParameters(mobile::TaskContext* context) = 0;

  virtual int embeddings_size() const = 0;
  virtual int embeddings_num_rows(int i) const = 0;
  virtual int embeddings_num_cols(int i) const = 0;
  virtual const void* embeddings_weights(int i) const = 0;
  virtual QuantizationType embeddings_quant_type(int i) const = 0;
  virtual const uint16_t* embeddings_quant_scales(int i) const = 0;

  virtual int hidden_size() const = 0;
  virtual int hidden_num_rows(int i) const = 0;
  virtual int hidden_num_cols(int i) const = 0;
  virtual QuantizationType hidden_weights_quant_type(int /*i*/) const {
    return QuantizationType::NONE;
  }
  virtual const void* hidden_weights(int i) const = 0;

  virtual int hidden_bias_size() const = 0;
  virtual int hidden_bias_num_rows(int i) const = 0;
  virtual int hidden_bias_num_cols(int i) const = 0;
  virtual const void* hidden_bias_weights(int i) const = 0;

  // 0 or 1.
  virtual int softmax_size() const = 0;
  virtual int softmax_num_rows(int i) const = 0;
  virtual int softmax_num_cols(int i) const = 0;
  virtual QuantizationType softmax_weights_quant_type(int /*i*/) const {
    return QuantizationType::NONE;
  }
  virtual const void* softmax_weights(int i) const = 0;

  virtual int softmax_bias_size() const = 0;
  virtual int softmax_bias_num_rows(int i) const = 0;
  virtual int softmax_bias_num_cols(int i) const = 0;
  virtual const void* softmax_bias_weights(int i) const = 0;

  // The number of features of each embedding space.
  virtual int embedding_num_features_size() const = 0;
  virtual int embedding_num_features(int i) const = 0;

  virtual bool has_is_precomputed() const = 0;
  virtual bool is_precomputed() const = 0;

  // Fatal check that 0 <= index < size ("Out-of-range index for <label>: <index>"). Callers
  // check counts from outside data before asking for matrices.
  void CheckIndex(int index, int size, const std::string& label) const;

  Matrix GetEmbeddingMatrix(int i) const;
  Matrix GetHiddenLayerMatrix(int i) const;
  Matrix GetHiddenLayerBias(int i) const;
  bool HasSoftmax() const { return softmax_size() == 1; }
  // Both require HasSoftmax() (fatal check "No softmax layer.").
  Matrix GetSoftmaxMatrix() const;
  Matrix GetSoftmaxBias() const;
};

// Parameters that come with a TaskSpec: UpdateTaskContextParameters copies the TaskSpec's
// parameters into a task context.
class EmbeddingNetworkParamsWithSpec : public EmbeddingNetworkParams {
 public:
  // Sets each parameter of GetTaskSpec() on `context` in message order (a later one of the same
  // name wins). Without a TaskSpec logs "Unable to get TaskSpec" at ERROR, leaves the
  // context unchanged and returns false.
  bool UpdateTaskContextParameters(mobile::TaskContext* context) override;

  // The model's TaskSpec, or null when it has none. Owned by this object.
  virtual const mobile::TaskSpec* GetTaskSpec() = 0;
};

}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_PARAMS_H_
