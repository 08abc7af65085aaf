/*
 * Builds a word reorderer from model bytes resolved through a registration. Create parses the
 * address and size options, resolves them to those bytes and calls Load, which assembles the
 * in-memory model, a POS tagger, an embedding network, the "sort" transition system and the
 * feature extractor. Load sets valid_ only after every step succeeds; otherwise Reorder returns
 * the tokens in their given order. When valid, Reorder takes the default action in deterministic
 * states or the best allowed action from PredictAction until the state is final, then reads the
 * order and text from the Sentence extension.
 */
#include "nlp/lumo/components/reordering/sort_reordering.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "absl/status/status.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/lumo/components/common/mobile/embedding_network.pb.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"
#include "nlp/lumo/components/reordering/reordering.pb.h"
#include "nlp/lumo/components/reordering/sort_transition_system.h"

namespace nlp_lumo {
namespace mobile {

absl::StatusOr<std::unique_ptr<SortReordering>> SortReordering::Create(
    const std::vector<std::pair<std::string, std::string>>& options) {
  std::string address_text;
  void* address = nullptr;
  uint64_t size = 0;
  // Any key other than the two known ones fails the whole call; a repeated key keeps its last
  // value.
  for (const auto& [key, value] : options) {
    if (key == "model_data_address") {
      if (!SimpleAtop(value, &address)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Unable to parse model_data_address from \"", value, "\""));
      }
      // The text form is kept because the lookup below is keyed on it, not on the parsed pointer.
      address_text = value;
    } else if (key == "model_data_size") {
      if (!absl::SimpleAtoi(value, &size)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Unable to parse model_data_size from \"", value, "\""));
      }
    } else {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option: ", key));
    }
  }
  // Both options are required: a missing or null address and a missing or zero size are rejected.
  if (address == nullptr) return absl::InvalidArgumentError("No model_data_address");
  if (size == 0) {
    return absl::InvalidArgumentError(absl::StrCat("Missing / incorrect model_data_size: ", size));
  }
  // The address is only a key: the bytes must have been lent by a live registration.
  const void* bytes = ResolveModelDataAddress(address_text, size);
  if (bytes == nullptr) {
    return absl::InvalidArgumentError(absl::StrCat(
        "model_data_address ", address_text, " with model_data_size ", size,
        " is not inside registered model data"));
  }
  // Load only logs its failures, so Create still returns a sorter, which then reorders as the
  // identity.
  std::unique_ptr<SortReordering> sorter(new SortReordering());
  sorter->Load(absl::string_view(static_cast<const char*>(bytes), size));
  return sorter;
}

SortReordering::~SortReordering() = default;

void SortReordering::Load(absl::string_view bytes) {
  // model_ and tagger_ are built before any check, so they exist even when a later step fails.
  model_ = std::make_unique<ScopedInMemoryModel>("sort-reordering", bytes);
  tagger_ = std::make_unique<SimplePOSTagger>(model_.get());
  const absl::string_view network_bytes = GetBytesForInput(model_.get(), "network");
  if (network_bytes.data() == nullptr) {
    LOG(ERROR) << "Unable to find network TaskInput bytes";
    return;
  }
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  if (network_bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
      !proto->ParseFromArray(network_bytes.data(), static_cast<int>(network_bytes.size()))) {
    LOG(ERROR) << "Unable to parse EmbeddingNetworkProto for network.";
    return;
  }
  // The params object takes ownership of the proto, and network_ below is given a raw pointer to
  // network_params_, which stays owned by this object.
  auto params = std::make_unique<EmbeddingNetworkParamsFromProto>(std::move(proto));
  if (!params->is_valid()) {
    LOG(ERROR) << "Unable to create EmbeddingNetworkParamsFromProto "
                         << "for reordering";
    return;
  }
  network_params_ = std::move(params);
  network_ = std::make_unique<EmbeddingNetwork>(network_params_.get());
  if (!network_->is_valid()) {
    LOG(ERROR) << "Unable to create EmbeddingNetworkParamsFromProto "
                         << "for reordering";
    return;
  }
  transition_system_.reset(ParserTransitionSystem::Create("sort"));
  if (transition_system_ == nullptr) return;
  if (!feature_extractor_.Setup(model_.get())) {
    LOG(ERROR) << "Unable to Setup()";
    return;
  }
  if (!feature_extractor_.Init(model_.get())) {
    LOG(ERROR) << "Unable to Init()";
    return;
  }
  // Workspaces are requested once here; each Reorder call resets a fresh WorkspaceSet from this
  // registry.
  feature_extractor_.RequestWorkspaces(&workspace_registry_);
  LOG(INFO) << "Successfully constructed valid SortReordering object";
  valid_ = true;
}

