/*
 * Adapts an EmbeddingNetworkProto to the EmbeddingNetworkParams interface. The constructor takes
 * ownership of the message, using an empty one for null. It decodes each quantized embedding's
 * little-endian weight and scale bytes into owned vectors and clears those byte fields from the
 * message. It then checks that every float matrix holds as many values as its shape, and the
 * outcome becomes valid_. The accessors read shapes from the message and return pointers either
 * into its float values or into the decoded vectors, which last as long as this object. Each
 * indexed accessor runs the fatal CheckIndex first.
 */
#include "nlp/lumo/components/common/mobile/embedding_network_params_from_proto.h"

#include <utility>

#include "nlp/lumo/components/common/mobile/lite_logging.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// The enum's integer code, for log text.
int QuantCode(QuantizationType type) { return static_cast<int>(type); }

// The number of entries of a rows × cols matrix, or -1 (logged) when a size is negative or the
// product does not fit in 32 bits.
int64_t CheckedEntries(const MatrixParams& matrix, const char* what, int index) {
  const int64_t rows = matrix.rows();
  const int64_t cols = matrix.cols();
  // The product is taken in 64 bits, so 70000 x 70000 is caught instead of wrapping.
  if (rows < 0 || cols < 0 || rows * cols > INT32_MAX) {
    LUMO_LITE_LOG(ERROR) << "Bad shape " << rows << " x " << cols << " for " << what << " #"
                         << index;
    return -1;
  }
  return rows * cols;
}

// A float matrix whose values match its shape.
bool CheckFloatMatrix(const MatrixParams& matrix, const char* what, int index) {
  // Layers and float embeddings must hold plain floats.
  const QuantizationType type = GetQuantizationType(matrix);
  if (type != QuantizationType::NONE) {
    LUMO_LITE_LOG(ERROR) << "Unsupported quantization type: " << QuantCode(type) << " for "
                         << what << " #" << index;
    return false;
  }
  const int64_t entries = CheckedEntries(matrix, what, index);
  if (entries < 0) return false;
  // value_size counts floats, so a 3 x 4 matrix needs 12.
  if (matrix.value_size() != entries) {
    LUMO_LITE_LOG(ERROR) << "Wrong number of values for " << what << " #" << index << ": "
                         << matrix.value_size() << " vs expected " << entries;
    return false;
  }
  return true;
}

}  // namespace

QuantizationType GetQuantizationType(const MatrixParams& matrix) {
  // An explicit quant_type wins, and the is_quantized flag alone means UINT8. The cast does not
  // range-check, so unknown codes are rejected by the callers' switches and checks.
  if (matrix.has_quant_type()) return static_cast<QuantizationType>(matrix.quant_type());
  return matrix.is_quantized() ? QuantizationType::UINT8 : QuantizationType::NONE;
}

template <typename T>
bool FillVectorFromDataBytesInLittleEndian(const std::string& bytes, int64_t n,
                                           std::vector<T>* out) {
  // The string must hold exactly n values; n is checked non-negative before the unsigned multiply.
  if (n >= 0 && static_cast<uint64_t>(bytes.size()) == static_cast<uint64_t>(n) * sizeof(T)) {
    out->resize(n);
    for (int64_t i = 0; i < n; ++i) {
      T value = 0;
      for (size_t b = 0; b < sizeof(T); ++b) {
        // Byte b supplies bits 8b and up, so bytes 0x34 0x12 give the uint16 0x1234 on any host.
        value |= static_cast<T>(static_cast<uint8_t>(bytes[i * sizeof(T) + b])) << (8 * b);
      }
      (*out)[i] = value;
    }
    return true;
  }
  LUMO_LITE_LOG(ERROR) << "Wrong number of bytes: actual " << bytes.size() << " vs expected " << n
                       << " elements of sizeof(element) = " << sizeof(T)
                       << " bytes each ; will leave the vector empty";
  // The count comes from the model file; zeros for it could ask for any amount of memory.
  out->clear();
  return false;
}

// The two element types the embedding decoding uses.
template bool FillVectorFromDataBytesInLittleEndian<uint8_t>(const std::string&, int64_t,
                                                             std::vector<uint8_t>*);
template bool FillVectorFromDataBytesInLittleEndian<uint16_t>(const std::string&, int64_t,
                                                              std::vector<uint16_t>*);

EmbeddingNetworkParamsFromProto::EmbeddingNetworkParamsFromProto(
    std::unique_ptr<EmbeddingNetworkProto> proto)
    : proto_(std::move(proto)) {
  // A null message is replaced by an empty one, so accessors always have a message; it has no
  // embeddings and no layers.
  if (proto_ == nullptr) proto_ = std::make_unique<EmbeddingNetworkProto>();
  // Sized before decoding so index i exists for every embedding, including float ones, whose
  // vectors stay empty.
  col_scales_.resize(proto_->embeddings_size());
  quant_weights_.resize(proto_->embeddings_size());
  // The layer checks run only after every embedding has decoded.
  valid_ = DecodeEmbeddings() && CheckFloatLayers();
}

EmbeddingNetworkParamsFromProto::~EmbeddingNetworkParamsFromProto() = default;

