/*
 * Presents a set of token dictionaries, named by a serialized setting, as one dictionary. The
 * setting client calls OnSettingChanged, which releases everything, parses the setting, reads
 * per-dictionary iterator options, fetches each named data model from the data manager into a map
 * ordered by (category, language), folds the members' categories and languages into the manager's
 * own, and checks that all members agree on reversed token strings. Lookups pick a member by the
 * category in bits 29-31 of a token id and by the token's language. Iterators wrap one iterator
 * per member and send each query only to members whose key passes its filters. RefreshData and
 * ResetUserId reload from the stored setting when any held model has a nonzero tag.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"

#include <memory>
#include <set>
#include <utility>

#include "absl/container/flat_hash_set.h"
#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using token_utils::kCharacterTokenBit;
using token_utils::kUnknownTokenBit;
using token_utils::kAnyCategory;
using token_utils::kNoCategory;

// One setting type each, passed to the setting client with a count of 1; the constructor picks
// this one when forward_order is set.
const proto::SettingType kTokenDictionaryManagerForwardOrderDataSettingTypes[1] = {
    proto::FORWARD_TOKEN_DICTIONARY_DATA_SETTING};
const proto::SettingType kTokenDictionaryManagerDataSettingTypes[1] = {
    proto::TOKEN_DICTIONARY_DATA_SETTING};

namespace {

// Used as the language wildcard: a member or a query with this language passes any language
// filter, and mixed member languages fold to it.
constexpr int32_t kAnyLanguage = 26;
// Merged BFS status ids keep the member's own status in the low 48 bits and the member's index
// above them; for example, member 2 with status 0x1234 gives (2 << 48) | 0x1234.
constexpr int kMemberShift = 48;
// Member status bits at 48 and above are dropped when merging, so a member status must fit in 48
// bits to come back intact.
constexpr uint64_t kMemberStatusMask = (uint64_t{1} << kMemberShift) - 1;

using CategoryLanguage = std::pair<int32_t, int32_t>;

// Takes bits 29-31 of the id, so the result is always 0..7; for example, id (3 << 29) | 5 gives 3.
int32_t CategoryOf(uint64_t token_id) { return static_cast<int32_t>((token_id >> 29) & 7); }

// Whether a member of `member` (category, language) takes a query for `category` and `language`.
bool PassesFilters(const CategoryLanguage& member, int32_t category, int32_t language) {
  // A wildcard on either side passes; for example, member (1, 26) with query category 2 fails
  // here, while query kAnyCategory passes.
  if (category != kAnyCategory && member.first != kAnyCategory && member.first != category) {
    return false;
  }
  // Same rule for language: member (1, 26) passes a query for language 5 because the member is the
  // language wildcard.
  return language == kAnyLanguage || member.second == kAnyLanguage || member.second == language;
}

// Depth-first search over several member iterators at once. Level 0 holds every member iterator
// (owned); each push adds a level of the iterators of the level below that still match, so a pop
// returns to exactly the members that took the popped segment. The position walks the top level,
// skipping members that are done.
class DFSMergedIterator {
 public:
  // Starts with level 0, which holds every member iterator; it is never popped.
  DFSMergedIterator() : levels_(1) {}
  ~DFSMergedIterator() {
    // Only level 0 is destroyed, because upper levels hold subsets of the same pointers and
    // destroying them too would destroy members twice.
    for (TokenDictionaryIterator* iterator : levels_.front()) iterator->Destroy();
  }
  DFSMergedIterator(const DFSMergedIterator&) = delete;
  DFSMergedIterator& operator=(const DFSMergedIterator&) = delete;

  void AddIterator(TokenDictionaryIterator* iterator, const CategoryLanguage& key) {
    // Keys are looked up by iterator pointer when a push filters members.
    keys_[iterator] = key;
    levels_.front().push_back(iterator);
  }

  bool Push(bool source, int32_t category, int32_t language, absl::string_view text) {
    // Fails when no member was added.
    if (levels_.empty() || levels_.front().empty()) return false;
    std::vector<TokenDictionaryIterator*> retained;
    // Only members of the current top level are tried; a member skipped by the filters is not
    // pushed and is left out of the new level.
    for (TokenDictionaryIterator* iterator : levels_.back()) {
      if (!PassesFilters(keys_[iterator], category, language)) continue;
      const bool matches = source ? iterator->PushSource(category, language, text)
                                  : iterator->PushTarget(category, language, text);
      if (matches) retained.push_back(iterator);
    }
    // When no member matched, no level is added, so a later Pop does not undo this failed push.
    if (retained.empty()) return false;
    levels_.push_back(std::move(retained));
    // The position restarts at the first member of the new level that is not done.
    position_ = 0;
    FindNextMatched();
    return true;
  }

  bool PushSeparator() {
    // Needs at least one pushed segment; the separator goes to every top-level member without
    // adding a level.
    if (levels_.size() < 2 || levels_.front().empty()) return false;
    for (TokenDictionaryIterator* iterator : levels_.back()) iterator->PushSeparator();
    position_ = 0;
    FindNextMatched();
    return true;
  }

  bool Pop() {
    // Level 0 cannot be popped, so this returns false when no segment is pushed.
    if (levels_.size() < 2) return false;
    // Pops exactly the members that took this level's segment, then returns to the level below.
    for (TokenDictionaryIterator* iterator : levels_.back()) iterator->Pop();
    levels_.pop_back();
    // Back at level 0 no position is searched, since Current answers null there.
    if (levels_.size() >= 2) {
      position_ = 0;
      FindNextMatched();
    }
    return true;
  }

  void Reset() {
    // Every member is reset and every level above 0 dropped.
    for (TokenDictionaryIterator* iterator : levels_.front()) iterator->Reset();
    levels_.resize(1);
    position_ = 0;
  }

  int GetNumQuerySegments() const {
    // The count is read from the last member of the top level; at level 0 that is the last member
    // added.
    return levels_.back().empty() ? 0 : levels_.back().back()->GetNumQuerySegments();
  }

  // The member iterator at the position; null when the merge has no match (no segment pushed, or
  // every member of the top level done).
  TokenDictionaryIterator* Current() const {
    // Null at level 0 and once the position has passed every member of the top level.
    if (levels_.size() < 2 || position_ >= levels_.back().size()) return nullptr;
    return levels_.back()[position_];
  }

  // Advances the current member, moving on to the next member when it is done.
  void Advance() {
    // Moves within one member until it is done, then FindNextMatched moves the position to the
    // next member with a match.
    TokenDictionaryIterator* current = Current();
    if (current == nullptr) return;
    current->Next();
    FindNextMatched();
  }

 private:
  void FindNextMatched() {
    // Members that are already done are skipped, so Current always names a member with a match or
    // nothing.
    const std::vector<TokenDictionaryIterator*>& top = levels_.back();
    while (position_ < top.size() && top[position_]->Done()) ++position_;
  }

  absl::flat_hash_map<const TokenDictionaryIterator*, CategoryLanguage> keys_;
  std::vector<std::vector<TokenDictionaryIterator*>> levels_;
  size_t position_ = 0;
};

// The manager's depth-first iterator. Matches are gathered lazily from the merge on the first
// read after a change of the query, so that target matches can be de-duplicated.
class ManagerIterator : public TokenDictionaryIterator {
 public:
  explicit ManagerIterator(std::unique_ptr<DFSMergedIterator> merged)
      : merged_(std::move(merged)) {}

  // Each push clears gathered matches so the next read gathers them again for the new query.
  bool PushSource(int category, int language, const absl::string_view& text) override {
    source_mode_ = true;
    ClearPrepared();
    return merged_->Push(/*source=*/true, category, language, text);
  }
  bool PushTarget(int category, int language, const absl::string_view& text) override {
    source_mode_ = false;
    ClearPrepared();
    return merged_->Push(/*source=*/false, category, language, text);
  }
  bool PushSeparator() override {
    ClearPrepared();
    return merged_->PushSeparator();
  }
  bool Pop() override {
    ClearPrepared();
    return merged_->Pop();
  }
  int GetNumQuerySegments() const override { return merged_->GetNumQuerySegments(); }

  // Gathers matches on first use; the value is a copy taken when gathering.
  bool GetTokenValue(TokenValue* value) const override {
    Prepare();
    if (Done() || value == nullptr) return false;
    *value = matches_[index_].first;
    return true;
  }
  float GetScore() const override {
    Prepare();
    return index_ < matches_.size() ? matches_[index_].second : 0.0f;
  }
  bool Done() const override {
    // Before gathering, Done asks the merge whether any member has a match; afterwards, whether
    // the gathered list is used up.
    if (prepared_) return index_ >= matches_.size();
    return merged_->Current() == nullptr;
  }
  void Next() override {
    // Gathers first, so the first Next moves past the first gathered match rather than advancing
    // the merge.
    Prepare();
    ++index_;
  }
  void Reset() override {
    // Resets the merge and drops gathered matches.
    merged_->Reset();
    ClearPrepared();
  }
  // Deleting this frees merged_, whose destructor destroys every member iterator.
  void Destroy() override { delete this; }

 private:
  void ClearPrepared() {
    prepared_ = false;
    index_ = 0;
    matches_.clear();
  }

  // Drains the merge: Advance walks every member match to the end, so the merge holds no more
  // matches afterwards and gathering can happen only once per query change. Members whose
  // GetTokenValue fails are skipped. In target mode, a match whose (category, encoded string) was
  // already gathered is dropped, keeping the first in member order; scores are read while
  // gathering.
  void Prepare() const {
    if (prepared_) return;
    absl::flat_hash_set<std::pair<int32_t, std::string>> seen;
    for (TokenDictionaryIterator* member = merged_->Current(); member != nullptr;
         merged_->Advance(), member = merged_->Current()) {
      TokenValue value;
      if (!member->GetTokenValue(&value)) continue;
      if (!source_mode_ && !seen.emplace(CategoryOf(value.id), value.encoded_string).second) {
        continue;
      }
      matches_.emplace_back(std::move(value), member->GetScore());
    }
    prepared_ = true;
  }

  std::unique_ptr<DFSMergedIterator> merged_;
  bool source_mode_ = true;
  // Mutable because Prepare runs from the const readers.
  mutable bool prepared_ = false;
  mutable size_t index_ = 0;
  mutable std::vector<std::pair<TokenValue, float>> matches_;
};

