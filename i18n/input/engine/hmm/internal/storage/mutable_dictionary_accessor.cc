/*
 * Adapts a shared or privately held user dictionary for editing by source tokens and values: a key
 * generator turns tokens or a value into scored keys, each key is encoded into a key string, and
 * the entry is written or read under that string. The dictionary sits in dictionary_handle_,
 * either referenced from the data manager under data_id_ or created and owned here
 * (own_dictionary_mode_). InternalRefreshData reloads the token and expander managers, reacquires
 * the dictionary when needed, sets available_ and rebuilds the key generator; every public
 * operation answers false or 0 while available_ is false. Settings arrive through setting_client_,
 * which calls OnSettingChanged. Every method takes mutex_ before the dictionary's own mutex, and
 * never the other way round.
 */
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_accessor.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The only setting type the setting client watches, so OnSettingChanged can ignore its type
// argument.
constexpr proto::SettingType kWatchedSettingTypes[] = {proto::MUTABLE_DICTIONARY_ACCESSOR_SETTING};
constexpr char kDefaultNegligibleTargetChars[] = " '";
constexpr char kDefaultUserDictionaryClassName[] = "DoubleTrieUserDictionary";
// Export flags.
constexpr int kExportModifiedOnly = 1;
// Export flags combine by OR; each set flag drops the entries that do not meet its test.
constexpr int kExportAllPrimaryOnly = 2;
// Drops entries whose entry_type is 2, the type TargetTokenEntryType gives to target-token entries
// when tokens were typed.
constexpr int kExportNoTypeTwo = 4;

// One default language id per source token, for the overloads that take no language ids.
std::vector<int32_t> DefaultLanguageIds(size_t count) {
  return std::vector<int32_t>(count, MutableDictionaryAccessor::kDefaultLanguageId);
}

// The entry type of the target-token entry: below the typed keys when tokens were typed.
int TargetTokenEntryType(const std::vector<std::string>& source_tokens) {
  // An empty token list gives type 0.
  return source_tokens.empty() ? 0 : 2;
}

}  // namespace

// Shares the data manager's dictionary under `data_id`. Version rule: a version already stored on
// the shared dictionary is kept only while the user is enrolled in it, and is otherwise cleared
// rather than replaced. A dictionary with no stored version gets the setting's default version
// written onto it.
MutableDictionaryAccessor::MutableDictionaryAccessor(const std::string& engine_id,
                                                     const std::string& user_id,
                                                     const std::string& data_id,
                                                     DataManagerInterface* data_manager,
                                                     SettingManagerInterface* setting_manager)
    : engine_id_(engine_id), data_manager_(data_manager) {
  absl::MutexLock lock(&mutex_);
  data_id_ = data_id;
  negligible_target_chars_ = kDefaultNegligibleTargetChars;
  // This reference is only used for reading the version and is released at the end; the lasting
  // handle is taken again by ReloadMutableDictionary during InternalRefreshData.
  TaggedRefcountedPtr<DataModelInterface>* model = data_manager_->RefAndGetDataModel(data_id);
  UserDictionary* shared =
      model == nullptr ? nullptr : dynamic_cast<UserDictionary*>(model->value());
  std::string version = shared == nullptr ? std::string() : shared->GetVersion();
  if (!version.empty()) {
    if (!setting_manager->IsSettingVersionEnrolled(engine_id, user_id, version,
                                                   proto::VERSION_SETTING)) {
      version.clear();
    }
  } else {
    version = GetDefaultVersion(setting_manager, engine_id, user_id);
    if (shared != nullptr) {
      // The shared dictionary can be read by other accessors, so its version is written under its
      // writer lock.
      absl::WriterMutexLock dictionary_lock(shared->mutex());
      shared->SetVersion(version);
    }
  }
  version_ = version;
  // Must follow the assignment of version_, since the setting client and the versioned engine id
  // are both built from it.
  CreateManagers(setting_manager, user_id);
  InternalRefreshData();
  if (model != nullptr) model->DecRef();
}

