// DataModelInterface: the base of every loadable data model of the input engine (dictionaries,
// token dictionaries, language-model readers, ...), and the process-wide registry that creates a
// model from its stored type name or an alias of it.
//
//   // In the model's source file:
//   REGISTER_DATA_MODEL("TokenDictionary", TokenDictionary, "TrieTokenDictionary");
//   // Anywhere:
//   std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(name));
//   if (model == nullptr) ...                        // neither a name nor an alias
//   absl::StatusOr<size_t> consumed = model->LoadFromMemoryChunk(chunk, options);
//
// A model loads from the image that begins at the first byte of a chunk and keeps windows of it
// (the mapping stays alive while the model lives); it never copies the image.
//
// Errors: the loads report failures as statuses; the interface's own versions are Unimplemented.
// Type names come from data files, so the factory answers null for an unknown name instead of
// stopping the process. Thread-safety: the registries are filled by static initialisers and read
// from any thread afterwards; a loaded model is read-only.
#ifndef I18N_INPUT_ENGINE_HMM_PUBLIC_DATA_MODEL_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_PUBLIC_DATA_MODEL_INTERFACE_H_

#include <cstddef>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "util/registration/registerer.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DataModelInterface {
 public:
  virtual ~DataModelInterface() = default;

  // Loads the model from the image at the start of `chunk`; `options` is the item's serialized
  // load options (possibly empty), which each model reads itself. Returns the bytes the image
  // occupies. This version answers Unimplemented.
  virtual absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                     const std::string& options);
  // Loads the model from a file. This version answers Unimplemented.
  virtual absl::Status LoadFromFile(const std::string& path, const std::string& options);
};

// The registry of data-model classes: creators take nothing and return a new, unloaded model.
using DataModelInterfaceRegisterer = util_registration::FactoryRegisterer<DataModelInterface*>;

// The alias table beside the data-model registry: alias -> registered name.
struct DataModelInterfaceAliasRegisterer {
  // Called from static initialisers. An alias entered for two names or from two files stops
  // the process.
  static void Insert(absl::string_view alias, absl::string_view name, absl::string_view file) {
    util_registration::internal::GetAliasRegistry<DataModelInterface>().Insert(alias, name, file);
  }
  static bool Contains(absl::string_view alias) {
    return util_registration::internal::GetAliasRegistry<DataModelInterface>().Contains(alias);
  }
  // The registered name `alias` stands for; `alias` must be present.
  static const std::string& Lookup(absl::string_view alias) {
    return util_registration::internal::GetAliasRegistry<DataModelInterface>().Lookup(alias);
  }
};

}  // namespace hmm

namespace storage_utils {

// Creates models of a registered class family by name or alias. Registered names win over
// aliases, and an alias resolves one step only (an alias of an alias creates nothing).
template <typename Base, typename Registerer, typename AliasRegisterer>
class RegistererModelFactory {
 public:
  // A new, unloaded instance (owned by the caller), or null when `name` is neither a registered
  // name nor an alias of one. Logs nothing.
  static Base* CreateByTypeName(const std::string& name) {
    const std::string* registered = ResolveName(name);
    if (registered == nullptr) return nullptr;
    return Registerer::CreateByNameOrDie(*registered);
  }

  // Whether CreateByTypeName(name) would create an instance.
  static bool IsValidTypeName(const std::string& name) { return ResolveName(name) != nullptr; }

 private:
  static const std::string* ResolveName(const std::string& name) {
    if (Registerer::Contains(name)) return &name;
    if (!AliasRegisterer::Contains(name)) return nullptr;
    const std::string& target = AliasRegisterer::Lookup(name);
    return Registerer::Contains(target) ? &target : nullptr;
  }
};

}  // namespace storage_utils

namespace hmm {

using DataModelFactory =
    storage_utils::RegistererModelFactory<DataModelInterface, DataModelInterfaceRegisterer,
                                          DataModelInterfaceAliasRegisterer>;

namespace internal {

// Registers `Model` under `name` with `alias` for `file`; used by REGISTER_DATA_MODEL.
template <typename Model>
util_registration::internal::StaticRegistrationToken RegisterDataModel(absl::string_view name,
                                                                       absl::string_view alias,
                                                                       absl::string_view file) {
  util_registration::internal::RegisterStatically<DataModelInterfaceRegisterer>(
      name, file, util_registration::ClassRegisterer<DataModelInterface>::Create<Model>);
  DataModelInterfaceAliasRegisterer::Insert(alias, name, file);
  return util_registration::internal::StaticRegistrationToken();
}

}  // namespace internal
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#define DATA_MODEL_REGISTRATION_CONCAT_INNER_(a, b) a##b
#define DATA_MODEL_REGISTRATION_CONCAT_(a, b) DATA_MODEL_REGISTRATION_CONCAT_INNER_(a, b)

// Registers data-model class `type` (a DataModelInterface) under `name` with the alias `alias`
// (which may equal the name) at load time, with this file as its defining file.
#define REGISTER_DATA_MODEL(name, type, alias)                         \
  static const ::util_registration::internal::StaticRegistrationToken  \
  DATA_MODEL_REGISTRATION_CONCAT_(kDataModelRegistration_, __LINE__) = \
      ::i18n_input::engine::hmm::internal::RegisterDataModel<type>(name, alias, __FILE__)

#endif  // I18N_INPUT_ENGINE_HMM_PUBLIC_DATA_MODEL_INTERFACE_H_
