// The word sorter behind the mobile word-reordering model: from one model image in memory it tags
// a sentence's tokens and sorts them with the "sort" transition system, letting an embedding
// network choose among the allowed actions wherever more than one is possible.
//
//   absl::StatusOr<std::unique_ptr<SortReordering>> sorter = SortReordering::Create(
//       {{"model_data_address", address_text}, {"model_data_size", "4096"}});
//   std::vector<std::vector<int>> orders;
//   std::vector<double> scores;
//   std::string text = (*sorter)->Reorder(1, {"la", "casa", "blanca"}, &orders, &scores);
//   // orders[0] lists source token indices in target order
//
// The model image holds a task context with the input "network" (an EmbeddingNetworkProto), the
// tagger's inputs and the reordering features' inputs; the sorter's feature parameters use the
// prefix "mindloom_parser". `model_data_address` names bytes lent by a `ModelDataRegistration`:
// an address outside every live registration is refused.
//
// Errors: unusable options (unknown keys, unreadable or unregistered address, size below 1) make
// `Create` fail with INVALID_ARGUMENT. Model bytes that do not make a usable network or features
// are logged at ERROR and give a sorter that is not `valid()`; it answers every `Reorder` with
// the identity order.
//
// Thread-safety: read-only after construction; `Reorder` keeps its state on its stack.
#ifndef NLP_LUMO_COMPONENTS_REORDERING_SORT_REORDERING_H_
#define NLP_LUMO_COMPONENTS_REORDERING_SORT_REORDERING_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/embedding_feature_extractor.h"
#include "nlp/lumo/components/common/mobile/embedding_network.h"
#include "nlp/lumo/components/common/mobile/embedding_network_params_from_proto.h"
#include "nlp/lumo/components/common/mobile/in_memory_model.h"
#include "nlp/lumo/components/common/mobile/workspace.h"
#include "nlp/lumo/components/dependencies/mobile/parser_features.h"
#include "nlp/lumo/components/dependencies/mobile/parser_state.h"
#include "nlp/lumo/components/postags/mobile/simple_pos_tagger.h"

namespace nlp_lumo {
namespace mobile {

// Features of parser states, one extractor per embedding space, under the prefix
// "mindloom_parser".
class ReorderingFeatureExtractor
    : public EmbeddingFeatureExtractor<ParserFeatureExtractor, ParserState> {
 public:
  ReorderingFeatureExtractor() : EmbeddingFeatureExtractor("mindloom_parser") {}
};

class SortReordering {
 public:
  // Builds a sorter from the options "model_data_address" (radix 16) and "model_data_size"
  // (decimal). See the file comment for errors.
  static absl::StatusOr<std::unique_ptr<SortReordering>> Create(
      const std::vector<std::pair<std::string, std::string>>& options);

  SortReordering(const SortReordering&) = delete;
  SortReordering& operator=(const SortReordering&) = delete;
  virtual ~SortReordering();

  bool valid() const { return valid_; }

  // Appends one ordering of `tokens` (source indices in target order) to `orders` and 0.0 to
  // `scores` (one per token when not valid), after clearing both; returns the reordered text.
  // `nbest` is not read.
  std::string Reorder(int nbest, const std::vector<absl::string_view>& tokens,
                      std::vector<std::vector<int>>* orders, std::vector<double>* scores) const;

  // The best action the network scores that the system allows in `state`; -1 when no allowed
  // action scores above minus infinity.
  int PredictAction(const WorkspaceSet& workspaces, const ParserState& state) const;

 private:
  SortReordering() = default;
  // Loads the model over `bytes`; failures are logged and leave the sorter invalid.
  void Load(absl::string_view bytes);

  bool valid_ = false;
  std::unique_ptr<ScopedInMemoryModel> model_;
  std::unique_ptr<SimplePOSTagger> tagger_;
  std::unique_ptr<EmbeddingNetworkParamsFromProto> network_params_;
  std::unique_ptr<EmbeddingNetwork> network_;
  ReorderingFeatureExtractor feature_extractor_;
  std::unique_ptr<ParserTransitionSystem> transition_system_;
  WorkspaceRegistry workspace_registry_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_REORDERING_SORT_REORDERING_H_