// Works on a dictionary of its own from the start: InternalRefreshData finds no handle and creates
// an empty one. An empty `version` falls back to the setting's default version.
MutableDictionaryAccessor::MutableDictionaryAccessor(const std::string& engine_id,
                                                     const std::string& user_id,
                                                     DataManagerInterface* data_manager,
                                                     SettingManagerInterface* setting_manager,
                                                     const std::string& version)
    : engine_id_(engine_id), data_manager_(data_manager) {
  absl::MutexLock lock(&mutex_);
  own_dictionary_mode_ = true;
  version_ = version.empty() ? GetDefaultVersion(setting_manager, engine_id, user_id) : version;
  CreateManagers(setting_manager, user_id);
  InternalRefreshData();
}

MutableDictionaryAccessor::~MutableDictionaryAccessor() {
  absl::MutexLock lock(&mutex_);
  // Destroys the generator inside the destructor body, so it goes before any member is destroyed,
  // whatever order the members are declared in.
  key_generator_.reset();
}

// Returns an empty string when the setting is absent or does not parse. The setting's reference is
// released before the result is checked.
std::string MutableDictionaryAccessor::GetDefaultVersion(SettingManagerInterface* setting_manager,
                                                         const std::string& engine_id,
                                                         const std::string& user_id) {
  TaggedRefcountedPtr<std::string>* setting =
      setting_manager->RefAndGetSetting(engine_id, user_id, proto::VERSION_SETTING);
  if (setting == nullptr) return std::string();
  proto::VersionSetting version_setting;
  const bool parsed =
      setting->value() != nullptr && version_setting.ParseFromString(*setting->value());
  setting->DecRef();
  if (!parsed) {
    LOG(ERROR) << "Failed to parse version setting for accessor: " << engine_id;
    return std::string();
  }
  return version_setting.version();
}

void MutableDictionaryAccessor::CreateManagers(SettingManagerInterface* setting_manager,
                                               const std::string& user_id) {
  // Watches the one setting type in kWatchedSettingTypes and reports changes to this accessor
  // through OnSettingChanged.
  setting_client_ = std::make_unique<SettingClient>(setting_manager, engine_id_, user_id, version_,
                                                    kWatchedSettingTypes, 1, this);
  const std::string versioned_engine_id =
      SettingManagerInterface::GetVersionedEngineID(engine_id_, version_);
  token_dictionary_manager_ = std::make_unique<TokenDictionaryManager>(
      data_manager_, setting_manager, versioned_engine_id, user_id, /*forward_order=*/false);
  token_expander_manager_ = std::make_unique<TokenExpanderManager>(data_manager_, setting_manager,
                                                                   versioned_engine_id, user_id);
}

// ---------------------------------------------------------------------------------------------
// Data and settings.

void MutableDictionaryAccessor::InternalRefreshData() {
  // The generator's expander iterators must not outlive a reload of the expanders; it is made
  // again below with the accessor's settings.
  key_generator_.reset();
  // The managers reload first; the generator built at the end of this method points at them.
  token_dictionary_manager_->RefreshData();
  token_expander_manager_->RefreshData();
  // A changed setting delivered by this refresh finds key_generator_ null, so OnSettingChanged
  // only stores the fields, and the generator built below then picks them up.
  setting_client_->RefreshSetting();
  if (own_dictionary_mode_) {
    if (dictionary_handle_ == nullptr) InternalNewEmptyDictionary();
  } else if (dictionary_handle_ == nullptr || dictionary_handle_->tag() == 1) {
    ReloadMutableDictionary(data_id_);
  }
  // Every public operation relies on this flag to guarantee a dictionary and a key generator; a
  // failed reload leaves it false.
  available_ = token_dictionary_manager_ != nullptr && dictionary_handle_ != nullptr;
  if (available_) {
    key_generator_ = std::make_unique<KeyGenerator>(
        token_dictionary_manager_.get(), token_expander_manager_.get(), negligible_target_chars_);
    key_generator_->SetNegligibleTargetChars(negligible_target_chars_);
    key_generator_->set_disable_key_expansion(disable_key_expansion_);
  }
}

