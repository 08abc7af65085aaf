/*
 * Loads a part-of-speech model from task inputs and tags sentences with it. SimplePOSTagger reads
 * the tag list and the network proto, turns the proto into parameters and hands them with the tag
 * list to PosTaggerImpl, which sets up the features, requests workspaces and builds the network. A
 * failure at any step logs and returns early, leaving Analyze doing nothing.
 */
#include "nlp/lumo/components/postags/mobile/simple_pos_tagger.h"

#include <limits>
#include <utility>

#include "nlp/lumo/components/common/mobile/embedding_network.pb.h"
#include "nlp/lumo/components/common/mobile/embedding_network_params_from_proto.h"
#include "nlp/lumo/components/common/mobile/in_memory_model.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/lumo/components/common/mobile/term_frequency_map.h"
#include "nlp/lumo/components/common/mobile/workspace.h"

namespace nlp_lumo {
namespace mobile {
namespace {

constexpr char kFeaturePrefix[] = "mindloom_simple_pos";

// The index of the first largest score (NaN never wins); 0 without scores.
int BestIndex(const std::vector<float>& scores) {
  int best = 0;
  // A strict comparison against a start of minus infinity keeps the first of tied scores and skips
  // NaN: [0, 0, 0] gives 0, and an empty or all-NaN vector leaves best at 0.
  float best_score = -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] > best_score) {
      best = static_cast<int>(i);
      best_score = scores[i];
    }
  }
  return best;
}

}  // namespace

PosTaggerImpl::PosTaggerImpl(TaskContext* context, const EmbeddingNetworkParams* nn_params,
                             const std::vector<std::string>* pos_tags)
    : feature_interface_(kFeaturePrefix), pos_tags_(pos_tags) {
  if (pos_tags == nullptr) {
    LOG(ERROR) << "Null pos_tags";
    return;
  }
  // Setup must run before Init, and both need a context; a false result from either stops
  // construction before any workspace is requested.
  if (context == nullptr || !feature_interface_.Setup(context) ||
      !feature_interface_.Init(context)) {
    LOG(ERROR) << "Unable to initialize POS taggers feature extractors";
    return;
  }
  feature_interface_.RequestWorkspaces();
  if (nn_params == nullptr || !nn_params->is_valid()) {
    LOG(ERROR) << "Null or invalid nn_params";
    return;
  }
  network_ = std::make_unique<EmbeddingNetwork>(nn_params);
  // Weights whose shapes the network cannot run are no model.
  if (!network_->is_valid()) {
    LOG(ERROR) << "Null or invalid nn_params";
    return;
  }
  initialized_ = true;
}

bool PosTaggerImpl::Analyze(Sentence* sentence) const {
  if (sentence == nullptr || !initialized_) return false;
  // The set is reset to the registry the features requested, and Preprocess fills it once for the
  // whole sentence before any token is scored.
  WorkspaceSet workspaces;
  workspaces.Reset(feature_interface_.workspace_registry());
  feature_interface_.Preprocess(&workspaces, sentence);
  const int num_tags = static_cast<int>(pos_tags_->size());
  std::vector<FeatureVector> features(feature_interface_.NumEmbeddings());
  std::vector<float> scores;
  for (int i = 0; i < sentence->token_size(); ++i) {
    feature_interface_.ExtractFeatures(workspaces, *sentence, i, &features);
    network_->ComputeFinalScores(features, &scores);
    const int best = BestIndex(scores);
    // With an empty tag list num_tags is 0, so even index 0 fails and the first token already
    // stops tagging.
    if (best < 0 || best >= num_tags) {
      LOG(ERROR) << "Invalid POS tag index " << best << " not in "
                           << "[0, " << num_tags << ")";
      return false;
    }
    sentence->mutable_token(i)->set_tag((*pos_tags_)[best]);
  }
  return true;
}

SimplePOSTagger::SimplePOSTagger(TaskContext* context) {
  if (context == nullptr) {
    LOG(ERROR) << "null context";
    return;
  }
  const absl::string_view tag_map = GetBytesForInput(context, "tag-map");
  // Only a null data pointer is treated as a missing input here.
  if (tag_map.data() == nullptr) {
    LOG(ERROR) << "Unable to find tag-map TaskInput bytes";
    return;
  }
  if (!ReadTermsFromTermFrequencyMap(tag_map, &pos_tags_)) {
    LOG(ERROR) << "Unable to parse term frequency map";
    return;
  }
  const absl::string_view network_bytes = GetBytesForInput(context, "pos-network");
  if (network_bytes.data() == nullptr) {
    LOG(ERROR) << "Unable to find pos-network TaskInput bytes";
    return;
  }
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  // ParseFromArray takes an int length, so inputs larger than INT_MAX are refused before the cast
  // could wrap.
  if (network_bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
      !proto->ParseFromArray(network_bytes.data(), static_cast<int>(network_bytes.size()))) {
    LOG(ERROR) << "Unable to parse EmbeddingNetworkProto for pos-network";
    return;
  }
  auto params = std::make_unique<EmbeddingNetworkParamsFromProto>(std::move(proto));
  if (!params->is_valid()) {
    LOG(ERROR) << "Unable to create EmbeddingNetworkParamsFromProto "
                         << "for simple pos tagger";
    return;
  }
  // The parameters are stored first so the pointer given to PosTaggerImpl is owned by this object.
  nn_params_ = std::move(params);
  tagger_ = std::make_unique<PosTaggerImpl>(context, nn_params_.get(), &pos_tags_);
}

bool SimplePOSTagger::IsValid() const { return tagger_ != nullptr && tagger_->initialized(); }

void SimplePOSTagger::Analyze(Sentence* sentence) const {
  // The inner result is dropped, so a failed tagging shows only in the log.
  if (tagger_ != nullptr) tagger_->Analyze(sentence);
}

}  // namespace mobile
}  // namespace nlp_lumo
