/*
 * Keeps one manager reference for each subscribed setting type and turns re-reads into delegate
 * calls. ReadSettings is the single path behind both RefreshSetting and ResetUserId. For each
 * subscription it fetches a fresh handle from the manager, compares texts through TextOf, swaps
 * the held reference and reports a differing text, then calls AfterSettingsChanged once at the
 * end. Handles stay null until the first read, and a held handle with tag 1 is one the manager has
 * since replaced or withdrawn.
 */
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Maps a null handle, or a handle whose string is null, to one shared empty string, so a missing
// setting and an empty one compare equal and neither counts as a change. The empty string is
// allocated once and never freed, so the returned reference is valid whenever it is used.
const std::string& TextOf(const TaggedRefcountedPtr<std::string>* setting) {
  static const std::string* const kEmpty = new std::string();
  if (setting == nullptr || setting->value() == nullptr) return *kEmpty;
  return *setting->value();
}

}  // namespace

SettingClient::SettingClient(SettingManagerInterface* manager, const std::string& engine_id,
                             const std::string& user_id, const proto::SettingType* types,
                             int type_count, SettingDelegate* delegate)
    : SettingClient(manager, engine_id, user_id, "", types, type_count, delegate) {}

SettingClient::SettingClient(SettingManagerInterface* manager, const std::string& engine_id,
                             const std::string& user_id, const std::string& version,
                             const proto::SettingType* types, int type_count,
                             SettingDelegate* delegate)
    : manager_(manager),
      versioned_engine_id_(SettingManagerInterface::GetVersionedEngineID(engine_id, version)),
      user_id_(user_id),
      delegate_(delegate) {
  // Every given type gets its own entry with a null handle, duplicates included.
  for (int i = 0; i < type_count; ++i) subscriptions_.push_back({types[i]});
}

SettingClient::~SettingClient() {
  for (Subscription& subscription : subscriptions_) {
    // Entries never fetched, or whose last fetch found nothing, hold null and own no reference.
    if (subscription.setting != nullptr) subscription.setting->DecRef();
  }
}

bool SettingClient::ResetUserId(const std::string& user_id) {
  if (user_id != user_id_) user_id_ = user_id;
  return ReadSettings(/*force=*/true);
}

bool SettingClient::RefreshSetting() { return ReadSettings(/*force=*/false); }

bool SettingClient::ReadSettings(bool force) {
  bool changed = false;
  for (Subscription& subscription : subscriptions_) {
    // Without force, a held handle whose tag is not 1 is still current and is kept; null handles
    // and tag-1 handles are fetched again.
    if (!force && subscription.setting != nullptr && subscription.setting->tag() != 1) continue;
    TaggedRefcountedPtr<std::string>* fresh =
        manager_->RefAndGetSetting(versioned_engine_id_, user_id_, subscription.type);
    const std::string new_text = TextOf(fresh);
    // The held text is compared before DecRef on the old handle, because that reference may be the
    // last one keeping its string alive.
    const bool differs = new_text != TextOf(subscription.setting);
    if (subscription.setting != nullptr) subscription.setting->DecRef();
    subscription.setting = fresh;
    // The same text under a new handle, as after re-enrolling an identical value, still swaps the
    // handle but reports nothing.
    if (differs) {
      delegate_->OnSettingChanged(subscription.type, new_text);
      changed = true;
    }
  }
  // Fires once per read, and only when at least one subscription reported a change.
  if (changed) delegate_->AfterSettingsChanged();
  return changed;
}

TaggedRefcountedPtr<std::string>* SettingClient::FindSettingPtr(proto::SettingType type) const {
  for (const Subscription& subscription : subscriptions_) {
    // With a type subscribed twice, the first entry answers.
    if (subscription.type == type) return subscription.setting;
  }
  return nullptr;
}

const std::string* SettingClient::GetSetting(proto::SettingType type) const {
  const TaggedRefcountedPtr<std::string>* setting = FindSettingPtr(type);
  // Null before the first read and after a read found no setting; an enrolled empty value gives a
  // non-null empty string.
  return setting == nullptr ? nullptr : setting->value();
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