// Drops the current handle first, so a missing model or one that is not a UserDictionary leaves no
// dictionary and the next refresh reports the accessor unavailable. The reference taken here is
// kept in the handle only for a UserDictionary and is otherwise released.
void MutableDictionaryAccessor::ReloadMutableDictionary(const std::string& data_id) {
  dictionary_handle_.reset();
  TaggedRefcountedPtr<DataModelInterface>* model = data_manager_->RefAndGetDataModel(data_id);
  if (model != nullptr && dynamic_cast<UserDictionary*>(model->value()) != nullptr) {
    dictionary_handle_.reset(model);
  } else if (model != nullptr) {
    model->DecRef();
  }
  RefreshDictionaryProperties();
}

// Properties stored in the dictionary's own payload win. The setting supplies them when there is
// no dictionary or when its payload is missing, empty or does not parse. The dictionary's lock
// covers only the read.
void MutableDictionaryAccessor::RefreshDictionaryProperties() {
  UserDictionary* held = dictionary();
  if (held != nullptr) {
    MemoryChunk payload;
    bool read = false;
    {
      absl::ReaderMutexLock dictionary_lock(held->mutex());
      read = held->GetPropertyPayload(&payload);
    }
    internal::proto::DictionaryPropertyProto property;
    if (read && payload.GetSize() != 0 &&
        dictionary_utils::ParseDictionaryPropertyFromMemoryChunk(payload, &property)) {
      property_ = property;
      return;
    }
  }
  property_ = GetPropertyFromSetting();
}

bool MutableDictionaryAccessor::ReadAccessorSetting(
    proto::MutableDictionaryAccessorSetting* setting) {
  // Refreshed first, so the value read is the current one and not the last one seen.
  setting_client_->RefreshSetting();
  const std::string* text = setting_client_->GetSetting(proto::MUTABLE_DICTIONARY_ACCESSOR_SETTING);
  return text != nullptr && setting->ParseFromString(*text);
}

internal::proto::DictionaryPropertyProto MutableDictionaryAccessor::GetPropertyFromSetting() {
  proto::MutableDictionaryAccessorSetting setting;
  internal::proto::DictionaryPropertyProto property;
  // Without a readable setting, key tokens are taken as not reversed.
  property.set_key_tokens_reversed(ReadAccessorSetting(&setting) && setting.key_tokens_reversed());
  return property;
}

std::string MutableDictionaryAccessor::GetUserDictionaryClassNameFromSetting() {
  proto::MutableDictionaryAccessorSetting setting;
  // Only a missing or unparseable setting gives the default class name; a parsed setting returns
  // its field even when that field is empty.
  if (!ReadAccessorSetting(&setting)) return kDefaultUserDictionaryClassName;
  return setting.user_dictionary_class_name();
}

void MutableDictionaryAccessor::OnSettingChanged(proto::SettingType /*setting_type*/,
                                                 const std::string& serialized_setting) {
  proto::MutableDictionaryAccessorSetting setting;
  // A setting that does not parse is ignored, and every field keeps its earlier value.
  if (!setting.ParseFromString(serialized_setting)) return;
  negligible_target_chars_ = setting.negligible_target_chars();
  disable_key_expansion_ = setting.key_generator_option();
  // The live generator takes the new values at once, without a full refresh.
  if (key_generator_ != nullptr) {
    key_generator_->SetNegligibleTargetChars(negligible_target_chars_);
    key_generator_->set_disable_key_expansion(disable_key_expansion_);
  }
  enable_target_token_key_ = setting.store_target_token_key();
  max_value_length_ = setting.max_target_length();
  // A new setting can change key_tokens_reversed, which matters whenever the dictionary holds no
  // property payload of its own.
  RefreshDictionaryProperties();
}

