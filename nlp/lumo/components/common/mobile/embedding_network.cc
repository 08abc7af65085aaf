/*
 * Builds and runs the network described in the header from an EmbeddingNetworkParams object. The
 * constructor calls Build. Build records each embedding matrix with its bytes per row and the
 * offset of its space in the input vector, then adds each hidden layer and the final layer with
 * its bias copied into floats, then checks that the layer shapes chain; any failed check leaves
 * valid_ false. At run time AddEmbeddings adds one weighted embedding row per feature element into
 * the input vector. RunLayers then passes the input rows through DenseLayer one layer at a time,
 * alternating two scratch vectors and writing the last layer straight into scores. Members filled
 * by Build are only read afterwards.
 */
#include "nlp/lumo/components/common/mobile/embedding_network.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "nlp/lumo/components/common/mobile/dense_layer.h"
#include "nlp/lumo/components/common/mobile/lite_logging.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// Logs a failed model check at ERROR and gives false.
bool Invalid(const std::string& condition, const std::string& explanation = "") {
  LUMO_LITE_LOG(ERROR) << "check failed: \"" << condition << explanation;
  return false;
}

// The enum's integer code, used for range checks and log text; NONE through FLOAT16 are 0 through
// 3.
int QuantCode(QuantizationType type) { return static_cast<int>(type); }

// Reads float number `index` from bytes of any alignment; memcpy avoids the alignment and aliasing
// rules a float* cast would need. Index 3 reads bytes 12 to 15.
float LoadFloat(const void* base, int64_t index) {
  float value;
  std::memcpy(&value, static_cast<const char*>(base) + index * sizeof(float), sizeof(value));
  return value;
}

// Only these two types carry one scale per row.
bool IsQuantizedEmbedding(QuantizationType type) {
  return type == QuantizationType::UINT8 || type == QuantizationType::UINT4;
}

}  // namespace

EmbeddingNetwork::EmbeddingNetwork(const EmbeddingNetworkParams* model) : model_(model) {
  // Build's result is the only thing that sets valid_, and every public computation returns early
  // when it is false.
  valid_ = Build();
}

bool EmbeddingNetwork::Build() {
  // Embeddings come first because CheckLayerShapes compares the first layer with concat_size_,
  // which this step computes.
  if (!AddEmbeddingSpaces()) return false;
  // The loop reads weights and bias with the same index j, so unequal counts would make
  // GetHiddenLayerBias fail its fatal index check.
  if (model_->hidden_size() != model_->hidden_bias_size()) {
    return Invalid("(model_->hidden_size()) == (model_->hidden_bias_size())");
  }
  for (int j = 0; j < model_->hidden_size(); ++j) {
    if (!AddLayer(model_->GetHiddenLayerMatrix(j), model_->GetHiddenLayerBias(j),
                  "(1) == (bias.cols)")) {
      return false;
    }
  }
  // Checked before the calls below because GetSoftmaxMatrix and GetSoftmaxBias make fatal checks;
  // it also means layer_weights_ is never empty in a valid network.
  if (!model_->HasSoftmax()) return Invalid("model_->HasSoftmax()");
  if (model_->softmax_bias_size() != 1) return Invalid("(model_->softmax_bias_size()) == (1)");
  if (!AddLayer(model_->GetSoftmaxMatrix(), model_->GetSoftmaxBias(),
                "(1) == (softmax_bias.cols)")) {
    return false;
  }
  return CheckLayerShapes();
}