bool EmbeddingNetworkParamsFromProto::DecodeEmbeddings() {
  for (int i = 0; i < proto_->embeddings_size(); ++i) {
    MatrixParams* matrix = proto_->mutable_embeddings(i);
    const QuantizationType type = GetQuantizationType(*matrix);
    // The shape is checked first, so num_bytes below fits in 32 bits.
    const int64_t entries = CheckedEntries(*matrix, "embeddings", i);
    if (entries < 0) return false;
    int64_t num_bytes = 0;
    switch (type) {
      case QuantizationType::NONE:
        if (!CheckFloatMatrix(*matrix, "embeddings", i)) return false;
        // Float embeddings keep their values in the message, so there is nothing to decode.
        continue;
      case QuantizationType::UINT8:
        num_bytes = entries;
        break;
      case QuantizationType::UINT4:
        if (matrix->cols() % 2 != 0) {
          LUMO_LITE_LOG(ERROR) << "UINT4 quantization with odd #cols";
          return false;
        }
        // Two values per byte: a 10 x 6 matrix takes 30 bytes.
        num_bytes = entries / 2;
        break;
      default:
        LUMO_LITE_LOG(ERROR) << "Unsupported quantization type: " << QuantCode(type);
        return false;
    }
    if (!FillVectorFromDataBytesInLittleEndian(matrix->quant_weights(), num_bytes,
                                               &quant_weights_[i])) {
      LUMO_LITE_LOG(ERROR) << "Problem decoding quant_weights for embeddings #" << i;
      return false;
    }
    // Cleared after decoding so the bytes are not held twice; quant_weights_ now holds the data.
    matrix->clear_quant_weights();
    // One 16-bit scale per row, so the field must be exactly 2 * rows bytes.
    if (!FillVectorFromDataBytesInLittleEndian(matrix->col_scales(), matrix->rows(),
                                               &col_scales_[i])) {
      LUMO_LITE_LOG(ERROR) << "Problem decoding col_scales for embeddings #" << i;
      return false;
    }
    matrix->clear_col_scales();
  }
  return true;
}

bool EmbeddingNetworkParamsFromProto::CheckFloatLayers() {
  for (int i = 0; i < proto_->hidden_size(); ++i) {
    if (!CheckFloatMatrix(proto_->hidden(i), "hidden", i)) return false;
  }
  for (int i = 0; i < proto_->hidden_bias_size(); ++i) {
    if (!CheckFloatMatrix(proto_->hidden_bias(i), "hidden_bias", i)) return false;
  }
  // The final layer and its bias are optional here, while EmbeddingNetwork requires both.
  if (proto_->has_softmax() && !CheckFloatMatrix(proto_->softmax(), "softmax", 0)) return false;
  if (proto_->has_softmax_bias() && !CheckFloatMatrix(proto_->softmax_bias(), "softmax_bias", 0)) {
    return false;
  }
  return true;
}

int EmbeddingNetworkParamsFromProto::embeddings_size() const { return proto_->embeddings_size(); }

int EmbeddingNetworkParamsFromProto::embeddings_num_rows(int i) const {
  CheckIndex(i, embeddings_size(), "embedding num rows");
  return proto_->embeddings(i).rows();
}

int EmbeddingNetworkParamsFromProto::embeddings_num_cols(int i) const {
  CheckIndex(i, embeddings_size(), "embedding num cols");
  return proto_->embeddings(i).cols();
}

// Float embeddings point into the message's repeated value field, and quantized ones into the
// decoded bytes.
const void* EmbeddingNetworkParamsFromProto::embeddings_weights(int i) const {
  CheckIndex(i, embeddings_size(), "embeddings weights");
  const QuantizationType type = GetQuantizationType(proto_->embeddings(i));
  switch (type) {
    case QuantizationType::NONE:
      return proto_->embeddings(i).value().data();
    case QuantizationType::UINT8:
    case QuantizationType::UINT4:
      return quant_weights_[i].data();
    default:
      // DecodeEmbeddings rejects any other type, so this is reached only for an object whose
      // decoding failed.
      LUMO_LITE_LOG(FATAL) << "Unsupported quantization type: " << QuantCode(type);
      return nullptr;
  }
}

QuantizationType EmbeddingNetworkParamsFromProto::embeddings_quant_type(int i) const {
  CheckIndex(i, embeddings_size(), "embeddings quant type");
  return GetQuantizationType(proto_->embeddings(i));
}

const uint16_t* EmbeddingNetworkParamsFromProto::embeddings_quant_scales(int i) const {
  CheckIndex(i, embeddings_size(), "embeddings quant scale");
  const QuantizationType type = GetQuantizationType(proto_->embeddings(i));
  switch (type) {
    case QuantizationType::NONE:
      return nullptr;
    case QuantizationType::UINT8:
    case QuantizationType::UINT4:
      // The scale for row r is at index r, decoded from col_scales.
      return col_scales_[i].data();
    default:
      LUMO_LITE_LOG(FATAL) << "Unsupported quantization type: " << QuantCode(type);
      return nullptr;
  }
}

