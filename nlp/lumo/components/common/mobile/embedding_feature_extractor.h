// The input features of an embedding network: one feature extractor per embedding space,
// configured from three task parameters under a prefix (for the prefix "bin_segmenter":
// "bin_segmenter_features", "bin_segmenter_embedding_names", "bin_segmenter_embedding_dims"),
// each a list separated by ";".
//
//   EmbeddingFeatureInterface<SentenceExtractor, Sentence, int> features("bin_segmenter");
//   if (!features.Setup(&context) || !features.Init(&context)) ...;   // no usable model
//   features.RequestWorkspaces();
//   WorkspaceSet workspaces;
//   workspaces.Reset(features.workspace_registry());
//   features.Preprocess(&workspaces, &sentence);
//   std::vector<FeatureVector> vectors(features.NumEmbeddings());
//   features.ExtractFeatures(workspaces, sentence, token, &vectors);
//
// Set up once per model; afterwards extraction is const and may serve several threads, each with
// its own WorkspaceSet and vectors.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_FEATURE_EXTRACTOR_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_FEATURE_EXTRACTOR_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/fel/feature_extractor.h"
#include "nlp/lumo/components/common/mobile/task_context.h"
#include "nlp/lumo/components/common/mobile/workspace.h"

namespace nlp_lumo {
namespace mobile {

class GenericEmbeddingFeatureExtractor {
 public:
  explicit GenericEmbeddingFeatureExtractor(absl::string_view prefix)
      : param_prefix_(prefix.data(), prefix.size()) {}
  GenericEmbeddingFeatureExtractor(const GenericEmbeddingFeatureExtractor&) = delete;
  GenericEmbeddingFeatureExtractor& operator=(const GenericEmbeddingFeatureExtractor&) = delete;
  virtual ~GenericEmbeddingFeatureExtractor() = default;

  // Reads the feature definitions, embedding names and dimensions. A dimension that is not
  // a number logs "Unable to parse <piece>" and gives false (earlier dimensions stay).
  virtual bool Setup(TaskContext* context);
  virtual bool Init(TaskContext* /*context*/) { return true; }
  virtual void RequestWorkspaces(WorkspaceRegistry* registry) = 0;

  // param_prefix_ + "_" + name.
  std::string GetParamName(absl::string_view name) const;

  int NumEmbeddings() const { return static_cast<int>(embedding_dims_.size()); }
  const std::vector<std::string>& embedding_names() const { return embedding_names_; }
  const std::vector<std::string>& feature_specs() const { return feature_specs_; }
  const std::vector<int>& embedding_dims() const { return embedding_dims_; }

 private:
  std::string param_prefix_;
  std::vector<std::string> embedding_names_;
  std::vector<std::string> feature_specs_;
  std::vector<int> embedding_dims_;
};

// EXTRACTOR is FeatureExtractor<OBJ, ARGS...>.
template <typename EXTRACTOR, typename OBJ, typename... ARGS>
class EmbeddingFeatureExtractor : public GenericEmbeddingFeatureExtractor {
 public:
  explicit EmbeddingFeatureExtractor(absl::string_view prefix)
      : GenericEmbeddingFeatureExtractor(prefix) {}

  // Creates and sets up one extractor per feature definition.
  bool Setup(TaskContext* context) override {
    if (!GenericEmbeddingFeatureExtractor::Setup(context)) return false;
    for (const std::string& spec : feature_specs()) {
      feature_extractors_.push_back(std::make_unique<EXTRACTOR>());
      if (!feature_extractors_.back()->Parse(spec)) return false;
      if (!feature_extractors_.back()->Setup(context)) return false;
    }
    return true;
  }

  bool Init(TaskContext* context) override {
    if (!GenericEmbeddingFeatureExtractor::Init(context)) return false;
    for (const auto& extractor : feature_extractors_) {
      if (!extractor->Init(context)) return false;
    }
    return true;
  }

  void RequestWorkspaces(WorkspaceRegistry* registry) override {
    for (const auto& extractor : feature_extractors_) extractor->RequestWorkspaces(registry);
  }

  void Preprocess(WorkspaceSet* workspaces, const OBJ* object) const {
    for (const auto& extractor : feature_extractors_) extractor->Preprocess(workspaces, object);
  }

  // `features` must hold one vector per embedding space (NumEmbeddings()); each is cleared
  // and refilled.
  void ExtractFeatures(const WorkspaceSet& workspaces, const OBJ& object, ARGS... args,
                       std::vector<FeatureVector>* features) const {
    for (size_t i = 0; i < feature_extractors_.size() && i < features->size(); ++i) {
      (*features)[i].clear();
      feature_extractors_[i]->ExtractFeatures(workspaces, object, args..., &(*features)[i]);
    }
  }

  int num_extractors() const { return static_cast<int>(feature_extractors_.size()); }
  const EXTRACTOR& extractor(int i) const { return *feature_extractors_[i]; }

 private:
  std::vector<std::unique_ptr<EXTRACTOR>> feature_extractors_;
};

// How components hold an embedding feature extractor: the extractor and the registry into
// which its functions request their workspaces.
template <typename EXTRACTOR, typename OBJ, typename... ARGS>
class EmbeddingFeatureInterface {
 public:
  explicit EmbeddingFeatureInterface(absl::string_view prefix) : feature_extractor_(prefix) {}

  bool Setup(TaskContext* context) { return feature_extractor_.Setup(context); }
  bool Init(TaskContext* context) { return feature_extractor_.Init(context); }
  void RequestWorkspaces() { feature_extractor_.RequestWorkspaces(&workspace_registry_); }
  void Preprocess(WorkspaceSet* workspaces, const OBJ* object) const {
    feature_extractor_.Preprocess(workspaces, object);
  }
  void ExtractFeatures(const WorkspaceSet& workspaces, const OBJ& object, ARGS... args,
                       std::vector<FeatureVector>* features) const {
    feature_extractor_.ExtractFeatures(workspaces, object, args..., features);
  }

  int NumEmbeddings() const { return feature_extractor_.NumEmbeddings(); }
  const EmbeddingFeatureExtractor<EXTRACTOR, OBJ, ARGS...>& feature_extractor() const {
    return feature_extractor_;
  }
  const WorkspaceRegistry& workspace_registry() const { return workspace_registry_; }

 private:
  EmbeddingFeatureExtractor<EXTRACTOR, OBJ, ARGS...> feature_extractor_;
  WorkspaceRegistry workspace_registry_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_EMBEDDING_FEATURE_EXTRACTOR_H_