bool MutableDictionaryAccessor::InternalNewEmptyDictionary() {
  std::string class_name;
  // A new dictionary takes the class of the one it replaces when there is one, so a replacement
  // keeps its storage kind; the class named by the setting is the fallback.
  if (UserDictionary* held = dictionary(); held != nullptr) class_name = held->GetClassName();
  std::unique_ptr<DataModelInterface> model;
  if (!class_name.empty()) model.reset(DataModelFactory::CreateByTypeName(class_name));
  if (model == nullptr) {
    model.reset(DataModelFactory::CreateByTypeName(GetUserDictionaryClassNameFromSetting()));
  }
  auto* created = dynamic_cast<UserDictionary*>(model.get());
  // A model that is not a UserDictionary is deleted here by `model`.
  if (created == nullptr) return false;
  std::unique_ptr<UserDictionary> fresh(created);
  // Ownership has moved to `fresh`; without this release the object would be deleted twice.
  model.release();
  proto::LoadOption load_option;
  load_option.set_token_category(token_dictionary_manager_->GetCategory());
  load_option.set_use_payload_encoder(true);
  if (!fresh->Initialize(load_option)) return false;
  // The new dictionary stores the setting's properties in its payload, so a later
  // RefreshDictionaryProperties reads the same values back from it.
  const internal::proto::DictionaryPropertyProto property = GetPropertyFromSetting();
  MemoryChunk chunk;
  if (!dictionary_utils::SerializeDictionaryPropertyToMemoryChunk(property, &chunk)) {
    LOG(ERROR) << "Failed to set property chunk for new dictionary.";
    return false;
  }
  fresh->SetPropertyPayload(chunk);
  fresh->SetVersion(version_);
  // property_ and the held dictionary change only once every step above has succeeded; any failure
  // keeps the previous dictionary.
  property_ = property;
  HoldOwnDictionary(std::move(fresh));
  return true;
}

// Replaces whatever the handle held, shared or owned. From then on own mode keeps
// InternalRefreshData from reloading the shared model.
void MutableDictionaryAccessor::HoldOwnDictionary(std::unique_ptr<UserDictionary> dictionary) {
  dictionary_handle_.reset(new TaggedRefcountedPtr<DataModelInterface>(dictionary.release()));
  own_dictionary_mode_ = true;
}

// Copies through a full image: the held dictionary is persisted to memory and loaded into a new
// instance of the same class. Any failure yields null. Only the persist step needs the source's
// reader lock.
std::unique_ptr<UserDictionary> MutableDictionaryAccessor::CopyMutableDictionary() const {
  UserDictionary* held = dictionary();
  if (!available_ || held == nullptr) return nullptr;
  MemoryChunk image;
  {
    absl::ReaderMutexLock dictionary_lock(held->mutex());
    MemoryChunkStoragePersister persister(&image);
    if (!held->Persist(&persister)) return nullptr;
  }
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName(held->GetClassName()));
  auto* copy = dynamic_cast<UserDictionary*>(model.get());
  if (copy == nullptr || !copy->LoadFromMemoryChunk(image, std::string()).ok()) return nullptr;
  model.release();
  return std::unique_ptr<UserDictionary>(copy);
}

UserDictionary* MutableDictionaryAccessor::dictionary() const {
  if (dictionary_handle_ == nullptr) return nullptr;
  // The static_cast is sound because both ReloadMutableDictionary and HoldOwnDictionary only ever
  // store a UserDictionary.
  return static_cast<UserDictionary*>(dictionary_handle_->value());
}

bool MutableDictionaryAccessor::available() const {
  absl::ReaderMutexLock lock(&mutex_);
  return available_;
}

void MutableDictionaryAccessor::RefreshData() {
  absl::MutexLock lock(&mutex_);
  InternalRefreshData();
}

// Switches back to the shared dictionary under `data_id`, even from own mode. The generator is
// dropped first because the managers it points at are reset for the new user.
void MutableDictionaryAccessor::ResetUser(const std::string& user_id, const std::string& data_id) {
  absl::MutexLock lock(&mutex_);
  key_generator_.reset();
  setting_client_->ResetUserId(user_id);
  token_dictionary_manager_->ResetUserId(user_id);
  token_expander_manager_->ResetUserId(user_id);
  data_id_ = data_id;
  own_dictionary_mode_ = false;
  ReloadMutableDictionary(data_id);
  InternalRefreshData();
}

bool MutableDictionaryAccessor::DuplicateDictionary() {
  absl::MutexLock lock(&mutex_);
  // The copy detaches this accessor: later edits change only the copy, not the model shared
  // through the data manager.
  std::unique_ptr<UserDictionary> copy = CopyMutableDictionary();
  if (copy == nullptr) {
    // The old dictionary stays held, but every operation fails until a refresh recomputes
    // available_.
    available_ = false;
    return false;
  }
  HoldOwnDictionary(std::move(copy));
  // The properties are re-read from the copy's own payload.
  RefreshDictionaryProperties();
  return true;
}

