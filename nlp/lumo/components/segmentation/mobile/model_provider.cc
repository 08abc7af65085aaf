/*
 * Keeps the process-wide registry of providers by name and the ways into it. Providers can be
 * registered directly, looked up by name or by task context, registered once per name with the
 * outcome cached, or registered under random names for a scoped lifetime. Every access to the
 * provider map takes the registry mutex, and ScopedModelProviderRegistrar uses that same mutex and
 * map directly.
 */
#include "nlp/lumo/components/segmentation/mobile/model_provider.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <unordered_map>
#include <utility>

#include "nlp/lumo/components/common/mobile/lite_logging.h"

namespace nlp_lumo {
namespace mobile {

template <>
const char* const RegisterableClass<segmenter::ModelProvider>::kRegistryName = "model provider";

namespace segmenter {
namespace {

// The process-wide registry; never destroyed, so providers outlive every static user.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<ModelProvider>> providers;
};

Registry& GetRegistry() {
  // Allocated once and never deleted, so the registry stays usable during static destruction.
  static Registry* const registry = new Registry;
  return *registry;
}

}  // namespace

const std::string& ModelProvider::GetTaskContextParameterName() {
  static const std::string* const name = new std::string("segmentation-model-provider-#%12");
  return *name;
}

bool RegisterModelProvider(const std::string& name, ModelProvider* provider) {
  // The provider is owned before locking, so it is deleted rather than leaked when emplace finds
  // the name taken.
  std::unique_ptr<ModelProvider> owned(provider);
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.providers.emplace(name, std::move(owned)).second;
}

const ModelProvider* GetModelProvider(const std::string& name) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const auto it = registry.providers.find(name);
  // The pointer is returned after the lock is dropped, and it stays valid only while the provider
  // remains registered.
  return it == registry.providers.end() ? nullptr : it->second.get();
}

const ModelProvider* GetModelProvider(const TaskContext* context) {
  if (context == nullptr) {
    LUMO_LITE_LOG(ERROR) << "context is nullptr";
    return nullptr;
  }
  return GetModelProvider(context->Get(ModelProvider::GetTaskContextParameterName(), ""));
}

std::string RegisterModelProviderCached(const std::string& name,
                                        const ModelProviderFactory& factory) {
  static std::mutex* const mutex = new std::mutex;
  static auto* const outcomes = new std::unordered_map<std::string, bool>;
  std::lock_guard<std::mutex> lock(*mutex);
  const auto it = outcomes->find(name);
  // A failed earlier attempt is cached too, so the factory never runs again for that name.
  if (it != outcomes->end()) return it->second ? name : std::string();
  std::unique_ptr<ModelProvider> holder;
  bool outcome = false;
  // An empty factory, a false return or a null holder all count as failure. If the name is already
  // taken, RegisterModelProvider deletes the new provider.
  if (factory && factory(&holder) && holder != nullptr) {
    outcome = RegisterModelProvider(name, holder.release());
  }
  outcomes->emplace(name, outcome);
  return outcome ? name : std::string();
}

}  // namespace segmenter

ScopedModelProviderRegistrar::ScopedModelProviderRegistrar(
    std::unique_ptr<segmenter::ModelProvider> provider) {
  // Names only need to differ between live registrars; a seeded engine of our own keeps the C
  // library's rand() state untouched.
  static std::mutex* const random_mutex = new std::mutex;
  static std::mt19937* const random = new std::mt19937(std::random_device{}());
  segmenter::Registry& registry = segmenter::GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (int attempt = 0; attempt < 8 && provider != nullptr; ++attempt) {
    std::string candidate = "scoped-provider";
    {
      std::lock_guard<std::mutex> random_lock(*random_mutex);
      for (int i = 0; i < 16; ++i) {
        char hex[3];
        // Each draw shifted right by 24 is 0 to 255 and prints as one or two hex digits (0x0a as
        // "a", 0xff as "ff"), which gives names with 16 to 32 digits.
        std::snprintf(hex, sizeof(hex), "%x", static_cast<unsigned>((*random)() >> 24));
        candidate += hex;
      }
    }
    // Once the provider moves into the map it becomes null and the loop stops. After eight taken
    // names it is deleted when the parameter goes out of scope.
    if (registry.providers.count(candidate) == 0) {
      registry.providers.emplace(candidate, std::move(provider));
      name_ = candidate;
    }
  }
}

ScopedModelProviderRegistrar::~ScopedModelProviderRegistrar() {
  if (name_.empty()) return;
  segmenter::Registry& registry = segmenter::GetRegistry();
  std::unique_ptr<segmenter::ModelProvider> removed;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto it = registry.providers.find(name_);
    if (it == registry.providers.end()) return;
    // Moved out of the map so that the provider is deleted after the lock is released, when
    // removed goes out of scope.
    removed = std::move(it->second);
    registry.providers.erase(it);
  }
}

}  // namespace mobile
}  // namespace nlp_lumo