// The manager's breadth-first iterator: every member iterator sees the inputs its dictionary
// passes, and the entries of a prepared vertex come member by member.
class BFSMergedIterator : public TokenDictionaryBFSIterator {
 public:
  BFSMergedIterator() = default;
  ~BFSMergedIterator() override {
    // Owns every member and destroys each one here.
    for (TokenDictionaryBFSIterator* member : members_) member->Destroy();
  }
  BFSMergedIterator(const BFSMergedIterator&) = delete;
  BFSMergedIterator& operator=(const BFSMergedIterator&) = delete;

  void AddMember(TokenDictionaryBFSIterator* member, const CategoryLanguage& key) {
    keys_[member] = key;
    members_.push_back(member);
  }
  size_t member_count() const { return members_.size(); }
  // Reads as done until entries are prepared.
  void Invalidate() {
    prepared_vertex_ = 0;
    index_ = members_.size();
  }

  void Add(const TokenDictBFSIteratorInput& input) override {
    // An input ending at or before the prepared vertex invalidates the prepared entries; for
    // example, prepared vertex 5 and input.end 5 invalidate. The input goes only to members whose
    // key passes its category and language.
    if (prepared_vertex_ >= input.end) Invalidate();
    for (TokenDictionaryBFSIterator* member : members_) {
      if (PassesFilters(keys_[member], input.category, input.language)) member->Add(input);
    }
  }
  void PrepareEntries(int vertex) override {
    // The set of given character tokens is cleared for each vertex, so duplicates are dropped only
    // within one vertex.
    seen_.clear();
    for (TokenDictionaryBFSIterator* member : members_) member->PrepareEntries(vertex);
    prepared_vertex_ = vertex;
    index_ = FindFirstValidIterator(0);
  }
  void ResetFrom(int vertex) override {
    // Resetting at or before the prepared vertex invalidates its entries in the same way as Add.
    if (prepared_vertex_ >= vertex) Invalidate();
    for (TokenDictionaryBFSIterator* member : members_) member->ResetFrom(vertex);
  }

