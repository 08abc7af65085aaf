/*
 * Creates dictionary builders from the registry, by class name or by dictionary type name, and
 * runs one to build a dictionary from entries. Also defines the builders' default entry order.
 */
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"

#include <memory>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

bool DictionaryBuilderInterface::DefaultEntryCompareFunc(const Entry& a, const Entry& b) {
  // Orders by key, then by value, so equal entries compare false both ways, as a strict ordering
  // needs.
  if (a.key != b.key) return a.key < b.key;
  return a.value < b.value;
}

DictionaryBuilderInterface* DictionaryBuilderFactory::CreateBuilderByDictionaryName(
    const std::string& name) {
  using Factory =
      storage_utils::RegistererModelFactory<DictionaryBuilderInterface,
                                            DictionaryBuilderRegisterer,
                                            DictionaryBuilderAliasRegisterer>;
  // The factory gets both the builder registry and its alias table, so either kind of name can
  // resolve; a null result is logged and passed back.
  DictionaryBuilderInterface* builder = Factory::CreateByTypeName(name);
  if (builder == nullptr) LOG(ERROR) << "No dictionary builder is registered for " << name;
  return builder;
}

namespace dictionary_builder_utils {

DictionaryInterface* BuildDictionary(const std::string& name,
                                     const DictionaryBuilderInterface::Options& options,
                                     std::vector<DictionaryBuilderInterface::Entry>* entries) {
  std::unique_ptr<DictionaryBuilderInterface> builder(
      DictionaryBuilderFactory::CreateBuilderByDictionaryName(name));
  if (builder == nullptr) return nullptr;
  // The builder is deleted when this returns; the built dictionary, or null on a failed build,
  // goes back to the caller.
  return builder->Build(options, entries);
}

}  // namespace dictionary_builder_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
