/*
 * Serves the segmenter network and its tokens straight from the model files compiled into the
 * binary. ModelFile finds a file by name in the embedded table of contents and checks its size.
 * ModelArray reinterprets the file's bytes in place as a typed matrix, and the constructor points
 * every weight array at its file. The shape accessors return fixed tables that must agree with
 * those file sizes, and the task spec is parsed lazily from its embedded bytes.
 */
#include "nlp/lumo/components/segmentation/mobile/segmenter_params.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "file/memfile/file_toc.h"
#include "nlp/lumo/components/common/mobile/lite_logging.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_model_embed.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// Index 0 is the pair embedding (15000 pairs plus unknown and outside) and index 1 the character
// embedding (6000 characters plus break, unknown and outside).
constexpr int32_t kEmbeddingsNumRows[] = {15002, 6003};
constexpr int32_t kEmbeddingsNumCols[] = {16, 32};
// Layer 0 takes the concatenated embeddings, 4 features of 16 dims plus 7 of 32, which makes 288
// inputs, and maps them to 256 units.
constexpr int32_t kHiddenNumRows[] = {288, 256};
constexpr int32_t kHiddenNumCols[] = {256, 256};
constexpr int32_t kHiddenBiasNumRows[] = {256, 256};
constexpr int32_t kHiddenBiasNumCols[] = {1, 1};
constexpr int32_t kSoftmaxNumRows = 256;
// Two output columns.
constexpr int32_t kSoftmaxNumCols = 2;
constexpr int32_t kSoftmaxBiasNumRows = 2;
constexpr int32_t kSoftmaxBiasNumCols = 1;
// Features per embedding, in the same order as the embedding tables.
constexpr int32_t kEmbeddingNumFeaturesValues[] = {4, 7};

// The bytes of the compiled-in file `name`, which must exist and hold `size` bytes (any size
// when `size` is negative). The table's data is 16-byte aligned, so the arrays can be read in
// place.
absl::string_view ModelFile(const char* name, int64_t size) {
  // The table ends at the entry whose name is null.
  for (const FileToc* toc = segmenter_model_embed_create(); toc->name != nullptr; ++toc) {
    if (std::strcmp(toc->name, name) != 0) continue;
    // The size check catches a model file whose shape no longer matches the tables above.
    LUMO_LITE_CHECK(size < 0 || static_cast<int64_t>(toc->size) == size)
        << "compiled-in model file " << name << " has " << toc->size << " bytes, expected "
        << size;
    return absl::string_view(toc->data, toc->size);
  }
  LUMO_LITE_LOG(FATAL) << "compiled-in model file " << name << " is missing";
  return absl::string_view();
}

template <typename T>
const T* ModelArray(const char* name, int64_t rows, int64_t cols) {
  // The expected byte count is rows times columns times the element size; for example
  // hidden_weights0.bin must hold 288 * 256 * 4 = 294912 bytes.
  return reinterpret_cast<const T*>(ModelFile(name, rows * cols * sizeof(T)).data());
}

}  // namespace

// No size is enforced for the token lists.
absl::string_view CompiledInCharList() { return ModelFile("chars.tokens", -1); }

absl::string_view CompiledInCharBigramList() { return ModelFile("bigrams.tokens", -1); }

SegmenterParams::SegmenterParams() {
  // The embedding weights are one byte per entry, with a 16-bit scale per row in the files below.
  embeddings_weights_[0] = ModelArray<uint8_t>("embeddings_weights0.bin", 15002, 16);
  embeddings_weights_[1] = ModelArray<uint8_t>("embeddings_weights1.bin", 6003, 32);
  embeddings_quant_scales_[0] = ModelArray<uint16_t>("embeddings_quant_scales0.bin", 15002, 1);
  embeddings_quant_scales_[1] = ModelArray<uint16_t>("embeddings_quant_scales1.bin", 6003, 1);
  hidden_weights_[0] = ModelArray<float>("hidden_weights0.bin", 288, 256);
  hidden_weights_[1] = ModelArray<float>("hidden_weights1.bin", 256, 256);
  hidden_bias_weights_[0] = ModelArray<float>("hidden_bias_weights0.bin", 256, 1);
  hidden_bias_weights_[1] = ModelArray<float>("hidden_bias_weights1.bin", 256, 1);
  softmax_weights_ = ModelArray<float>("softmax_weights0.bin", 256, 2);
  softmax_bias_weights_ = ModelArray<float>("softmax_bias_weights0.bin", 2, 1);
  // The task spec's size is checked against kTaskSpecSerializationSize.
  task_spec_bytes_ = ModelFile("task_spec.pb", kTaskSpecSerializationSize);
}

SegmenterParams::~SegmenterParams() = default;

// No bounds check: i must be 0 or 1, the indices of these two-entry tables.
int SegmenterParams::embeddings_num_rows(int i) const { return kEmbeddingsNumRows[i]; }
int SegmenterParams::embeddings_num_cols(int i) const { return kEmbeddingsNumCols[i]; }
int SegmenterParams::hidden_num_rows(int i) const { return kHiddenNumRows[i]; }
int SegmenterParams::hidden_num_cols(int i) const { return kHiddenNumCols[i]; }
int SegmenterParams::hidden_bias_num_rows(int i) const { return kHiddenBiasNumRows[i]; }
int SegmenterParams::hidden_bias_num_cols(int i) const { return kHiddenBiasNumCols[i]; }
// The index is ignored because there is a single softmax layer.
int SegmenterParams::softmax_num_rows(int /*i*/) const { return kSoftmaxNumRows; }
int SegmenterParams::softmax_num_cols(int /*i*/) const { return kSoftmaxNumCols; }
int SegmenterParams::softmax_bias_num_rows(int /*i*/) const { return kSoftmaxBiasNumRows; }
int SegmenterParams::softmax_bias_num_cols(int /*i*/) const { return kSoftmaxBiasNumCols; }
int SegmenterParams::embedding_num_features(int i) const { return kEmbeddingNumFeaturesValues[i]; }

const TaskSpec* SegmenterParams::GetTaskSpec() {
  if (task_spec_ == nullptr) {
    auto spec = std::make_unique<TaskSpec>();
    // Only a successful parse is cached, so after a failure each call parses again and returns
    // null.
    if (spec->ParseFromArray(task_spec_bytes_.data(), static_cast<int>(task_spec_bytes_.size()))) {
      task_spec_ = std::move(spec);
    }
  }
  return task_spec_.get();
}

}  // namespace mobile
}  // namespace nlp_lumo