  bool GetStatusId(uint64_t* id) const override {
    uint64_t status = 0;
    // The member index is placed above bit 48 so the lookups below can send the id back to the
    // member that made it.
    if (Done() || id == nullptr || !members_[index_]->GetStatusId(&status)) return false;
    *id = (status & kMemberStatusMask) | (static_cast<uint64_t>(index_) << kMemberShift);
    return true;
  }
  bool GetReversedLatticeEdgePath(uint64_t id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    // MemberOf reads the member index from the high bits; the member gets back its own status from
    // the low 48 bits.
    const TokenDictionaryBFSIterator* member = MemberOf(id);
    return member != nullptr && member->GetReversedLatticeEdgePath(id & kMemberStatusMask, path);
  }
  bool GetPathRange(uint64_t id, lib::lattice::Range* range) const override {
    const TokenDictionaryBFSIterator* member = MemberOf(id);
    return member != nullptr && member->GetPathRange(id & kMemberStatusMask, range);
  }
  bool GetPathWeight(uint64_t id, float* weight) const override {
    const TokenDictionaryBFSIterator* member = MemberOf(id);
    return member != nullptr && member->GetPathWeight(id & kMemberStatusMask, weight);
  }
  uint32_t GetBitwiseProperty(uint64_t id) const override {
    const TokenDictionaryBFSIterator* member = MemberOf(id);
    // Unknown members give 0.
    return member == nullptr ? 0 : member->GetBitwiseProperty(id & kMemberStatusMask);
  }

