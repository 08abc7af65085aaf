/*
 * Implements the setting registry as a hash map from (engine id, user id, type) to
 * reference-counted strings. Every public method takes the one mutex and delegates to the Locked
 * helpers. EnrollLocked and WithdrawLocked are the only callers of Retire, so every replacement or
 * removal sets tag 1 before the manager's reference goes. Schemes are parsed outside the lock and
 * then applied whole through EnrollSchemeLocked, once for each engine id they name.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"

#include "absl/log/log.h"
#include "i18n/input/engine/hmm.pb.h"
#include "util/proto2.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Only types in this inclusive range are read from a scheme; the loop in EnrollSchemeLocked maps
// each type to its field.
constexpr int32_t kFirstSchemeType = proto::TOKEN_DICTIONARY_DATA_SETTING;
constexpr int32_t kLastSchemeType = proto::PREDICTION_NGRAM_MODEL_DATA_SETTING;
// Setting type N is carried by field N - 18 of a SettingScheme.
constexpr int32_t kSchemeFieldOffset = 18;

// Drops the manager's reference on a value that is being replaced or withdrawn, telling
// holders first that their copy is stale.
void Retire(TaggedRefcountedPtr<std::string>* value) {
  // The tag is set before DecRef because, once the manager's reference is dropped, the value may
  // already be freed if no holder remains.
  value->set_tag(1);
  value->DecRef();
}

}  // namespace

SettingManager::~SettingManager() {
  absl::MutexLock lock(&mutex_);
  for (auto& entry : settings_) entry.second->DecRef();
  settings_.clear();
}

void SettingManager::EnrollLocked(SettingKey key, const std::string& value) {
  // operator[] inserts a null pointer for a new key, so only an existing value is retired before
  // the new one goes into the same slot.
  TaggedRefcountedPtr<std::string>*& stored = settings_[std::move(key)];
  if (stored != nullptr) Retire(stored);
  stored = new TaggedRefcountedPtr<std::string>(new std::string(value));
}

void SettingManager::WithdrawLocked(const SettingKey& key) {
  const auto found = settings_.find(key);
  // Withdrawing an absent key changes nothing, and WithdrawSetting still answers true.
  if (found == settings_.end()) return;
  Retire(found->second);
  settings_.erase(found);
}

bool SettingManager::EnrollSetting(const std::string& engine_id, const std::string& user_id,
                                   int32_t type, const std::string& value) {
  // Type 0 is rejected before the lock is taken and stores nothing.
  if (type == proto::UNKNOWN_SETTING_TYPE) return false;
  absl::MutexLock lock(&mutex_);
  EnrollLocked({engine_id, user_id, type}, value);
  return true;
}

void SettingManager::EnrollSchemeLocked(const std::string& engine_id, const std::string& user_id,
                                        const proto::SettingScheme& scheme) {
  const proto2::Descriptor* descriptor = scheme.GetDescriptor();
  const proto2::Reflection* reflection = scheme.GetReflection();
  for (int32_t type = kFirstSchemeType; type <= kLastSchemeType; ++type) {
    const proto2::FieldDescriptor* field = descriptor->FindFieldByNumber(type - kSchemeFieldOffset);
    // An unset field withdraws its type, so a scheme replaces the whole set of scheme types for
    // that engine and user rather than merging into it.
    if (reflection->HasField(scheme, field)) {
      // The stored bytes are the serialized sub-message, not the whole scheme.
      EnrollLocked({engine_id, user_id, type},
                   reflection->GetMessage(scheme, field).SerializeAsString());
    } else {
      WithdrawLocked({engine_id, user_id, type});
    }
  }
}

bool SettingManager::EnrollSettingScheme(const std::string& engine_id, const std::string& user_id,
                                         const std::string& serialized_scheme) {
  proto::SettingScheme scheme;
  // Parsing happens before locking, so a scheme that fails to parse returns without touching
  // settings_.
  if (!scheme.ParseFromString(serialized_scheme)) {
    LOG(ERROR) << "Parsing from setting scheme failed.";
    return false;
  }
  absl::MutexLock lock(&mutex_);
  if (!scheme.has_version_setting()) {
    EnrollSchemeLocked(engine_id, user_id, scheme);
    return true;
  }
  const std::string& version = scheme.version_setting().version();
  // Example: version "v2" marked default is stored under both "e" and "e#v2", a non-default "v2"
  // goes only to "e#v2", and an empty version goes only to "e".
  if (version.empty() || scheme.version_setting().is_default_version()) {
    EnrollSchemeLocked(engine_id, user_id, scheme);
  }
  if (!version.empty()) {
    EnrollSchemeLocked(GetVersionedEngineID(engine_id, version), user_id, scheme);
  }
  return true;
}

bool SettingManager::IsSettingEnrolled(const std::string& engine_id, const std::string& user_id,
                                       int32_t type) const {
  if (type == proto::UNKNOWN_SETTING_TYPE) return false;
  absl::MutexLock lock(&mutex_);
  return settings_.contains(SettingKey{engine_id, user_id, type});
}

bool SettingManager::WithdrawSetting(const std::string& engine_id, const std::string& user_id,
                                     int32_t type) {
  if (type == proto::UNKNOWN_SETTING_TYPE) return false;
  absl::MutexLock lock(&mutex_);
  WithdrawLocked({engine_id, user_id, type});
  return true;
}

TaggedRefcountedPtr<std::string>* SettingManager::RefAndGetSetting(const std::string& engine_id,
                                                                   const std::string& user_id,
                                                                   int32_t type) const {
  absl::MutexLock lock(&mutex_);
  auto found = settings_.find(SettingKey{engine_id, user_id, type});
  // The default-user lookup is skipped when the caller already is the default user, because it
  // would repeat the same key.
  if (found == settings_.end() && user_id != kDefaultUserId) {
    found = settings_.find(SettingKey{engine_id, kDefaultUserId, type});
  }
  if (found == settings_.end()) return nullptr;
  // The reference is taken under the mutex, so a concurrent replace or withdraw cannot free the
  // value between the lookup and IncRef.
  found->second->IncRef();
  return found->second;
}

absl::btree_set<std::string> SettingManager::GetEnrolledEngineIds() const {
  absl::MutexLock lock(&mutex_);
  absl::btree_set<std::string> engine_ids;
  // The btree_set drops repeats across users and types and keeps the ids sorted.
  for (const auto& entry : settings_) engine_ids.insert(entry.first.engine_id);
  return engine_ids;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
