// The registry of dictionary builders and the calls that make and run a builder by name.
//
//   // In a builder's source file:
//   REGISTER_DICTIONARY_BUILDER("MutableDictionaryBuilder", MutableDictionaryBuilder,
//                               "MutableDictionary");
//   // Anywhere:
//   std::unique_ptr<DictionaryInterface> dictionary(
//       dictionary_builder_utils::BuildDictionary("MutableDictionary", options, &entries));
//
// A builder is found by its registered class name or by its alias, the name of the dictionary
// type it produces. Names come from configuration, so an unknown one answers null (logged)
// rather than stopping the process. Thread-safety: the registry is filled by static
// initialisers and read from any thread afterwards.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_FACTORY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_FACTORY_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_interface.h"
#include "i18n/input/engine/hmm/public/dictionary_interface.h"
#include "util/registration/registerer.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using DictionaryBuilderRegisterer =
    util_registration::FactoryRegisterer<DictionaryBuilderInterface*>;

// The alias table beside the builder registry: dictionary type name -> builder class name.
struct DictionaryBuilderAliasRegisterer {
  static void Insert(absl::string_view alias, absl::string_view name, absl::string_view file) {
    util_registration::internal::GetAliasRegistry<DictionaryBuilderInterface>().Insert(alias, name,
                                                                                       file);
  }
  static bool Contains(absl::string_view alias) {
    return util_registration::internal::GetAliasRegistry<DictionaryBuilderInterface>().Contains(
        alias);
  }
  static const std::string& Lookup(absl::string_view alias) {
    return util_registration::internal::GetAliasRegistry<DictionaryBuilderInterface>().Lookup(
        alias);
  }
};

class DictionaryBuilderFactory {
 public:
  // A new builder (owned by the caller) for a builder class name or a dictionary type name, or
  // null (logged at error level) when `name` is neither.
  static DictionaryBuilderInterface* CreateBuilderByDictionaryName(const std::string& name);
};

namespace dictionary_builder_utils {

// Makes the builder for `name` and builds `entries` with it; null when there is no such builder
// or the build fails.
DictionaryInterface* BuildDictionary(const std::string& name,
                                     const DictionaryBuilderInterface::Options& options,
                                     std::vector<DictionaryBuilderInterface::Entry>* entries);

}  // namespace dictionary_builder_utils

namespace internal {

// Registers `Builder` under `name` with `alias` for `file`; used by REGISTER_DICTIONARY_BUILDER.
template <typename Builder>
util_registration::internal::StaticRegistrationToken RegisterDictionaryBuilder(
    absl::string_view name, absl::string_view alias, absl::string_view file) {
  util_registration::internal::RegisterStatically<DictionaryBuilderRegisterer>(
      name, file, util_registration::ClassRegisterer<DictionaryBuilderInterface>::Create<Builder>);
  DictionaryBuilderAliasRegisterer::Insert(alias, name, file);
  return util_registration::internal::StaticRegistrationToken();
}

}  // namespace internal
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#define DICTIONARY_BUILDER_REGISTRATION_CONCAT_INNER_(a, b) a##b
#define DICTIONARY_BUILDER_REGISTRATION_CONCAT_(a, b) \
  DICTIONARY_BUILDER_REGISTRATION_CONCAT_INNER_(a, b)

// Registers builder class `type` under `name` with the dictionary type name `alias` at load time.
#define REGISTER_DICTIONARY_BUILDER(name, type, alias)                                   \
  static const ::util_registration::internal::StaticRegistrationToken                    \
  DICTIONARY_BUILDER_REGISTRATION_CONCAT_(kDictionaryBuilderRegistration_, __LINE__) =   \
      ::i18n_input::engine::hmm::internal::RegisterDictionaryBuilder<type>(name, alias, __FILE__)

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_DICTIONARY_BUILDER_FACTORY_H_
