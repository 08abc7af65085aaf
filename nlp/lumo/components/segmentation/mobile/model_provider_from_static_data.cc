// The provider of the compiled-in segmenter model.
#include "nlp/lumo/components/segmentation/mobile/char_maps.h"
#include "nlp/lumo/components/segmentation/mobile/model_provider.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_params.h"

namespace nlp_lumo {
namespace mobile {
namespace segmenter {
namespace {

// The name under which the compiled-in provider is registered, and the name
// RegisterModelProviderFromStaticData returns.
constexpr char kStaticDataProviderName[] = "model-provider-from-static-data";

class ModelProviderFromStaticData : public ModelProvider {
 public:
  // Both maps are built over the compiled-in token lists returned by CompiledInCharList and
  // CompiledInCharBigramList.
  ModelProviderFromStaticData()
      : char_map_(CompiledInCharList().data(), CompiledInCharList().size()),
        char_bigram_map_(CompiledInCharBigramList().data(), CompiledInCharBigramList().size()) {
    // Members are built in declaration order, so params_ is complete before this body copies its
    // task parameters into context_.
    params_.UpdateTaskContextParameters(&context_);
  }

  const TaskContext* GetTaskContext() const override { return &context_; }
  const EmbeddingNetworkParams* GetNnParams() const override { return &params_; }
  const CJKTCharacterMap* GetCharMap() const override { return &char_map_; }
  const CJKTCharBigramMap* GetCharBigramMap() const override { return &char_bigram_map_; }

 private:
  TaskContext context_;
  SegmenterParams params_;
  CJKTCharacterMap char_map_;
  CJKTCharBigramMap char_bigram_map_;
};

}  // namespace

std::string RegisterModelProviderFromStaticData() {
  // A function-local static is initialized once, even when threads call this at the same time, so
  // the provider is built and registered once per process and later calls reuse the stored result.
  static const bool registered =
      RegisterModelProvider(kStaticDataProviderName, new ModelProviderFromStaticData);
  // An empty name tells the caller the registration was refused.
  return registered ? kStaticDataProviderName : "";
}

}  // namespace segmenter
}  // namespace mobile
}  // namespace nlp_lumo