bool EmbeddingNetwork::AddEmbeddingSpaces() {
  const int num_spaces = model_->embedding_num_features_size();
  // Only spaces with a feature count are used, and extra embedding matrices are ignored; fewer
  // matrices than counts would trip GetEmbeddingMatrix's fatal index check.
  if (num_spaces > model_->embeddings_size()) {
    return Invalid("(model_->embedding_num_features_size()) <= (model_->embeddings_size())");
  }
  int64_t total = 0;
  for (int i = 0; i < num_spaces; ++i) {
    // Space i starts where the previous spaces end. With widths 8 and 16 and counts 3 and 2, the
    // offsets are 0 and 24 and concat_size_ is 24 + 32 = 56.
    concat_offsets_.push_back(static_cast<int32_t>(total));
    const Matrix m = model_->GetEmbeddingMatrix(i);
    const int code = QuantCode(m.quant_type);
    // Rejects codes outside the enum before the switch below, which has no default.
    if (code < 0 || code > 3) {
      return Invalid("quant_type", "Unknown quant type: " + std::to_string(code));
    }
    if (m.rows < 0 || m.cols < 0) return Invalid("(embedding_matrix.rows) >= (0)");
    // An empty matrix may have null elements, since none of its rows can be selected.
    if (m.rows > 0 && m.cols > 0 && m.elements == nullptr) {
      return Invalid("embedding_matrix.elements != nullptr");
    }
    if (IsQuantizedEmbedding(m.quant_type) && m.rows > 0 && m.quant_scales == nullptr) {
      return Invalid("embedding_matrix.quant_scales != nullptr");
    }
    embedding_matrices_.push_back(m);
    // Bytes per row, which AddEmbeddingRow uses to step to row id: 4 per float, 1 per UINT8 value,
    // half a byte per UINT4 value, 2 per FLOAT16 value.
    switch (m.quant_type) {
      case QuantizationType::NONE:
        embedding_row_bytes_.push_back(m.cols * 4);
        break;
      case QuantizationType::UINT8:
        embedding_row_bytes_.push_back(m.cols);
        break;
      case QuantizationType::UINT4:
        embedding_row_bytes_.push_back(m.cols / 2);
        break;
      case QuantizationType::FLOAT16:
        embedding_row_bytes_.push_back(m.cols * 2);
        break;
    }
    const int num_features = model_->embedding_num_features(i);
    if (num_features < 0) return Invalid("(model_->embedding_num_features(i)) >= (0)");
    // Each feature of the space has its own slot of cols floats; summing in int64 lets the 32-bit
    // check run before any wrap.
    total += static_cast<int64_t>(m.cols) * num_features;
    if (total > INT32_MAX) return Invalid("concat_size fits in 32 bits");
  }
  concat_size_ = static_cast<int32_t>(total);
  return true;
}

bool EmbeddingNetwork::AddLayer(const Matrix& weights, const Matrix& bias,
                                const char* bias_condition) {
  // bias_condition is only the logged text, so hidden and final layers report different checks.
  if (bias.cols != 1) return Invalid(bias_condition);
  if (bias.quant_type != QuantizationType::NONE) {
    return Invalid(
        "(static_cast<int>(QuantizationType::NONE)) == (static_cast<int>(matrix.quant_type))",
        "Quantization not allowed here");
  }
  // Weights may be floats or FLOAT16; the scaled integer types are rejected for layers.
  if (weights.quant_type != QuantizationType::NONE &&
      weights.quant_type != QuantizationType::FLOAT16) {
    return Invalid("weights.quant_type", "Unsupported weights quantization type: " +
                                             std::to_string(QuantCode(weights.quant_type)));
  }
  if (weights.rows < 0 || weights.cols < 0 || bias.rows < 0) {
    return Invalid("(weights.rows) >= (0)");
  }
  if ((weights.rows > 0 && weights.cols > 0 && weights.elements == nullptr) ||
      (bias.rows > 0 && bias.elements == nullptr)) {
    return Invalid("layer elements != nullptr");
  }
  layer_weights_.push_back(weights);
  layer_biases_.push_back(bias);
  // Copies the bias into floats once, so runs read aligned floats instead of calling LoadFloat.
  std::vector<float> bias_values(bias.rows);
  for (int k = 0; k < bias.rows; ++k) bias_values[k] = LoadFloat(bias.elements, k);
  layer_bias_values_.push_back(std::move(bias_values));
  return true;
}

// The checks the computation would make per call, made once: each layer's outputs match its
// bias and feed the next layer's inputs, and the first layer takes at least the embeddings.
bool EmbeddingNetwork::CheckLayerShapes() {
  for (size_t l = 0; l < layer_weights_.size(); ++l) {
    // A layer's weights are inputs (rows) by outputs (cols), so cols must equal the bias length.
    if (layer_weights_[l].cols != layer_biases_[l].rows) return Invalid("(weights.cols) == (y_size)");
    if (l == 0) {
      // The first layer may take more than the embeddings; the remaining inputs are the
      // extra_inputs given to ComputeFinalScores.
      if (layer_weights_[0].rows < concat_size_) return Invalid("(weights.rows) >= (concat_size_)");
    } else if (layer_weights_[l].rows != layer_biases_[l - 1].rows) {
      return Invalid("(weights.rows) == (x_size)");
    }
  }
  return true;
}

