// Runs an embedding network: each feature value selects a row of its embedding space's matrix,
// the rows go side by side into one input vector, and the vector passes through the hidden
// layers (a rectifier between layers, none before the first) and a final linear layer that
// gives one raw score per class.
//
//   EmbeddingNetwork network(&params);
//   if (!network.is_valid()) ...;          // treat as no model
//   std::vector<FeatureVector> features(extractor.NumEmbeddings());
//   ... extract ...
//   std::vector<float> scores;
//   network.ComputeFinalScores(features, &scores);
//
// Model shape is outside data: construction checks the layer and bias counts and shapes, the
// quantisation types and the final layer, and a failed check makes the network invalid with the
// check's text logged at ERROR. An invalid network computes no scores. At run time a feature id
// outside its matrix or a slot past the input vector skips that element with a rate-limited
// ERROR. The network keeps views into `model`, which must outlive it. Computation is const and
// keeps its scratch vectors on the call, so one network may serve several threads.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "nlp/lumo/components/common/mobile/embedding_network_params.h"
#include "nlp/lumo/components/common/mobile/fel/feature_extractor.h"

namespace nlp_lumo {
namespace mobile {

class EmbeddingNetwork {
 public:
  using Matrix = EmbeddingNetworkParams::Matrix;

  explicit EmbeddingNetwork(const EmbeddingNetworkParams* model);
  EmbeddingNetwork(const EmbeddingNetwork&) = delete;
  EmbeddingNetwork& operator=(const EmbeddingNetwork&) = delete;
  virtual ~EmbeddingNetwork() = default;

  // Whether every construction check passed.
  bool is_valid() const { return valid_; }

  // One raw score per class into `scores`; `features` holds one vector per embedding space.
  // Leaves `scores` empty for an invalid network or an input of the wrong size.
  void ComputeFinalScores(const std::vector<FeatureVector>& features,
                          std::vector<float>* scores) const;
  void ComputeFinalScores(const std::vector<FeatureVector>& features,
                          const std::vector<float>& extra_inputs,
                          std::vector<float>* scores) const;

  // The scores of several inputs at once: row i of `scores` (num_classes() values) is what
  // ComputeFinalScores gives for `features[i]`, bit for bit, but the layers run as one matrix
  // product over all rows, which reads each weight once per few inputs instead of once per
  // input. Leaves `scores` empty for an invalid network, an empty batch, or a first layer that
  // takes more than the embeddings.
  void ComputeFinalScoresForBatch(const std::vector<std::vector<FeatureVector>>& features,
                                  std::vector<float>* scores) const;

  // Builds the input vector: resizes `concat` to the embedding part and adds the selected rows.
  void ConcatEmbeddings(const std::vector<FeatureVector>& features,
                        std::vector<float>* concat) const;

  int concat_size() const { return concat_size_; }
  // Scores per input: the final layer's outputs (0 for an invalid network).
  int num_classes() const { return valid_ ? layer_biases_.back().rows : 0; }

 private:
  // Each returns false after logging the failed check at ERROR.
  bool Build();
  bool AddEmbeddingSpaces();
  bool AddLayer(const Matrix& weights, const Matrix& bias, const char* bias_condition);
  bool CheckLayerShapes();

  // Adds the selected embedding rows of `features` into `concat` (concat_size_ floats).
  void AddEmbeddings(const std::vector<FeatureVector>& features, float* concat) const;
  // Adds row `id` of embedding space `space`, times `weight`, into concat[offset ...].
  void AddEmbeddingRow(int space, int id, float weight, float* out) const;
  // Runs every layer over `num_inputs` rows of first-layer inputs; `scores` gets one row of
  // num_classes() values per input.
  void RunLayers(const float* inputs, int num_inputs, std::vector<float>* scores) const;

  const EmbeddingNetworkParams* model_;
  std::vector<Matrix> embedding_matrices_;
  std::vector<int32_t> embedding_row_bytes_;
  std::vector<int32_t> concat_offsets_;
  int32_t concat_size_ = 0;
  std::vector<Matrix> layer_weights_;
  std::vector<Matrix> layer_biases_;
  // The biases as aligned floats, read once at construction.
  std::vector<std::vector<float>> layer_bias_values_;
  bool valid_ = false;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_H_
