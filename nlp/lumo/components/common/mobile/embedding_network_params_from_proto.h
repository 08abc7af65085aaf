// Embedding-network parameters read from a model message (EmbeddingNetworkProto), as the
// reordering model and the part-of-speech tagger load them from a package.
//
//   auto proto = std::make_unique<EmbeddingNetworkProto>();
//   if (!proto->ParseFromString(bytes)) ...;
//   EmbeddingNetworkParamsFromProto params(std::move(proto));
//   if (!params.is_valid()) ...;                 // not a usable model
//   EmbeddingNetwork network(&params);
//
// Construction decodes the quantised embedding matrices once into vectors of its own and clears
// the message's byte fields. The message is outside data, so construction also checks every
// shape: negative or overflowing sizes, float matrices whose value count is not rows × cols,
// quantised bytes or scales of the wrong length, and quantised hidden or final layers (which
// the network cannot use) make the object invalid with an ERROR line; nothing reads past the
// message. Indexed accessors check their index with a fatal check (a programming error).
// Read-only after construction; may be shared between threads.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_PARAMS_FROM_PROTO_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_PARAMS_FROM_PROTO_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nlp/lumo/components/common/mobile/embedding_network.pb.h"
#include "nlp/lumo/components/common/mobile/embedding_network_params.h"

namespace nlp_lumo {
namespace mobile {

// `quant_type` when present, else UINT8 when `is_quantized`, else NONE. The result may hold a
// code outside the enumeration when the message does.
QuantizationType GetQuantizationType(const MatrixParams& matrix);

// Decodes `n` little-endian values of sizeof(T) bytes from `bytes` into `out` and returns true
// when the byte count is exactly n × sizeof(T); otherwise logs "Wrong number of bytes: ...",
// leaves `out` empty and returns false. Instantiated for uint8_t and uint16_t.
template <typename T>
bool FillVectorFromDataBytesInLittleEndian(const std::string& bytes, int64_t n,
                                           std::vector<T>* out);

class EmbeddingNetworkParamsFromProto : public EmbeddingNetworkParamsWithSpec {
 public:
  explicit EmbeddingNetworkParamsFromProto(std::unique_ptr<EmbeddingNetworkProto> proto);
  ~EmbeddingNetworkParamsFromProto() override;

  bool is_valid() const override { return valid_; }

  int embeddings_size() const override;
  int embeddings_num_rows(int i) const override;
  int embeddings_num_cols(int i) const override;
  const void* embeddings_weights(int i) const override;
  QuantizationType embeddings_quant_type(int i) const override;
  const uint16_t* embeddings_quant_scales(int i) const override;

  int hidden_size() const override;
  int hidden_num_rows(int i) const override;
  int hidden_num_cols(int i) const override;
  QuantizationType hidden_weights_quant_type(int i) const override;
  const void* hidden_weights(int i) const override;

  int hidden_bias_size() const override;
  int hidden_bias_num_rows(int i) const override;
  int hidden_bias_num_cols(int i) const override;
  const void* hidden_bias_weights(int i) const override;

  int softmax_size() const override;
  int softmax_num_rows(int i) const override;
  int softmax_num_cols(int i) const override;
  QuantizationType softmax_weights_quant_type(int i) const override;
  const void* softmax_weights(int i) const override;

  int softmax_bias_size() const override;
  int softmax_bias_num_rows(int i) const override;
  int softmax_bias_num_cols(int i) const override;
  const void* softmax_bias_weights(int i) const override;

  int embedding_num_features_size() const override;
  int embedding_num_features(int i) const override;

  bool has_is_precomputed() const override;
  bool is_precomputed() const override;

  // The task_spec_in_embedding_network_proto extension; null (logged) when absent.
  const TaskSpec* GetTaskSpec() override;

  // The message, with the byte fields of decoded matrices cleared.
  const EmbeddingNetworkProto& proto() const { return *proto_; }

 private:
  // Each logs its problem at ERROR and returns false.
  bool DecodeEmbeddings();
  bool CheckFloatLayers();

  std::unique_ptr<EmbeddingNetworkProto> proto_;
  bool valid_ = false;
  std::vector<std::vector<uint16_t>> col_scales_;
  std::vector<std::vector<uint8_t>> quant_weights_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_NETWORK_PARAMS_FROM_PROTO_H_
