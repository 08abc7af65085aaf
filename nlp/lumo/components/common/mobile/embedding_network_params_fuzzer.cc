// Reads arbitrary bytes as an embedding-network model message. A message that parses must give
// parameters that either report themselves invalid or build a network; a valid network must
// compute scores for features that name every row of each embedding space, and the same scores,
// bit for bit, for each input of a batch. Nothing may stop the process or read outside the
// message.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "nlp/lumo/components/common/mobile/embedding_network.h"
#include "nlp/lumo/components/common/mobile/embedding_network_params_from_proto.h"
#include "nlp/lumo/components/common/mobile/fel/feature_types.h"

namespace {

using nlp_lumo::mobile::EmbeddingNetwork;
using nlp_lumo::mobile::EmbeddingNetworkParamsFromProto;
using nlp_lumo::mobile::EmbeddingNetworkProto;
using nlp_lumo::mobile::FeatureVector;
using nlp_lumo::mobile::NumericFeatureType;

// Keeps the work per input small: large shapes are valid but slow to compute.
constexpr int64_t kMaxWork = 1 << 20;
// Inputs scored together: a group of four and a remainder, the two ways the kernels go.
constexpr size_t kBatchSize = 7;

void RunNetwork(const EmbeddingNetworkParamsFromProto& params, const EmbeddingNetwork& network) {
  int64_t work = 0;
  for (int i = 0; i < params.hidden_size(); ++i) {
    work += static_cast<int64_t>(params.hidden_num_rows(i)) * params.hidden_num_cols(i);
  }
  if (work > kMaxWork) return;
  std::vector<std::unique_ptr<NumericFeatureType>> types;
  std::vector<FeatureVector> features(params.embedding_num_features_size());
  for (int space = 0; space < params.embedding_num_features_size(); ++space) {
    const int num_features = params.embedding_num_features(space);
    const int rows = params.embeddings_num_rows(space);
    for (int f = 0; f < num_features && f < 64; ++f) {
      types.push_back(std::make_unique<NumericFeatureType>("f", rows));
      types.back()->set_type_index(f);
      features[space].add(types.back().get(), rows > 0 ? f % rows : 0);
    }
  }
  std::vector<float> scores;
  network.ComputeFinalScores(features, &scores);
  // A batch gives each row exactly the scores of the input alone (NaNs may differ in payload).
  const std::vector<std::vector<FeatureVector>> batch(kBatchSize, features);
  std::vector<float> batch_scores;
  network.ComputeFinalScoresForBatch(batch, &batch_scores);
  if (batch_scores.empty() || scores.empty()) return;
  if (batch_scores.size() != kBatchSize * scores.size()) __builtin_trap();
  for (size_t i = 0; i < batch_scores.size(); ++i) {
    const float single = scores[i % scores.size()];
    const float batched = batch_scores[i];
    if (std::isnan(single) && std::isnan(batched)) continue;
    if (std::memcmp(&single, &batched, sizeof(float)) != 0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  if (!proto->ParseFromArray(data, static_cast<int>(size))) return 0;
  EmbeddingNetworkParamsFromProto params(std::move(proto));
  if (!params.is_valid()) return 0;
  EmbeddingNetwork network(&params);
  if (network.is_valid()) RunNetwork(params, network);
  return 0;
}