  bool GetTokenValue(TokenValue* value) const override {
    if (Done() || value == nullptr) return false;
    *value = current_;
    return true;
  }
  float GetScore() const override { return Done() ? 0.0f : members_[index_]->GetScore(); }
  void Next() override {
    if (Done()) return;
    // Advances the current member, then searches again from the same index so that member's next
    // entry is checked before moving on.
    members_[index_]->Next();
    index_ = FindFirstValidIterator(index_);
  }
  bool Done() const override { return index_ >= members_.size(); }
  void SetPruner(BFSPrunerInterface* pruner) override {
    // Every member gets the same pruner.
    for (TokenDictionaryBFSIterator* member : members_) member->SetPruner(pruner);
  }
  void Destroy() override { delete this; }

 private:
  // The member a merged status id names, or null.
  const TokenDictionaryBFSIterator* MemberOf(uint64_t id) const {
    // An index at or past the member count names no member, so ids from a different member set
    // give null.
    const uint64_t index = id >> kMemberShift;
    return index < members_.size() ? members_[index] : nullptr;
  }

  // The first member from `index` on with an entry to give, reading its entry into current_ and
  // skipping character tokens given before; the member count when there is none.
  size_t FindFirstValidIterator(size_t index) {
    // Non-character tokens return at once. A character token is given once per key of its path
    // range start (high 32 bits) and its category (low bits) together with its encoded string; for
    // example, start 7 and category 3 give key (7 << 32) | 3. A repeat advances the member and
    // checks it again.
    while (index < members_.size()) {
      TokenDictionaryBFSIterator* member = members_[index];
      if (member->Done()) {
        ++index;
        continue;
      }
      member->GetTokenValue(&current_);
      if ((current_.id & kCharacterTokenBit) == 0) return index;
      uint64_t status = 0;
      lib::lattice::Range range;
      member->GetStatusId(&status);
      member->GetPathRange(status, &range);
      const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(range.start)) << 32) |
                           static_cast<uint64_t>(CategoryOf(current_.id));
      if (seen_.emplace(key, current_.encoded_string).second) return index;
      member->Next();
    }
    return members_.size();
  }

  absl::flat_hash_map<const TokenDictionaryBFSIterator*, CategoryLanguage> keys_;
  std::vector<TokenDictionaryBFSIterator*> members_;
  // Starts at 0, so before any PrepareEntries call an input ending at vertex 0 or a ResetFrom(0)
  // invalidates.
  int64_t prepared_vertex_ = 0;
  size_t index_ = 0;
  TokenValue current_;
  std::set<std::pair<uint64_t, std::string>> seen_;
};

}  // namespace