void EmbeddingNetwork::ConcatEmbeddings(const std::vector<FeatureVector>& features,
                                        std::vector<float>* concat) const {
  // Resized before the valid_ check, so callers always get concat_size_ values. resize keeps
  // existing values, so the rows are added onto whatever the vector held.
  concat->resize(concat_size_);
  if (!valid_) return;
  AddEmbeddings(features, concat->data());
}

void EmbeddingNetwork::AddEmbeddings(const std::vector<FeatureVector>& features,
                                     float* concat) const {
  // Function statics shared by every network and thread; being atomic lets concurrent calls count
  // occurrences for the rate-limited logging.
  static std::atomic<int> slot_errors{0};
  static std::atomic<int> id_errors{0};
  // Extra feature vectors or extra spaces are ignored, and a missing vector leaves its slots as
  // they were.
  const size_t num_spaces = std::min(features.size(), embedding_matrices_.size());
  for (size_t i = 0; i < num_spaces; ++i) {
    const FeatureVector& vector = features[i];
    const Matrix& matrix = embedding_matrices_[i];
    const int64_t dim = matrix.cols;
    for (int e = 0; e < vector.size(); ++e) {
      const FeatureType* type = vector.type(e);
      // type_index picks which feature slot of the space this element fills. With offset 24 and
      // width 16, index 1 writes floats 40 to 55.
      const int64_t offset = concat_offsets_[i] + dim * type->type_index();
      if (offset < 0 || offset + dim > concat_size_) {
        if (internal_logging::ShouldLogOccurrence(&slot_errors)) {
          LUMO_LITE_LOG(ERROR) << "Feature slot outside the input vector: " << offset << " + "
                               << dim << " > " << concat_size_;
        }
        continue;
      }
      // The low 32 bits are the row id. For continuous features the high 32 bits are the bit
      // pattern of the float weight; otherwise the weight is 1.
      const uint64_t value = static_cast<uint64_t>(vector.value(e));
      const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFFu));
      float weight = 1.0f;
      if (type->is_continuous()) {
        const uint32_t high = static_cast<uint32_t>(value >> 32);
        std::memcpy(&weight, &high, sizeof(weight));
      }
      // An id is negative when bit 31 of the value is set.
      if (id < 0 || id >= matrix.rows) {
        if (internal_logging::ShouldLogOccurrence(&id_errors)) {
          LUMO_LITE_LOG(ERROR) << "Feature id outside the embedding matrix: " << id
                               << " (rows: " << matrix.rows << ")";
        }
        continue;
      }
      // Elements that share a slot add onto each other.
      AddEmbeddingRow(static_cast<int>(i), id, weight, concat + offset);
    }
  }
}

void EmbeddingNetwork::AddEmbeddingRow(int space, int id, float weight, float* out) const {
  const Matrix& matrix = embedding_matrices_[space];
  const int dim = matrix.cols;
  // Row id starts embedding_row_bytes_[space] * id bytes in; the int64 product keeps large
  // matrices from overflowing int.
  const uint8_t* row = static_cast<const uint8_t*>(matrix.elements) +
                       static_cast<int64_t>(embedding_row_bytes_[space]) * id;
  switch (matrix.quant_type) {
    case QuantizationType::NONE:
      for (int k = 0; k < dim; ++k) out[k] += weight * LoadFloat(row, k);
      break;
    case QuantizationType::UINT8: {
      // The row scale is multiplied by the feature weight once, so each value costs one
      // subtraction and one multiply. For example, q = 200 with scale 0.5 adds (200 - 128) * 0.5 =
      // 36.
      const float scale = weight * Float16To32(matrix.quant_scales[id]);
      // Blocks of a fixed size, which the compiler turns into vector code; each element sees
      // the same operations as in the plain loop.
      constexpr int kBlock = 16;
      int k = 0;
      for (; k + kBlock <= dim; k += kBlock) {
        float block[kBlock];
        for (int b = 0; b < kBlock; ++b) {
          block[b] = static_cast<float>(static_cast<int>(row[k + b]) - 128) * scale;
        }
        for (int b = 0; b < kBlock; ++b) out[k + b] += block[b];
      }
      // The remaining values when dim is not a multiple of kBlock.
      for (; k < dim; ++k) out[k] += (static_cast<int>(row[k]) - 128) * scale;
      break;
    }
    case QuantizationType::UINT4: {
      const float scale = weight * Float16To32(matrix.quant_scales[id]);
      // Each byte holds two values, with the high nibble going to the even output. Byte 0x3A gives
      // 16 * 3 - 120 = -72 and 16 * 10 - 120 = 40, each times the scale.
      for (int k = 0; k < dim / 2; ++k) {
        out[2 * k] += (16 * (row[k] >> 4) - 120) * scale;
        out[2 * k + 1] += (16 * (row[k] & 15) - 120) * scale;
      }
      break;
    }
    case QuantizationType::FLOAT16:
      // No parameter source supplies such embeddings; they add nothing.
      break;
  }
}

