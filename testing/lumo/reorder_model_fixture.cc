#include "testing/lumo/reorder_model_fixture.h"

#include <utility>
#include <vector>

#include "nlp/lumo/components/common/mobile/embedding_network.pb.h"
#include "testing/lumo/memory_image_writer.h"

namespace testing_lumo {
namespace {

using nlp_lumo::mobile::EmbeddingNetworkProto;
using nlp_lumo::mobile::MatrixParams;

void SetMatrix(MatrixParams* m, int rows, int cols, const std::vector<float>& values) {
  m->set_rows(rows);
  m->set_cols(cols);
  for (float value : values) m->add_value(value);
}

// Tag values of the sorter's tag feature: NOUN 0, ADJ 1, DET 2, unlisted 3, outside 4.
std::string SorterNetwork() {
  EmbeddingNetworkProto proto;
  // The top chain's tag: 1 for ADJ, -10 otherwise.
  SetMatrix(proto.add_embeddings(), 5, 1, {-10, 1, -10, -10, -10});
  // The second chain's tag: 1 for NOUN, -10 otherwise.
  SetMatrix(proto.add_embeddings(), 5, 1, {1, -10, -10, -10, -10});
  proto.add_embedding_num_features(1);
  proto.add_embedding_num_features(1);
  // Actions SHIFT, SWAP, APPEND: SWAP sums both embeddings, SHIFT and APPEND are constants.
  SetMatrix(proto.mutable_softmax(), 2, 3, {0, 1, 0, 0, 1, 0});
  SetMatrix(proto.mutable_softmax_bias(), 3, 1, {1.5f, 0, 0.5f});
  return proto.SerializeAsString();
}

// One class per tag (NOUN, ADJ, DET) scored by the word's first byte.
std::string TaggerNetwork() {
  EmbeddingNetworkProto proto;
  std::vector<float> rows(257 * 3, 0.0f);
  rows['c' * 3 + 0] = 1;  // casa: NOUN
  rows['b' * 3 + 1] = 1;  // blanca: ADJ
  rows['l' * 3 + 2] = 1;  // la: DET
  SetMatrix(proto.add_embeddings(), 257, 3, rows);
  proto.add_embedding_num_features(1);
  SetMatrix(proto.mutable_softmax(), 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  SetMatrix(proto.mutable_softmax_bias(), 3, 1, {0, 0, 0});
  return proto.SerializeAsString();
}

}  // namespace

std::string ReorderModelImage(const ReorderModelOptions& options) {
  std::vector<std::pair<std::string, std::string>> inputs = {{"tag-map", "tag-map"}};
  std::vector<std::pair<std::string, std::string>> files = {
      {"tag-map", "3\nNOUN 9\nADJ 5\nDET 5\n"}};
  if (options.with_network) {
    inputs.emplace_back("network", "network");
    files.emplace_back("network", SorterNetwork());
  }
  if (options.with_pos_network) {
    inputs.emplace_back("pos-network", "pos-network");
    files.emplace_back("pos-network", TaggerNetwork());
  }
  const std::vector<std::pair<std::string, std::string>> parameters = {
      {"mindloom_parser_features", "stack.no-ternwisp-tag;stack(1).no-ternwisp-tag"},
      {"mindloom_parser_embedding_names", "top;second"},
      {"mindloom_parser_embedding_dims", "1;1"},
      {"mindloom_simple_pos_features", "word-byte(0)"},
      {"mindloom_simple_pos_embedding_names", "bytes"},
      {"mindloom_simple_pos_embedding_dims", "3"},
  };
  return ModelImage(MakeTaskSpec(inputs, parameters), files);
}

}  // namespace testing_lumo