// The setting client receives this object as its listener and one setting type, chosen by
// forward_order.
TokenDictionaryManager::TokenDictionaryManager(DataManagerInterface* data_manager,
                                               SettingManagerInterface* setting_manager,
                                               const std::string& engine_id,
                                               const std::string& user_id, bool forward_order)
    : engine_id_(engine_id),
      user_id_(user_id),
      forward_order_(forward_order),
      data_manager_(data_manager),
      setting_client_(setting_manager, engine_id, user_id,
                      forward_order ? kTokenDictionaryManagerForwardOrderDataSettingTypes
                                    : kTokenDictionaryManagerDataSettingTypes,
                      1, this) {}

TokenDictionaryManager::~TokenDictionaryManager() = default;

proto::SettingType TokenDictionaryManager::setting_type() const {
  return forward_order_ ? proto::FORWARD_TOKEN_DICTIONARY_DATA_SETTING
                        : proto::TOKEN_DICTIONARY_DATA_SETTING;
}

// The type is ignored because the client subscribes to a single type.
void TokenDictionaryManager::OnSettingChanged(proto::SettingType /*type*/,
                                              const std::string& setting) {
  ReloadTokenDictionaryData(setting);
}

bool TokenDictionaryManager::RefreshData() {
  // When the setting refresh reports true, returns true without checking the held models;
  // otherwise reloads only when a held model has a nonzero tag.
  if (setting_client_.RefreshSetting()) return true;
  return RefreshTokenDictionaryDataIfObsoleted();
}

bool TokenDictionaryManager::ResetUserId(const std::string& user_id) {
  // The user id is stored before the refresh, so a reload uses the new one.
  user_id_ = user_id;
  setting_client_.ResetUserId(user_id);
  return RefreshTokenDictionaryDataIfObsoleted();
}

void TokenDictionaryManager::ReleaseTokenDictionaries() {
  // Dropping the members releases their model references; options are dropped too because their
  // keys point into those models.
  dictionaries_.clear();
  iterator_options_.clear();
}

std::vector<const proto::TokenDictionaryMetaData*>
TokenDictionaryManager::GetTokenDictionaryMetaDatas() const {
  std::vector<const proto::TokenDictionaryMetaData*> meta_datas;
  for (const auto& [key, member] : dictionaries_) {
    const proto::TokenDictionaryMetaData* meta_data =
        member.dictionary->GetTokenDictionaryMetaData();
    if (meta_data != nullptr) meta_datas.push_back(meta_data);
  }
  return meta_datas;
}

const TokenDictionaryInterface* TokenDictionaryManager::FetchTokenDictionary(
    const std::string& data_id, ModelHandle* handle) const {
  // The handle takes the reference; it is reset when the model is not a token dictionary, so no
  // reference is kept for a null result.
  handle->reset(data_manager_->RefAndGetDataModel(data_id));
  if (*handle == nullptr) return nullptr;
  const auto* dictionary = dynamic_cast<const TokenDictionaryInterface*>((*handle)->value());
  if (dictionary == nullptr) handle->reset();
  return dictionary;
}

