// The part-of-speech tagger that runs before the word sorter: for every token it extracts sentence
// features around the token, scores the tags with an embedding network and writes the best tag
// into the token's `tag`.
//
//   SimplePOSTagger tagger(&model_context);   // task inputs "tag-map" and "pos-network"
//   tagger.Analyze(&sentence);                // no-op when the model did not load
//
// The feature definitions, embedding names and dimensions are the task parameters under the
// prefix "mindloom_simple_pos". Model bytes come from packages: a missing or broken input is
// logged at ERROR and leaves a tagger that tags nothing (`IsValid` false); nothing stops the
// process.
//
// Thread-safety: read-only after construction; each `Analyze` keeps its state on the stack, so
// one tagger may tag several sentences at once, each by one thread.
#ifndef NLP_LUMO_COMPONENTS_POSTAGS_MOBILE_SIMPLE_POS_TAGGER_H_
#define NLP_LUMO_COMPONENTS_POSTAGS_MOBILE_SIMPLE_POS_TAGGER_H_

#include <memory>
#include <string>
#include <vector>

#include "nlp/lumo/components/common/mobile/embedding_feature_extractor.h"
#include "nlp/lumo/components/common/mobile/embedding_network.h"
#include "nlp/lumo/components/common/mobile/embedding_network_params.h"
#include "nlp/lumo/components/common/mobile/fel/sentence_features.h"
#include "nlp/lumo/components/common/mobile/sentence.pb.h"
#include "nlp/lumo/components/common/mobile/task_context.h"

namespace nlp_lumo {
namespace mobile {

class PosTaggerImpl {
 public:
  // `nn_params` and `pos_tags` must outlive the tagger. Failures are logged and leave it
  // uninitialised.
  PosTaggerImpl(TaskContext* context, const EmbeddingNetworkParams* nn_params,
                const std::vector<std::string>* pos_tags);
  PosTaggerImpl(const PosTaggerImpl&) = delete;
  PosTaggerImpl& operator=(const PosTaggerImpl&) = delete;

  bool initialized() const { return initialized_; }

  // Writes a tag into every token; true when every token was tagged. A best class without a tag
  // stops tagging there (tokens before it keep their new tags) and gives false.
  bool Analyze(Sentence* sentence) const;

 private:
  bool initialized_ = false;
  EmbeddingFeatureInterface<SentenceExtractor, Sentence, int> feature_interface_;
  std::unique_ptr<EmbeddingNetwork> network_;
  const std::vector<std::string>* pos_tags_;
};

class SimplePOSTagger {
 public:
  // Loads the tag list and the network from the context's task inputs.
  explicit SimplePOSTagger(TaskContext* context);
  SimplePOSTagger(const SimplePOSTagger&) = delete;
  SimplePOSTagger& operator=(const SimplePOSTagger&) = delete;
  // Destroys the tagger before the tag list and the parameters it points into.
  ~SimplePOSTagger() = default;

  bool IsValid() const;
  // Tags the sentence; does nothing without a loaded model.
  void Analyze(Sentence* sentence) const;

 private:
  std::unique_ptr<EmbeddingNetworkParams> nn_params_;
  std::vector<std::string> pos_tags_;
  std::unique_ptr<PosTaggerImpl> tagger_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_POSTAGS_MOBILE_SIMPLE_POS_TAGGER_H_
