/*
 * Holds the token expanders named by the engine's token-expander setting, grouped by expansion
 * type, and chains them into one iterator. ReloadTokenExpansionData turns the setting's data ids
 * into held model handles, each paired with its expander pointer; setting changes and obsolete
 * models both lead there. GetIterator gathers one iterator per held expander of the requested
 * types into a ManagerIterator. Its Reset passes the token through each iterator in turn and
 * merges equal results in an ordered map.
 */
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"

#include <algorithm>
#include <utility>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/setting_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {

const proto::SettingType kTokenExpanderManagerSettingTypes[1] = {
    proto::TOKEN_EXPANDER_DATA_SETTING};

// Done from construction until the first Reset, because position_ starts at the end of the still
// empty map.
class TokenExpanderManager::ManagerIterator : public TokenExpanderInterface::Iterator {
 public:
  // Takes ownership of the chained iterators.
  explicit ManagerIterator(std::vector<TokenExpanderInterface::Iterator*> chain)
      : chain_(std::move(chain)), position_(results_.end()) {}

  ~ManagerIterator() override {
    for (TokenExpanderInterface::Iterator* iterator : chain_) iterator->Destroy();
  }

  // Answers true even when the chain leaves nothing. Seeding the token at score 0 makes an empty
  // chain yield the token alone at 0.
  bool Reset(const TokenValue& token) override {
    results_.clear();
    results_.emplace(token, 0.0f);
    for (TokenExpanderInterface::Iterator* iterator : chain_) ExpandThrough(iterator);
    position_ = results_.begin();
    return true;
  }

  bool Get(TokenValue* value, float* score) const override {
    if (Done()) return false;
    if (value != nullptr) *value = position_->first;
    if (score != nullptr) *score = position_->second;
    return true;
  }

  void Next() override {
    if (!Done()) ++position_;
  }

  bool Done() const override { return position_ == results_.end(); }

  void Destroy() override { delete this; }

 private:
  using Results = std::map<TokenValue, float, TokenValueComparator>;

  // Replaces the results by what `iterator` makes of each of them.
  void ExpandThrough(TokenExpanderInterface::Iterator* iterator) {
    // The clear empties the moved-from map before reuse. E.g. {low: -3, high: -1} through a
    // category-2 expander: low becomes high at -3.5 first in map order, and the refused high then
    // keeps that score.
    Results previous = std::move(results_);
    results_.clear();
    TokenValue expanded;
    for (const auto& [value, score] : previous) {
      if (!iterator->Reset(value)) {
        results_.emplace(value, score);  // an equal result already there keeps its score
        continue;
      }
      // A failed Get skips one expansion but still advances.
      for (; !iterator->Done(); iterator->Next()) {
        float expansion_score = 0.0f;
        if (!iterator->Get(&expanded, &expansion_score)) continue;
        const float total = score + expansion_score;
        auto [it, inserted] = results_.emplace(expanded, total);
        // Two paths to one value keep the higher sum: -9 and -1 + -0.5 leave -1.5.
        if (!inserted) it->second = std::max(it->second, total);
      }
    }
  }

  std::vector<TokenExpanderInterface::Iterator*> chain_;
  Results results_;
  Results::const_iterator position_;
};

// The client gets this manager as its delegate, so setting changes arrive through
// OnSettingChanged.
TokenExpanderManager::TokenExpanderManager(DataManagerInterface* data_manager,
                                           SettingManagerInterface* setting_manager,
                                           const std::string& engine_id,
                                           const std::string& user_id)
    : data_manager_(data_manager),
      setting_client_(setting_manager, engine_id, user_id, kTokenExpanderManagerSettingTypes, 1,
                      this),
      engine_id_(engine_id),
      user_id_(user_id) {}

TokenExpanderManager::~TokenExpanderManager() = default;

void TokenExpanderManager::OnSettingChanged(proto::SettingType /*type*/,
                                            const std::string& setting) {
  ReloadTokenExpansionData(setting);
}

// The obsolete check catches a model replaced under an unchanged setting text.
void TokenExpanderManager::RefreshData() {
  setting_client_.RefreshSetting();
  RefreshTokenExpansionDataIfObsoleted();
}

void TokenExpanderManager::ResetUserId(const std::string& user_id) {
  user_id_ = user_id;
  setting_client_.ResetUserId(user_id);
  RefreshTokenExpansionDataIfObsoleted();
}

void TokenExpanderManager::Reset() { expanders_.clear(); }

bool TokenExpanderManager::IsExpanderSupported(proto::TokenExpansionType type) const {
  auto it = expanders_.find(type);
  return it != expanders_.end() && !it->second.empty();
}

TokenExpanderInterface::Iterator* TokenExpanderManager::GetIterator(
    absl::Span<const proto::TokenExpansionType> types) const {
  std::vector<TokenExpanderInterface::Iterator*> chain;
  for (proto::TokenExpansionType type : types) {
    auto it = expanders_.find(type);
    if (it == expanders_.end()) continue;
    for (const HeldExpander& held : it->second) {
      TokenExpanderInterface::Iterator* iterator = held.expander->GetIterator();
      if (iterator != nullptr) chain.push_back(iterator);
    }
  }
  return new ManagerIterator(std::move(chain));
}

void TokenExpanderManager::ReloadTokenExpansionData(const std::string& setting) {
  // Cleared first, so a setting that fails to parse leaves no expanders and releases the old
  // handles.
  expanders_.clear();
  std::vector<std::string> data_ids;
  if (!setting_utils::ParseDataIds(setting, &data_ids)) {
    LOG(ERROR) << "Parse token expansion setting failed.";
    return;
  }
  for (const std::string& data_id : data_ids) {
    // The handle keeps the model alive while its expander pointer is held.
    refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>> handle(
        data_manager_->RefAndGetDataModel(data_id));
    // A model of another kind is as good as none.
    const TokenExpanderInterface* expander =
        handle == nullptr ? nullptr
                          : dynamic_cast<const TokenExpanderInterface*>(handle->value());
    if (expander == nullptr) {
      LOG(ERROR) << "Could not find token expander interface with id " << data_id;
      continue;
    }
    const proto::TokenExpansionType type = expander->GetExpansionType();
    if (type == proto::UNDEFINED) {
      LOG(ERROR) << "The type of token expander " << data_id << "is invalid.";
      continue;
    }
    // Setting order here becomes the order of that type's iterators in the chain.
    expanders_[type].push_back({std::move(handle), expander});
  }
}

// A nonzero tag marks a held model as obsolete; one such model is enough for a full reload.
void TokenExpanderManager::RefreshTokenExpansionDataIfObsoleted() {
  for (const auto& [type, held_expanders] : expanders_) {
    for (const HeldExpander& held : held_expanders) {
      if (held.handle->tag() == 0) continue;
      const std::string* setting = setting_client_.GetSetting(proto::TOKEN_EXPANDER_DATA_SETTING);
      if (setting != nullptr) {
        // Copied: the reload may drop the client's value.
        ReloadTokenExpansionData(std::string(*setting));
      }
      // Returns because the reload cleared expanders_ under the loop; with no setting, the old
      // expanders stay.
      return;
    }
  }
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
