// Test helper: tiny hand-set segmenter models. A TestModelProvider holds a character map, a pair
// map, a task context and a float network that reads one "char" feature and answers a fixed
// class, so tests see exactly when the segmenter consults its network.
#ifndef NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_TEST_MODEL_PROVIDER_H_
#define NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_TEST_MODEL_PROVIDER_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nlp/lumo/components/common/mobile/embedding_network_params_from_proto.h"
#include "nlp/lumo/components/segmentation/mobile/model_provider.h"

namespace nlp_lumo {
namespace mobile {
namespace testing_segmenter {

// Entries joined with zero bytes and ended by an empty entry.
inline std::string TokenList(const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& entry : entries) list += entry + '\0';
  return list + '\0';
}

inline void AddParameter(TaskSpec* spec, const std::string& name, const std::string& value) {
  TaskSpec::Parameter* parameter = spec->add_parameter();
  parameter->set_name(name);
  parameter->set_value(value);
}

inline void SetFloatMatrix(MatrixParams* matrix, int rows, int cols,
                           const std::vector<float>& values) {
  matrix->set_rows(rows);
  matrix->set_cols(cols);
  for (float v : values) matrix->add_value(v);
  for (int i = static_cast<int>(values.size()); i < rows * cols; ++i) matrix->add_value(0);
}

// A network over one "char" feature of width 2 with no hidden layer; the final bias makes
// `answer` (0: continue the word, 1: start a word) win for every input.
inline std::unique_ptr<EmbeddingNetworkProto> FixedAnswerNetwork(int num_chars, int answer,
                                                                 const std::string& language) {
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  SetFloatMatrix(proto->add_embeddings(), num_chars + 3, 2, {});
  proto->add_embedding_num_features(1);
  SetFloatMatrix(proto->mutable_softmax(), 2, 2, {});
  SetFloatMatrix(proto->mutable_softmax_bias(), 2, 1, {answer == 0 ? 1.0f : 0.0f,
                                                       answer == 1 ? 1.0f : 0.0f});
  TaskSpec* spec = proto->MutableExtension(task_spec_in_embedding_network_proto);
  AddParameter(spec, "bin_segmenter_features", "char");
  AddParameter(spec, "bin_segmenter_embedding_names", "chars");
  AddParameter(spec, "bin_segmenter_embedding_dims", "2");
  AddParameter(spec, "language", language);
  return proto;
}

class TestModelProvider : public segmenter::ModelProvider {
 public:
  TestModelProvider(const std::vector<std::string>& chars, const std::vector<std::string>& pairs,
                    std::unique_ptr<EmbeddingNetworkProto> network)
      : char_list_(TokenList(chars)),
        pair_list_(TokenList(pairs)),
        char_map_(char_list_.data(), char_list_.size()),
        pair_map_(pair_list_.data(), pair_list_.size()),
        params_(std::move(network)) {
    params_.UpdateTaskContextParameters(&context_);
  }

  const TaskContext* GetTaskContext() const override { return with_context_ ? &context_ : nullptr; }
  const EmbeddingNetworkParams* GetNnParams() const override {
    return with_params_ ? &params_ : nullptr;
  }
  const CJKTCharacterMap* GetCharMap() const override { return &char_map_; }
  const CJKTCharBigramMap* GetCharBigramMap() const override { return &pair_map_; }

  void DropContext() { with_context_ = false; }
  void DropParams() { with_params_ = false; }
  TaskContext* mutable_context() { return &context_; }

 private:
  std::string char_list_;
  std::string pair_list_;
  CJKTCharacterMap char_map_;
  CJKTCharBigramMap pair_map_;
  EmbeddingNetworkParamsFromProto params_;
  TaskContext context_;
  bool with_context_ = true;
  bool with_params_ = true;
};

// A provider over the letters a to c, the comma and the apostrophe, whose network always gives
// `answer`, with the model language `language`.
inline std::unique_ptr<TestModelProvider> FixedAnswerProvider(int answer,
                                                              const std::string& language) {
  const std::vector<std::string> chars = {"a", "b", "c", ",", "'"};
  return std::make_unique<TestModelProvider>(
      chars, std::vector<std::string>{"ab", "bc"},
      FixedAnswerNetwork(static_cast<int>(chars.size()), answer, language));
}

}  // namespace testing_segmenter
}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_TEST_MODEL_PROVIDER_H_