int EmbeddingNetworkParamsFromProto::hidden_size() const { return proto_->hidden_size(); }

int EmbeddingNetworkParamsFromProto::hidden_num_rows(int i) const {
  CheckIndex(i, hidden_size(), "hidden num rows");
  return proto_->hidden(i).rows();
}

int EmbeddingNetworkParamsFromProto::hidden_num_cols(int i) const {
  CheckIndex(i, hidden_size(), "hidden num cols");
  return proto_->hidden(i).cols();
}

// Returns NONE or stops, so the network's check on layer weight types only ever sees NONE from
// this source.
QuantizationType EmbeddingNetworkParamsFromProto::hidden_weights_quant_type(int i) const {
  CheckIndex(i, hidden_size(), "hidden weights quant type");
  const QuantizationType type = GetQuantizationType(proto_->hidden(i));
  if (type != QuantizationType::NONE) {
    LUMO_LITE_LOG(FATAL) << "Unsupported quantization type: " << QuantCode(type);
  }
  return type;
}

const void* EmbeddingNetworkParamsFromProto::hidden_weights(int i) const {
  CheckIndex(i, hidden_size(), "hidden weights");
  return proto_->hidden(i).value().data();
}

int EmbeddingNetworkParamsFromProto::hidden_bias_size() const {
  return proto_->hidden_bias_size();
}

int EmbeddingNetworkParamsFromProto::hidden_bias_num_rows(int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden bias num rows");
  return proto_->hidden_bias(i).rows();
}

int EmbeddingNetworkParamsFromProto::hidden_bias_num_cols(int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden bias num cols");
  return proto_->hidden_bias(i).cols();
}

const void* EmbeddingNetworkParamsFromProto::hidden_bias_weights(int i) const {
  CheckIndex(i, hidden_bias_size(), "hidden bias weights");
  return proto_->hidden_bias(i).value().data();
}

// The message has at most one final layer, so the count is 0 or 1.
int EmbeddingNetworkParamsFromProto::softmax_size() const { return proto_->has_softmax() ? 1 : 0; }

int EmbeddingNetworkParamsFromProto::softmax_num_rows(int i) const {
  CheckIndex(i, softmax_size(), "softmax rows");
  // With a size of 0 or 1, CheckIndex makes even i = 0 fatal when there is no final layer.
  return proto_->softmax().rows();
}

int EmbeddingNetworkParamsFromProto::softmax_num_cols(int i) const {
  CheckIndex(i, softmax_size(), "softmax cols");
  return proto_->softmax().cols();
}

QuantizationType EmbeddingNetworkParamsFromProto::softmax_weights_quant_type(int i) const {
  CheckIndex(i, softmax_size(), "softmax weights quant type");
  const QuantizationType type = GetQuantizationType(proto_->softmax());
  if (type != QuantizationType::NONE) {
    LUMO_LITE_LOG(FATAL) << "Unsupported quantization type: " << QuantCode(type);
  }
  return type;
}

const void* EmbeddingNetworkParamsFromProto::softmax_weights(int i) const {
  CheckIndex(i, softmax_size(), "softmax weights");
  return proto_->softmax().value().data();
}

int EmbeddingNetworkParamsFromProto::softmax_bias_size() const {
  return proto_->has_softmax_bias() ? 1 : 0;
}

int EmbeddingNetworkParamsFromProto::softmax_bias_num_rows(int i) const {
  CheckIndex(i, softmax_bias_size(), "softmax bias rows");
  return proto_->softmax_bias().rows();
}

int EmbeddingNetworkParamsFromProto::softmax_bias_num_cols(int i) const {
  CheckIndex(i, softmax_bias_size(), "softmax bias cols");
  return proto_->softmax_bias().cols();
}

const void* EmbeddingNetworkParamsFromProto::softmax_bias_weights(int i) const {
  CheckIndex(i, softmax_bias_size(), "softmax bias weights");
  return proto_->softmax_bias().value().data();
}

int EmbeddingNetworkParamsFromProto::embedding_num_features_size() const {
  return proto_->embedding_num_features_size();
}

int EmbeddingNetworkParamsFromProto::embedding_num_features(int i) const {
  CheckIndex(i, embedding_num_features_size(), "embedding num features");
  return proto_->embedding_num_features(i);
}

bool EmbeddingNetworkParamsFromProto::has_is_precomputed() const {
  return proto_->has_is_precomputed();
}

bool EmbeddingNetworkParamsFromProto::is_precomputed() const { return proto_->is_precomputed(); }

const TaskSpec* EmbeddingNetworkParamsFromProto::GetTaskSpec() {
  // The TaskSpec is an extension of the message, and the returned pointer lasts as long as proto_.
  if (proto_->HasExtension(task_spec_in_embedding_network_proto)) {
    return &proto_->GetExtension(task_spec_in_embedding_network_proto);
  }
  // UpdateTaskContextParameters logs its own error as well when this returns null.
  LUMO_LITE_LOG(ERROR) << "Unable to get TaskSpec from EmbeddingNetworkProto";
  return nullptr;
}

}  // namespace mobile
}  // namespace nlp_lumo