// nbest is ignored: one order comes back, and on the tagged path one score.
std::string SortReordering::Reorder(int /*nbest*/, const std::vector<absl::string_view>& tokens,
                                    std::vector<std::vector<int>>* orders,
                                    std::vector<double>* scores) const {
  orders->clear();
  scores->clear();
  if (!valid_) {
    // For three tokens the fallback gives order {0, 1, 2}, three zero scores and the tokens joined
    // by single spaces.
    std::vector<int> identity(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) identity[i] = static_cast<int>(i);
    orders->push_back(std::move(identity));
    scores->assign(tokens.size(), 0.0);
    return absl::StrJoin(tokens, " ");
  }
  // An empty input gives one empty order and a single zero score without running the transition
  // system.
  if (tokens.empty()) {
    orders->emplace_back();
    scores->push_back(0.0);
    return "";
  }
  Sentence sentence;
  for (absl::string_view token : tokens) {
    sentence.add_token()->set_word(token.data(), token.size());
  }
  tagger_->Analyze(&sentence);
  WorkspaceSet workspaces;
  workspaces.Reset(workspace_registry_);
  ParserState state(&sentence, new SortState(false));
  // Preprocess runs once per sentence, after the state exists and before the loop extracts
  // features.
  feature_extractor_.Preprocess(&workspaces, &state);
  while (!transition_system_->IsFinalState(state)) {
    int action = transition_system_->IsDeterministicState(state)
                     ? transition_system_->GetDefaultAction(state)
                     : PredictAction(workspaces, state);
    // No usable score: the default action keeps the sorting going to its end.
    if (action < 0) action = transition_system_->GetDefaultAction(state);
    transition_system_->PerformAction(action, &state);
  }
  // Writes the ReorderingForSentence extension read below; the CHECK aborts if it carries no
  // reordered text.
  state.AddParseToDocument(&sentence, false);
  const ReorderingForSentence& reordering = sentence.GetExtension(reordering_for_sentence);
  orders->emplace_back(reordering.predicted_order().begin(), reordering.predicted_order().end());
  // The score on this path is 0.0; the network's scores are not returned.
  scores->push_back(0.0);
  CHECK(reordering.predicted_reordered_text_size() >= 1);
  return reordering.predicted_reordered_text(0);
}

// Scores every action with the network and keeps the highest-scoring one the transition system
// allows, the strict comparison keeping the first of equal scores. Returns -1 when no action is
// allowed or every allowed score is -infinity or NaN, which Reorder replaces with the default
// action.
int SortReordering::PredictAction(const WorkspaceSet& workspaces, const ParserState& state) const {
  std::vector<FeatureVector> features(feature_extractor_.NumEmbeddings());
  feature_extractor_.ExtractFeatures(workspaces, state, &features);
  std::vector<float> scores;
  network_->ComputeFinalScores(features, &scores);
  int best = -1;
  float best_score = -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < scores.size(); ++i) {
    const int action = static_cast<int>(i);
    if (scores[i] > best_score && transition_system_->IsAllowedAction(action, state)) {
      best = action;
      best_score = scores[i];
    }
  }
  return best;
}

}  // namespace mobile
}  // namespace nlp_lumo