void TokenDictionaryManager::ReloadTokenDictionaryData(const std::string& setting) {
  // Everything is released before parsing, so an unparsable setting leaves the manager with no
  // dictionaries.
  ReleaseTokenDictionaries();
  proto::TokenDictionaryDataSetting parsed;
  if (!parsed.ParseFromString(setting)) {
    LOG(ERROR) << "Unable to parse dictionary setting string.";
    return;
  }
  // Options are read before the dictionaries and are keyed by dictionary pointer.
  ReadIteratorOptions(parsed);
  ReadDictionaries(parsed);
  ReadTokenStringReversed();
}

void TokenDictionaryManager::ReadIteratorOptions(const proto::TokenDictionaryDataSetting& setting) {
  for (const proto::DictionaryIteratorOptions& entry : setting.dictionary_iterator_options()) {
    ModelHandle handle;
    const TokenDictionaryInterface* dictionary = FetchTokenDictionary(entry.data_id(), &handle);
    if (dictionary == nullptr) {
      LOG(ERROR) << "Unknown token dictionary data id (in dict iter options) : "
                 << entry.data_id();
      continue;
    }
    // The data manager keeps its own reference, so the pointer stays valid after ours is dropped.
    iterator_options_.emplace(
        dictionary, DictionaryIteratorOptions{entry.trie_iterator_flag_1(),
                                              entry.trie_iterator_flag_2()});
  }
}

void TokenDictionaryManager::ReadDictionaries(const proto::TokenDictionaryDataSetting& setting) {
  // With no data ids the manager has no category and the language wildcard.
  if (setting.data_id().empty()) {
    category_ = kNoCategory;
    language_ = kAnyLanguage;
    return;
  }
  int32_t category = kNoCategory;
  int32_t language = -1;  // nothing found yet
  // Folds members in setting order: categories 1 and 1 give 1, while 1 and 2 give kAnyCategory;
  // languages 5 and 5 give 5, while 5 and 7 give 26.
  for (const std::string& data_id : setting.data_id()) {
    ModelHandle handle;
    const TokenDictionaryInterface* dictionary = FetchTokenDictionary(data_id, &handle);
    if (dictionary == nullptr) {
      LOG(ERROR) << "Unknown token dictionary data id : " << data_id;
      continue;
    }
    const int32_t c = dictionary->GetCategory();
    const int32_t l = dictionary->GetLanguage();
    // A second dictionary with a taken key is dropped here but still counts in the fold below.
    dictionaries_.emplace(CategoryLanguage(c, l), Member{std::move(handle), dictionary});
    if (category == kNoCategory) {
      category = c;
    } else if (category != kAnyCategory && category != c) {
      category = kAnyCategory;
    }
    if (language == -1) {
      language = l;
    } else if (language != kAnyLanguage && language != l) {
      language = kAnyLanguage;
    }
  }
  category_ = category;
  // When every fetch failed, the language becomes the wildcard and the category stays kNoCategory.
  language_ = language == -1 ? kAnyLanguage : language;
}

void TokenDictionaryManager::ReadTokenStringReversed() {
  if (dictionaries_.empty()) return;
  auto it = dictionaries_.begin();
  // The member with the lowest key sets the flag; a mismatch is only logged and does not change
  // it.
  token_string_reversed_ = it->second.dictionary->IsTokenStringReversed();
  for (++it; it != dictionaries_.end(); ++it) {
    if (it->second.dictionary->IsTokenStringReversed() != token_string_reversed_) {
      LOG(ERROR) << "All underlying token dictionaries must have the same"
                 << " IsUsingReversedToken setting.";
    }
  }
}

bool TokenDictionaryManager::RefreshTokenDictionaryDataIfObsoleted() {
  for (const auto& [key, member] : dictionaries_) {
    // Any member model with a nonzero tag triggers one reload of the whole current setting.
    if (member.handle->tag() == 0) continue;
    const std::string* setting = setting_client_.GetSetting(setting_type());
    if (setting == nullptr) {
      LOG(ERROR) << "Unable to get token dictionary data setting.";
      return false;
    }
    // The reload clears dictionaries_, which is being iterated, so the method must return right
    // after it.
    ReloadTokenDictionaryData(std::string(*setting));
    return true;
  }
  return false;
}