void EmbeddingNetwork::ComputeFinalScores(const std::vector<FeatureVector>& features,
                                          std::vector<float>* scores) const {
  // With no extra inputs, the first layer must take exactly concat_size_ values.
  ComputeFinalScores(features, {}, scores);
}

void EmbeddingNetwork::ComputeFinalScores(const std::vector<FeatureVector>& features,
                                          const std::vector<float>& extra_inputs,
                                          std::vector<float>* scores) const {
  static std::atomic<int> size_errors{0};
  // Cleared first so that every early return leaves scores empty.
  scores->clear();
  if (!valid_) return;
  std::vector<float> x;
  ConcatEmbeddings(features, &x);
  // The extra inputs follow the embeddings in the first layer's input.
  x.insert(x.end(), extra_inputs.begin(), extra_inputs.end());
  // The construction check only needed rows >= concat_size_; here the count must match exactly
  // once the extra inputs are appended.
  if (layer_weights_[0].rows != static_cast<int>(x.size())) {
    if (internal_logging::ShouldLogOccurrence(&size_errors)) {
      LUMO_LITE_LOG(ERROR) << "Input of " << x.size() << " values for a first layer of "
                           << layer_weights_[0].rows << " rows";
    }
    return;
  }

  RunLayers(x.data(), 1, scores);
}

void EmbeddingNetwork::ComputeFinalScoresForBatch(
    const std::vector<std::vector<FeatureVector>>& features, std::vector<float>* scores) const {
  static std::atomic<int> size_errors{0};
  scores->clear();
  if (!valid_ || features.empty()) return;
  // Batches have no extra inputs, so the first layer must take exactly the embeddings.
  if (layer_weights_[0].rows != concat_size_) {
    if (internal_logging::ShouldLogOccurrence(&size_errors)) {
      LUMO_LITE_LOG(ERROR) << "Input of " << concat_size_ << " values for a first layer of "
                           << layer_weights_[0].rows << " rows";
    }
    return;
  }
  // One row of concat_size_ per input, placed side by side. They must start at zero because
  // AddEmbeddings adds into them.
  std::vector<float> inputs(features.size() * static_cast<size_t>(concat_size_), 0.0f);
  for (size_t i = 0; i < features.size(); ++i) {
    AddEmbeddings(features[i], inputs.data() + i * concat_size_);
  }
  RunLayers(inputs.data(), static_cast<int>(features.size()), scores);
}

void EmbeddingNetwork::RunLayers(const float* inputs, int num_inputs,
                                 std::vector<float>* scores) const {
  // Two buffers alternate: layer l writes scratch[l % 2] while reading the other buffer or
  // `inputs`, so a layer never overwrites its own input.
  std::vector<float> scratch[2];
  const size_t num_layers = layer_weights_.size();
  const float* x = inputs;
  for (size_t l = 0; l < num_layers; ++l) {
    const Matrix& weights = layer_weights_[l];
    // The last layer writes into scores directly, one row per input. For example, 4 inputs and 10
    // classes give 40 floats.
    std::vector<float>* y = l + 1 == num_layers ? scores : &scratch[l % 2];
    y->resize(static_cast<size_t>(num_inputs) * weights.cols);
    // The rectifier: later layers skip inputs that are not positive (NaN included).
    DenseLayer(weights, layer_bias_values_[l].data(), x, num_inputs, /*rectified_inputs=*/l > 0,
               y->data());
    x = y->data();
  }
}

}  // namespace mobile
}  // namespace nlp_lumo
