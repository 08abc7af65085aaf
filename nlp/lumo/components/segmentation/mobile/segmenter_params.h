// The compiled-in word segmenter model: the network parameters over compiled-in arrays
// (SegmenterParams) and the two token lists of its character and character-pair maps.
//
// The model takes 4 character-pair features of width 16 and 7 character features of width 32
// (288 inputs), has two hidden layers of 256 units and 2 classes (0: the character continues a
// word, 1: a word starts there). Its TaskSpec names the features, the embedding
// spaces and the language. The arrays are written by tools/segmenter_model/ into model/ and
// compiled in as a file table.
//
// Thread-safe after construction, except GetTaskSpec's first call, which the owning provider
// makes while it is built.
#ifndef NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_PARAMS_H_
#define NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_PARAMS_H_

#include <cstdint>
#include <memory>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/embedding_network_params.h"
#include "nlp/lumo/components/common/mobile/task_spec.pb.h"

namespace nlp_lumo {
namespace mobile {

// The compiled-in lists of the character map (6000 entries) and the pair map (15000 entries),
// each ended by an empty entry.
absl::string_view CompiledInCharList();
absl::string_view CompiledInCharBigramList();

class SegmenterParams : public EmbeddingNetworkParamsWithSpec {
 public:
  static constexpr int kTaskSpecSerializationSize = 488;

  // Points at the compiled-in arrays. A missing array or one of the wrong size is a fatal check:
  // the arrays are part of the program.
  SegmenterParams();
  ~SegmenterParams() override;

  bool is_valid() const override { return true; }

  // Accessors do not check their index; the network reaches them through index-checking calls.
  int embeddings_size() const override { return 2; }
  int embeddings_num_rows(int i) const override;
  int embeddings_num_cols(int i) const override;
  const void* embeddings_weights(int i) const override { return embeddings_weights_[i]; }
  QuantizationType embeddings_quant_type(int /*i*/) const override {
    return QuantizationType::UINT8;
  }
  const uint16_t* embeddings_quant_scales(int i) const override {
    return embeddings_quant_scales_[i];
  }

  int hidden_size() const override { return 2; }
  int hidden_num_rows(int i) const override;
  int hidden_num_cols(int i) const override;
  const void* hidden_weights(int i) const override { return hidden_weights_[i]; }

  int hidden_bias_size() const override { return 2; }
  int hidden_bias_num_rows(int i) const override;
  int hidden_bias_num_cols(int i) const override;
  const void* hidden_bias_weights(int i) const override { return hidden_bias_weights_[i]; }

  int softmax_size() const override { return 1; }
  int softmax_num_rows(int i) const override;
  int softmax_num_cols(int i) const override;
  const void* softmax_weights(int /*i*/) const override { return softmax_weights_; }

  int softmax_bias_size() const override { return 1; }
  int softmax_bias_num_rows(int i) const override;
  int softmax_bias_num_cols(int i) const override;
  const void* softmax_bias_weights(int /*i*/) const override { return softmax_bias_weights_; }

  int embedding_num_features_size() const override { return 2; }
  int embedding_num_features(int i) const override;

  bool has_is_precomputed() const override { return false; }
  bool is_precomputed() const override { return false; }

  // The compiled-in TaskSpec, parsed on first call; null when it does not parse (a later
  // call tries again).
  const TaskSpec* GetTaskSpec() override;

 private:
  const uint8_t* embeddings_weights_[2];
  const uint16_t* embeddings_quant_scales_[2];
  const float* hidden_weights_[2];
  const float* hidden_bias_weights_[2];
  const float* softmax_weights_;
  const float* softmax_bias_weights_;
  absl::string_view task_spec_bytes_;
  std::unique_ptr<TaskSpec> task_spec_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_PARAMS_H_
