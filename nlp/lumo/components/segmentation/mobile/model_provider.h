// Segmenter model providers: where a word segmenter finds its model. A provider hands out four
// read-only parts (task context, network parameters, character map, character-pair map), and a
// process-wide registry finds providers by name. A segmenter keeps the provider's name; its
// feature functions look the provider up again through the task parameter
// GetTaskContextParameterName().
//
//   std::string name = RegisterModelProviderFromStaticData();   // the compiled-in model
//   const segmenter::ModelProvider* provider = segmenter::GetModelProvider(name);
//
//   // Tests: a provider of their own, registered under a fresh name for the registrar's life.
//   ScopedModelProviderRegistrar registrar(std::move(provider));
//   BinarySegmenter segmenter(registrar.name());
//
// Thread-safe: the registry is guarded by a mutex. A provider stays valid while it is
// registered; providers are read-only after construction and may serve several threads.
#ifndef NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_MODEL_PROVIDER_H_
#define NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_MODEL_PROVIDER_H_

#include <functional>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/embedding_network_params.h"
#include "nlp/lumo/components/common/mobile/fel/registry.h"
#include "nlp/lumo/components/common/mobile/task_context.h"
#include "nlp/lumo/components/segmentation/mobile/char_maps.h"

namespace nlp_lumo {
namespace mobile {
namespace segmenter {

class ModelProvider : public RegisterableClass<ModelProvider> {
 public:
  ~ModelProvider() override = default;

  // The task parameter that names a segmenter's provider: "segmentation-model-provider-#%12".
  static const std::string& GetTaskContextParameterName();

  virtual bool Init(absl::string_view /*spec*/) { return false; }
  // Each part, or null when the provider does not have it. Owned by the provider.
  virtual const TaskContext* GetTaskContext() const = 0;
  virtual const EmbeddingNetworkParams* GetNnParams() const = 0;
  virtual const CJKTCharacterMap* GetCharMap() const = 0;
  virtual const CJKTCharBigramMap* GetCharBigramMap() const = 0;
};

// Takes ownership of `provider`. Registers it and returns true when `name` is free; otherwise
// deletes it and returns false (the registered provider stays).
bool RegisterModelProvider(const std::string& name, ModelProvider* provider);

// The provider registered under `name`, or null.
const ModelProvider* GetModelProvider(const std::string& name);

// The provider named by the context's parameter GetTaskContextParameterName() (the empty name
// when absent), or null. A null context logs "context is nullptr" at ERROR.
const ModelProvider* GetModelProvider(const TaskContext* context);

// Fills the holder with a new provider; returns false on failure.
using ModelProviderFactory = std::function<bool(std::unique_ptr<ModelProvider>*)>;

// Registers the provider that `factory` makes under `name`, once per name for the process:
// returns `name` when a provider is registered under it by this or an earlier call, else "".
// Later calls with the same name reuse the first outcome without running the factory.
std::string RegisterModelProviderCached(const std::string& name,
                                        const ModelProviderFactory& factory);

// Registers the compiled-in model once per process and returns its name,
// "model-provider-from-static-data", or "" when it could not be registered.
std::string RegisterModelProviderFromStaticData();

}  // namespace segmenter

template <>
const char* const RegisterableClass<segmenter::ModelProvider>::kRegistryName;

// Registers a provider under a fresh name ("scoped-provider" and 16 to 32 hexadecimal digits)
// for the registrar's lifetime; the destructor unregisters and deletes it. name() is empty when
// no free name was found in 8 tries (the provider is then deleted at once).
class ScopedModelProviderRegistrar {
 public:
  explicit ScopedModelProviderRegistrar(std::unique_ptr<segmenter::ModelProvider> provider);
  ScopedModelProviderRegistrar(const ScopedModelProviderRegistrar&) = delete;
  ScopedModelProviderRegistrar& operator=(const ScopedModelProviderRegistrar&) = delete;
  ~ScopedModelProviderRegistrar();

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_MODEL_PROVIDER_H_
