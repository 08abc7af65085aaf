/*
 * Builds HMM engines and user-dictionary accessors over one DataManager and one SettingManager,
 * which a private Impl owns by value and hands to each created object by pointer. Every public
 * method forwards to Impl. Migration is a two-step protocol: ShouldMigrateUserDictionary compares
 * the version named by the VERSION_SETTING of (engine id, user id) with the version stored in the
 * user dictionary under a data id. MigrateUserDictionary then exports that dictionary through one
 * accessor, replays the entries into a fresh accessor of the setting's version, and persists the
 * result.
 */
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "absl/synchronization/mutex.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_accessor.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// The managers live in impl_, so every pointer an engine or accessor holds to them stays valid
// only while the factory exists.
class HmmEngineFactory::Impl {
 public:
  // Declared in this order, so the setting manager is destroyed first.
  DataManager data_manager;
  SettingManager setting_manager;

  // Works on the data enrolled under `data_id` in the shared data manager; this is the source side
  // of a migration.
  std::unique_ptr<MutableDictionaryAccessor> CreateSharedAccessor(const std::string& engine_id,
                                                                  const std::string& user_id,
                                                                  const std::string& data_id) {
    return std::make_unique<MutableDictionaryAccessor>(engine_id, user_id, data_id, &data_manager,
                                                       &setting_manager);
  }

  // Works on a dictionary of its own that is never enrolled in the data manager, so its contents
  // leave it only through Persist. `version` may be empty, as the public two-argument overload
  // passes.
  std::unique_ptr<MutableDictionaryAccessor> CreateOwnAccessor(const std::string& engine_id,
                                                               const std::string& user_id,
                                                               const std::string& version) {
    return std::make_unique<MutableDictionaryAccessor>(engine_id, user_id, &data_manager,
                                                       &setting_manager, version);
  }

  // The version of the VERSION_SETTING of (engine id, user id); empty when there is none or it
  // does not parse (logged).
  std::string GetDefaultAccessorVersion(const std::string& engine_id, const std::string& user_id) {
    return MutableDictionaryAccessor::GetDefaultVersion(&setting_manager, engine_id, user_id);
  }

  // The cheap enrolment check comes first. Example: setting "3.2" with dictionary "3.1" gives
  // true. Setting "3.1" with dictionary "3.1" gives false, and so does an empty setting version.
  bool ShouldMigrateUserDictionary(const std::string& engine_id, const std::string& user_id,
                                   const std::string& data_id) {
    if (!setting_manager.IsSettingEnrolled(engine_id, user_id, proto::VERSION_SETTING)) {
      return false;
    }
    const std::string dictionary_version = UserDictionaryVersion(data_id);
    if (dictionary_version.empty()) return false;
    const std::string default_version = GetDefaultAccessorVersion(engine_id, user_id);
    return !default_version.empty() && default_version != dictionary_version;
  }

  // Does not re-check ShouldMigrateUserDictionary. The caller decides, and an empty default
  // version is passed on to the target unchanged.
  bool MigrateUserDictionary(const std::string& engine_id, const std::string& user_id,
                             const std::string& data_id, StoragePersisterInterface* persister) {
    std::unique_ptr<MutableDictionaryAccessor> source =
        CreateSharedAccessor(engine_id, user_id, data_id);
    std::unique_ptr<MutableDictionaryAccessor> target =
        CreateOwnAccessor(engine_id, user_id, GetDefaultAccessorVersion(engine_id, user_id));
    std::vector<MutableDictionaryEntry> entries;
    // A capacity hint only; Export fills the vector.
    entries.reserve(source->GetDictionarySize());
    if (!source->Export(/*flags=*/2, &entries)) {
      LOG(ERROR) << "Failed to export entries from source dictionary.";
      return false;
    }
    // Entries are replayed one by one, keeping each entry's count and modified flag.
    for (const MutableDictionaryEntry& entry : entries) {
      target->InsertOrUpdate(entry.source_tokens, entry.language_ids, entry.value, entry.count,
                             entry.is_modified, /*is_exact=*/true);
    }
    // The target is a private dictionary, so the persister's output is the migration's only
    // lasting result.
    return target->Persist(persister);
  }

 private:
  // The version of the user dictionary under `data_id`; empty when the id holds no user
  // dictionary or the dictionary has no version.
  std::string UserDictionaryVersion(const std::string& data_id) {
    // The reference keeps the model alive while its version is read, even if the data id is
    // enrolled again meanwhile.
    refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>> model(
        data_manager.RefAndGetDataModel(data_id));
    if (model == nullptr) return std::string();
    // Data of another kind under the id, such as a token dictionary, fails the cast and so never
    // triggers a migration.
    auto* dictionary = dynamic_cast<UserDictionary*>(model->value());
    if (dictionary == nullptr) return std::string();
    // A shared lock on the dictionary's own mutex, held only while its version is read.
    absl::ReaderMutexLock lock(dictionary->mutex());
    return dictionary->GetVersion();
  }
};

HmmEngineFactory::HmmEngineFactory() : impl_(std::make_unique<Impl>()) {}

HmmEngineFactory::~HmmEngineFactory() = default;

std::unique_ptr<HmmEngineInterface> HmmEngineFactory::CreateEngine(const std::string& engine_id,
                                                                    const std::string& user_id) {
  // Initialize runs once, against what is enrolled at this moment. An engine created before its
  // decoder setting is enrolled answers -1 to Append.
  auto engine = std::make_unique<HmmEngine>(engine_id, user_id, &impl_->data_manager,
                                            &impl_->setting_manager);
  engine->Initialize();
  return engine;
}

std::unique_ptr<MutableDictionaryAccessorInterface> HmmEngineFactory::CreateDictionaryAccessor(
    const std::string& engine_id, const std::string& user_id, const std::string& data_id) {
  return impl_->CreateSharedAccessor(engine_id, user_id, data_id);
}

std::unique_ptr<MutableDictionaryAccessorInterface> HmmEngineFactory::CreateDictionaryAccessor(
    const std::string& engine_id, const std::string& user_id) {
  // An empty version selects no versioned setting.
  return impl_->CreateOwnAccessor(engine_id, user_id, std::string());
}

DataManager* HmmEngineFactory::GetDataManager() { return &impl_->data_manager; }

SettingManagerInterface* HmmEngineFactory::GetSettingManager() { return &impl_->setting_manager; }

bool HmmEngineFactory::ShouldMigrateUserDictionary(const std::string& engine_id,
                                                   const std::string& user_id,
                                                   const std::string& data_id) {
  return impl_->ShouldMigrateUserDictionary(engine_id, user_id, data_id);
}

bool HmmEngineFactory::MigrateUserDictionary(const std::string& engine_id,
                                             const std::string& user_id, const std::string& data_id,
                                             StoragePersisterInterface* persister) {
  return impl_->MigrateUserDictionary(engine_id, user_id, data_id, persister);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
