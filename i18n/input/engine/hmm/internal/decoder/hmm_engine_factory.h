// HmmEngineFactory: the entry object of the input engine. It owns the two registries every engine
// of a model shares, a DataManager (data sets by data id) and a SettingManager (settings by engine
// id, user id and setting type); scheme files are enrolled into them (scheme_utils.h) and engines
// and user-dictionary accessors are then created over them.
//
//   HmmEngineFactory factory;
//   EnrollSettingSchemeFromFile(path, AUTO_SCHEME_FILE, "ko-en", user, &factory);
//   std::unique_ptr<HmmEngineInterface> engine = factory.CreateEngine("ko-en", user);
//   std::unique_ptr<MutableDictionaryAccessorInterface> accessor =
//       factory.CreateDictionaryAccessor("ko-en", user, "user_dictionary");
//
// Ownership: everything the factory creates refers to its managers by pointer and must be
// destroyed before the factory. Errors: answers are false or empty, with an ERROR line where the
// cause is outside data. Thread-safety: the managers lock themselves, so objects of one factory
// may work on different threads; the factory adds no lock of its own.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_FACTORY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_FACTORY_H_

#include <memory>
#include <string>

#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_interface.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager_interface.h"
#include "i18n/input/engine/hmm/public/mutable_dictionary_accessor_interface.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class HmmEngineFactory {
 public:
  // Both managers start empty.
  HmmEngineFactory();
  virtual ~HmmEngineFactory();
  HmmEngineFactory(const HmmEngineFactory&) = delete;
  HmmEngineFactory& operator=(const HmmEngineFactory&) = delete;

  // A new engine over the two managers, already initialised with what is enrolled for
  // (engine id, user id); owned by the caller.
  virtual std::unique_ptr<HmmEngineInterface> CreateEngine(const std::string& engine_id,
                                                           const std::string& user_id);
  // An accessor of the user dictionary enrolled under `data_id`; owned by the caller. Without
  // such a dictionary the accessor is not available (its edits answer false).
  virtual std::unique_ptr<MutableDictionaryAccessorInterface> CreateDictionaryAccessor(
      const std::string& engine_id, const std::string& user_id, const std::string& data_id);
  // An accessor on a new empty dictionary of its own, read under the engine's version setting.
  virtual std::unique_ptr<MutableDictionaryAccessorInterface> CreateDictionaryAccessor(
      const std::string& engine_id, const std::string& user_id);
  virtual DataManager* GetDataManager();
  virtual SettingManagerInterface* GetSettingManager();
  // True exactly when a VERSION_SETTING is enrolled for (engine id, user id) and names a version
  // other than that of the user dictionary under `data_id`. False when the data id has no user
  // dictionary, the dictionary has no version, or the setting does not parse (logged).
  virtual bool ShouldMigrateUserDictionary(const std::string& engine_id, const std::string& user_id,
                                           const std::string& data_id);
  // Copies every all-primary entry of the user dictionary under `data_id` into a new dictionary
  // of the engine's default version and persists that through `persister`. False when the
  // export fails (logged) or persisting does.
  virtual bool MigrateUserDictionary(const std::string& engine_id, const std::string& user_id,
                                     const std::string& data_id,
                                     StoragePersisterInterface* persister);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_HMM_ENGINE_FACTORY_H_