const TokenDictionaryInterface* TokenDictionaryManager::GetTokenDictionary(
    const TokenValue& value) const {
  const int32_t category = CategoryOf(value.id);
  // Character and unknown tokens take the first member of their category, the one with the lowest
  // language at or above 0; for example, with members (2, 5) and (2, 26), category 2 gives (2, 5).
  if ((value.id & (kCharacterTokenBit | kUnknownTokenBit)) != 0) {
    auto it = dictionaries_.lower_bound(CategoryLanguage(category, 0));
    if (it == dictionaries_.end() || it->first.first != category) return nullptr;
    return it->second.dictionary;
  }
  // Other tokens need an exact (category, language) member.
  auto it = dictionaries_.find(CategoryLanguage(category, value.language));
  return it == dictionaries_.end() ? nullptr : it->second.dictionary;
}

bool TokenDictionaryManager::UpdateEncodedString(TokenValue* value) const {
  if (value == nullptr) return false;
  const TokenDictionaryInterface* dictionary = GetTokenDictionary(*value);
  return dictionary != nullptr && dictionary->UpdateEncodedString(value);
}

bool TokenDictionaryManager::GetToken(const TokenValue& value, std::string* text) const {
  const TokenDictionaryInterface* dictionary = GetTokenDictionary(value);
  return dictionary != nullptr && dictionary->GetToken(value, text);
}

bool TokenDictionaryManager::GetTokenStringsFromEncodedString(
    int category, const std::string& encoded, int* position, std::vector<std::string>* texts,
    std::vector<int>* languages) const {
  // Needs a concrete category; the wildcard and no-category values are refused.
  if (category == kAnyCategory || category == kNoCategory || position == nullptr) return false;
  // Members of the category are tried in key order. A member may move the position yet return
  // false, so rounds repeat while a round moved it and stop with false once a full round leaves
  // the position unchanged.
  int walk_start = *position;
  while (true) {
    for (const auto& [key, member] : dictionaries_) {
      if (member.dictionary->GetCategory() != category) continue;
      if (member.dictionary->GetTokenStringsFromEncodedString(category, encoded, position, texts,
                                                              languages)) {
        return true;
      }
    }
    if (*position == walk_start) return false;
    walk_start = *position;
  }
}

TokenDictionaryIterator* TokenDictionaryManager::GetIterator() const {
  auto merged = std::make_unique<DFSMergedIterator>();
  bool any = false;
  for (const auto& [key, member] : dictionaries_) {
    TokenDictionaryIterator* iterator = member.dictionary->GetIterator();
    // Members without an iterator are left out; with none at all there is no iterator.
    if (iterator == nullptr) continue;
    merged->AddIterator(iterator, key);
    any = true;
  }
  if (!any) return nullptr;
  // The merge is reset before use, and the returned iterator owns it; the caller frees it through
  // Destroy.
  merged->Reset();
  return new ManagerIterator(std::move(merged));
}

TokenDictionaryBFSIterator* TokenDictionaryManager::GetBFSIterator() const {
  auto merged = std::make_unique<BFSMergedIterator>();
  for (const auto& [key, member] : dictionaries_) {
    TokenDictionaryBFSIterator* iterator = nullptr;
    auto options = iterator_options_.find(member.dictionary);
    if (options != iterator_options_.end()) {
      // The member's options are tried first when the setting named any for this dictionary.
      iterator = member.dictionary->GetBFSIterator(options->second);
    }
    // Some dictionaries offer their breadth-first iterator only without options.
    if (iterator == nullptr) iterator = member.dictionary->GetBFSIterator();
    if (iterator != nullptr) merged->AddMember(iterator, key);
  }
  if (merged->member_count() == 0) return nullptr;
  // Invalidated so that it reads as done until PrepareEntries; the caller takes ownership and
  // frees it through Destroy.
  merged->Invalidate();
  return merged.release();
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