bool MutableDictionaryAccessor::NewEmptyDictionary() {
  absl::MutexLock lock(&mutex_);
  // Refreshed under the lock, so that a setting delivered now updates the fields safely.
  setting_client_->RefreshSetting();
  if (!InternalNewEmptyDictionary()) return false;
  // Own mode and a held dictionary mean this refresh keeps the new dictionary and only rebuilds
  // the managers and the generator.
  InternalRefreshData();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Queries, persisting and export.

bool MutableDictionaryAccessor::Persist(StoragePersisterInterface* persister) const {
  absl::ReaderMutexLock lock(&mutex_);
  if (persister == nullptr || !available_) return false;
  // available_ guarantees a dictionary here; the accessor lock is taken before the dictionary
  // lock, as in every method.
  absl::ReaderMutexLock dictionary_lock(dictionary()->mutex());
  return dictionary()->Persist(persister);
}

uint64_t MutableDictionaryAccessor::GetDictionarySize() const {
  absl::ReaderMutexLock lock(&mutex_);
  if (!available_) return 0;
  absl::ReaderMutexLock dictionary_lock(dictionary()->mutex());
  return dictionary()->Size();
}

int64_t MutableDictionaryAccessor::GetDictionaryCount() const {
  absl::ReaderMutexLock lock(&mutex_);
  if (!available_) return 0;
  absl::ReaderMutexLock dictionary_lock(dictionary()->mutex());
  return dictionary()->GetDictionaryCount();
}

uint64_t MutableDictionaryAccessor::GetLastSyncTime() const {
  absl::ReaderMutexLock lock(&mutex_);
  if (!available_) return 0;
  absl::ReaderMutexLock dictionary_lock(dictionary()->mutex());
  return dictionary()->GetLastSyncTime();
}

void MutableDictionaryAccessor::SetLastSyncTime(uint64_t time) {
  absl::MutexLock lock(&mutex_);
  if (!available_) return;
  absl::WriterMutexLock dictionary_lock(dictionary()->mutex());
  dictionary()->SetLastSyncTime(time);
}

bool MutableDictionaryAccessor::Compact(size_t size) {
  absl::MutexLock lock(&mutex_);
  if (!available_) return false;
  absl::WriterMutexLock dictionary_lock(dictionary()->mutex());
  return dictionary()->Compact(size);
}

// Entries whose key does not decode are counted as failed and skipped. Export answers false only
// when every entry walked failed; an empty dictionary answers true. Example: 10 entries with 3
// failures log "3 of 10" and return true.
bool MutableDictionaryAccessor::Export(int flags,
                                       std::vector<MutableDictionaryEntry>* entries) const {
  absl::ReaderMutexLock lock(&mutex_);
  if (entries == nullptr || !available_) return false;
  absl::ReaderMutexLock dictionary_lock(dictionary()->mutex());
  std::unique_ptr<UserDictionary::TraverseIterator, DictionaryObjectDeleter> it(
      dictionary()->Traverse());
  if (it == nullptr) return false;
  size_t walked = 0;
  size_t failed = 0;
  for (; !it->Done(); it->Next()) {
    ++walked;
    MutableDictionaryEntry entry;
    std::string key;
    bool is_target_token_key = false;
    bool read = it->GetData(&key, &entry.value, &entry.count, &entry.is_modified,
                            &entry.all_primary, &is_target_token_key, &entry.entry_type);
    // Target-token keys are value-derived, so they are not decoded into tokens, and such entries
    // are exported with empty source_tokens and language_ids.
    if (read && !is_target_token_key) {
      std::vector<int> languages;
      read = token_coding_utils::DecodeTokensFromKeyString(token_dictionary_manager_.get(), key,
                                                           property_.key_tokens_reversed(),
                                                           &entry.source_tokens, &languages);
      entry.language_ids.assign(languages.begin(), languages.end());
    }
    if (!read) {
      ++failed;
      continue;
    }
    // Filtering comes after decoding, so a filtered-out entry still counts as walked and never as
    // failed.
    if ((flags & kExportModifiedOnly) && !entry.is_modified) continue;
    if ((flags & kExportAllPrimaryOnly) && !entry.all_primary) continue;
    if ((flags & kExportNoTypeTwo) && entry.entry_type == 2) continue;
    entries->push_back(std::move(entry));
  }
  if (failed > 0) {
    LOG(ERROR) << "Failed to export " << failed << " of " << walked << " user dictionary entries.";
  }
  return walked == 0 || failed < walked;
}

// ---------------------------------------------------------------------------------------------
// Editing.

bool MutableDictionaryAccessor::IsValueTooLong(const std::string& value) const {
  // Zero means no limit. Lengths are in bytes and the limit itself is already too long: with
  // max_target_length 10, a 10-byte value is rejected and a 9-byte one accepted.
  return max_value_length_ != 0 && value.size() >= static_cast<size_t>(max_value_length_);
}

std::string MutableDictionaryAccessor::KeyString(const KeyGenerator::ScoredKey& key) const {
  std::string text;
  token_coding_utils::EncodeReversedTokenValuesToKeyString(key.tokens,
                                                           property_.key_tokens_reversed(), &text);
  return text;
}

// Builds the key of a value's target-token entry from the value itself, in the same reversed-token
// encoding as generated keys.
bool MutableDictionaryAccessor::TargetTokenKey(const std::string& value, std::string* key) const {
  std::vector<TokenValue> tokens;
  if (!key_generator_->StripAndConvertToReversedTokens(value, /*strip=*/false, &tokens)) {
    return false;
  }
  token_coding_utils::EncodeReversedTokenValuesToKeyString(tokens, property_.key_tokens_reversed(),
                                                           key);
  return true;
}

int32_t MutableDictionaryAccessor::ScaledCount(int32_t count, const KeyGenerator::ScoredKey& key) {
  if (count == 0) return 0;
  return std::max(1, static_cast<int32_t>(static_cast<float>(count) * key.score));
}

// Writes the value under every generated key with its count scaled by the key's score, and, when
// target-token keys are enabled, also under the value's target-token key with the count unscaled.
// With typed tokens the result says whether any generated key was written; with no tokens it is
// the result of the target-token write.
bool MutableDictionaryAccessor::InsertOrUpdate(const std::vector<std::string>& source_tokens,
                                               const std::vector<int32_t>& language_ids,
                                               const std::string& value, int32_t count,
                                               bool is_modified, bool is_exact) {
  absl::MutexLock lock(&mutex_);
  if (!available_ || count < 0 || IsValueTooLong(value)) return false;
  // Keys are generated while holding only the accessor lock; the dictionary lock is taken
  // afterwards for the writes.
  const std::vector<KeyGenerator::ScoredKey> keys =
      key_generator_->GenerateForInitialKey(source_tokens, language_ids, value, is_exact);
  std::string target_key;
  const bool has_target_key = enable_target_token_key_ && TargetTokenKey(value, &target_key);
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  bool keyed = false;
  for (const KeyGenerator::ScoredKey& key : keys) {
    // The call comes before `|| keyed` so that it runs for every key even after an earlier
    // success.
    keyed = held->InsertOrUpdate(KeyString(key), value, ScaledCount(count, key), is_modified,
                                 key.all_primary, /*is_target_token_key=*/false, key.entry_type) ||
            keyed;
  }
  bool target_keyed = false;
  if (has_target_key) {
    target_keyed = held->InsertOrUpdate(target_key, value, count, is_modified,
                                        /*all_primary=*/false, /*is_target_token_key=*/true,
                                        TargetTokenEntryType(source_tokens));
  }
  return source_tokens.empty() ? target_keyed : keyed;
}

bool MutableDictionaryAccessor::InsertOrUpdate(const std::vector<std::string>& source_tokens,
                                               const std::string& value, int32_t count,
                                               bool is_modified) {
  return InsertOrUpdate(source_tokens, DefaultLanguageIds(source_tokens.size()), value, count,
                        is_modified, /*is_exact=*/true);
}

// Keys come from the value alone. The target-token entry is always type 2, and its result does not
// count toward the answer.
bool MutableDictionaryAccessor::InsertOrUpdate(const std::string& value, int32_t count,
                                               bool is_modified) {
  absl::MutexLock lock(&mutex_);
  if (count < 0 || !available_ || IsValueTooLong(value)) return false;
  const std::vector<KeyGenerator::ScoredKey> keys = key_generator_->GenerateForValue(value);
  std::string target_key;
  const bool has_target_key = enable_target_token_key_ && TargetTokenKey(value, &target_key);
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  bool keyed = false;
  for (const KeyGenerator::ScoredKey& key : keys) {
    keyed = held->InsertOrUpdate(KeyString(key), value, ScaledCount(count, key), is_modified,
                                 key.all_primary, /*is_target_token_key=*/false, key.entry_type) ||
            keyed;
  }
  if (has_target_key) {
    held->InsertOrUpdate(target_key, value, count, is_modified, /*all_primary=*/false,
                         /*is_target_token_key=*/true, /*entry_type=*/2);
  }
  return keyed;
}

// Applies `change` to every generated key, then to the target-token key. It is not transactional:
// the first key that fails stops the loop, and keys already changed stay changed.
// `keyed_without_keys` is the answer when the generator yields no keys. A count of 0 succeeds
// without touching anything.
bool MutableDictionaryAccessor::ChangeCount(CountChange change,
                                            const std::vector<std::string>& source_tokens,
                                            const std::vector<int32_t>& language_ids,
                                            const std::string& value, int32_t count,
                                            bool is_exact, bool keyed_without_keys) {
  absl::MutexLock lock(&mutex_);
  if (count < 0 || !available_ || IsValueTooLong(value)) return false;
  if (count == 0) return true;
  const std::vector<KeyGenerator::ScoredKey> keys =
      key_generator_->GenerateForInitialKey(source_tokens, language_ids, value, is_exact);
  std::string target_key;
  const bool has_target_key = enable_target_token_key_ && TargetTokenKey(value, &target_key);
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  bool keyed = keyed_without_keys;
  for (const KeyGenerator::ScoredKey& key : keys) {
    keyed = (held->*change)(KeyString(key), value, ScaledCount(count, key), key.all_primary,
                            /*is_target_token_key=*/false, key.entry_type);
    // The target-token key is still changed after a break; only the remaining generated keys are
    // skipped.
    if (!keyed) break;
  }
  bool target_keyed = false;
  if (has_target_key) {
    target_keyed = (held->*change)(target_key, value, count, /*all_primary=*/false,
                                   /*is_target_token_key=*/true,
                                   TargetTokenEntryType(source_tokens));
  }
  return source_tokens.empty() ? target_keyed : keyed;
}

bool MutableDictionaryAccessor::AddCount(const std::vector<std::string>& source_tokens,
                                         const std::vector<int32_t>& language_ids,
                                         const std::string& value, int32_t count, bool is_exact) {
  return ChangeCount(&UserDictionary::AddCount, source_tokens, language_ids, value, count,
                     is_exact, /*keyed_without_keys=*/false);
}

bool MutableDictionaryAccessor::AddCount(const std::vector<std::string>& source_tokens,
                                         const std::string& value, int32_t count) {
  return AddCount(source_tokens, DefaultLanguageIds(source_tokens.size()), value, count,
                  /*is_exact=*/true);
}

bool MutableDictionaryAccessor::DecreaseCount(const std::vector<std::string>& source_tokens,
                                              const std::vector<int32_t>& language_ids,
                                              const std::string& value, int32_t count) {
  // With typed tokens, no generated keys counts as success, so a decrease that matches nothing is
  // not an error.
  return ChangeCount(&UserDictionary::DecreaseCount, source_tokens, language_ids, value, count,
                     /*is_exact=*/true, /*keyed_without_keys=*/!source_tokens.empty());
}

bool MutableDictionaryAccessor::DecreaseCount(const std::vector<std::string>& source_tokens,
                                              const std::string& value, int32_t count) {
  return DecreaseCount(source_tokens, DefaultLanguageIds(source_tokens.size()), value, count);
}

// Only an unexpanded key is touched, and the tokens must produce exactly one. With no tokens, the
// target-token key is used, which requires target-token keys to be enabled.
bool MutableDictionaryAccessor::MarkAsUnmodified(const std::vector<std::string>& source_tokens,
                                                 const std::vector<int32_t>& language_ids,
                                                 const std::string& value) {
  absl::MutexLock lock(&mutex_);
  if (!available_ || IsValueTooLong(value)) return false;
  std::string key;
  if (!source_tokens.empty()) {
    const std::vector<KeyGenerator::ScoredKey> keys =
        key_generator_->GenerateWithoutExpansion(source_tokens, language_ids);
    if (keys.size() != 1) return false;
    key = KeyString(keys[0]);
  } else if (!enable_target_token_key_ || !TargetTokenKey(value, &key)) {
    return false;
  }
  absl::WriterMutexLock dictionary_lock(dictionary()->mutex());
  return dictionary()->MarkAsUnmodified(key, value);
}

bool MutableDictionaryAccessor::MarkAsUnmodified(const std::vector<std::string>& source_tokens,
                                                 const std::string& value) {
  return MarkAsUnmodified(source_tokens, DefaultLanguageIds(source_tokens.size()), value);
}

bool MutableDictionaryAccessor::Remove(const std::vector<std::string>& source_tokens,
                                       const std::vector<int32_t>& language_ids,
                                       const std::string& value) {
  absl::MutexLock lock(&mutex_);
  if (!available_ || IsValueTooLong(value)) return false;
  // With no tokens, every entry holding the value is removed, whatever its key.
  if (source_tokens.empty()) return RemoveByValue(value);
  const std::vector<KeyGenerator::ScoredKey> exact_keys =
      key_generator_->GenerateWithoutExpansion(source_tokens, language_ids);
  const std::vector<KeyGenerator::ScoredKey> other_keys =
      key_generator_->GenerateForInitialKey(source_tokens, language_ids, value, /*is_exact=*/true);
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  // Only the exact, unexpanded keys decide the result: all of them must be removed, and having
  // none counts as failure.
  bool removed = !exact_keys.empty();
  for (const KeyGenerator::ScoredKey& key : exact_keys) {
    // The removal comes before `&& removed`, so every exact key is tried even after a failure.
    removed = held->Remove(KeyString(key), value) && removed;
  }
  // Expanded keys are removed where present; their results are ignored because an expansion may
  // never have been stored.
  for (const KeyGenerator::ScoredKey& key : other_keys) held->Remove(KeyString(key), value);
  return removed;
}

bool MutableDictionaryAccessor::Remove(const std::vector<std::string>& source_tokens,
                                       const std::string& value) {
  return Remove(source_tokens, DefaultLanguageIds(source_tokens.size()), value);
}

bool MutableDictionaryAccessor::Remove(const std::string& value) {
  absl::MutexLock lock(&mutex_);
  if (!available_ || IsValueTooLong(value)) return false;
  return RemoveByValue(value);
}

// Expects mutex_ to be held. Keys are gathered under the reader lock, which is released before the
// writer lock is taken, so the iterator is gone before any removal. The answer is true once any
// key was found, even if a removal then fails.
bool MutableDictionaryAccessor::RemoveByValue(const std::string& value) {
  UserDictionary* held = dictionary();
  std::vector<std::string> keys;
  {
    absl::ReaderMutexLock dictionary_lock(held->mutex());
    std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
        held->GetTraverseByEntryValueIterator(DictionaryInterface::EXACT_MATCH));
    // A value that cannot be pushed or that has no entries yields false, and nothing is removed.
    if (it == nullptr || !it->Push(value)) return false;
    for (; !it->Done(); it->Next()) {
      std::string key;
      if (it->GetKey(&key)) keys.push_back(std::move(key));
    }
  }
  if (keys.empty()) return false;
  absl::WriterMutexLock dictionary_lock(held->mutex());
  for (const std::string& key : keys) held->Remove(key, value);
  return true;
}

bool MutableDictionaryAccessor::Clear() {
  absl::MutexLock lock(&mutex_);
  if (!available_) return false;
  UserDictionary* held = dictionary();
  absl::WriterMutexLock dictionary_lock(held->mutex());
  if (!held->Clear()) return false;
  // The cleared dictionary is stamped again with the accessor's version.
  held->SetVersion(version_);
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
