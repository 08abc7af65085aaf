/*
 * Merges several dictionaries, chosen by a dictionary setting and tuned by a generation model
 * setting, into one model that answers token, word and lattice queries. A setting client calls
 * OnSettingChanged, which rebuilds the list of members, the per-member settings and one score
 * interpolator per user dictionary. Merged entry ids keep the member index in their low 8 bits and
 * the member's own id above them. Depth-first queries go through DFSMergerIterator and then
 * DFSManagerIterator or ExactMatchValueIterator. Breadth-first queries go through
 * BFSMergerIterator and then BFSIteratorImpl. Each query de-duplicates matches by value
 * fingerprint and merges their scores by dictionary type.
 */
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "compat/absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/lib/internal/coding_utils.h"
#include "util/hash/crc.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Member indexes are packed into the low 8 bits of entry and status ids, so at most 256 members
// can be addressed.
constexpr int kMaxMembers = 256;
// One hash slot for each possible 16-bit value fingerprint.
constexpr int kFingerprintSlots = 1 << 16;
// Initial capacity of the entry and used-slot vectors, so small queries do not reallocate.
constexpr size_t kReservedEntries = 1024;

using DataSetting = proto::DictionaryDataSetting;

// The CRC-16 of `text`, the fingerprint of a value its dictionary cannot fingerprint.
uint16_t Crc16(const std::string& text) {
  const CRC* crc = CRC::Default(16, 0);
  uint64_t lo = 0;
  uint64_t hi = 0;
  crc->Empty(&lo, &hi);
  crc->Extend(&lo, &hi, text.data(), static_cast<int64_t>(text.size()));
  // Only the low 16 bits of the running CRC value are kept as the fingerprint.
  return static_cast<uint16_t>(lo & 0xFFFF);
}

// The first min(size, 8) bytes of `chunk` as a little-endian number.
uint64_t ReadLittleEndian64(const MemoryChunk& chunk) {
  const size_t size = chunk.GetSize() < 8 ? chunk.GetSize() : 8;
  const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.GetConstBasePointer());
  uint64_t value = 0;
  // Byte i lands in bits 8*i and up; for bytes {0x05, 0x01, 0x02} the result is 0x020105.
  for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}

}  // namespace

// What one match's payloads say.
struct ParsedPayload {
  float token_score = 0;
  float value_score = 0;
  // Filled only from bits 8 to 31 of the value payload (24 bits), or from the model's user word id
  // for user dictionaries.
  uint32_t word_id = 0;
  uint32_t aux_id = 0;
  uint32_t flags = 0;
};

// The depth-first iterators of the members, advanced together.
class GenerationModel::DFSMergerIterator {
 public:
  // One member whose dictionary returned an iterator; dictionary_index is the member's index in
  // the model, not its position in items_.
  struct Item {
    uint64_t dictionary_index;
    DictionaryType type;
    proto::DataSourceType source;
    int32_t category;
    DictionaryInterface::Iterator* iterator;  // owned
    const DictionaryInterface* dictionary;
  };

  // Key iterators in token mode, value iterators otherwise.
  DFSMergerIterator(const GenerationModel* model, bool token_mode,
                    DictionaryInterface::LookupType lookup)
      : model_(model), token_mode_(token_mode), lookup_(lookup) {
    // Members are visited in model order, so matches are later produced member by member in that
    // same order.
    const std::vector<Member>& members = model->members();
    for (size_t i = 0; i < members.size(); ++i) {
      const DictionaryInterface* dictionary = members[i].dictionary;
      DictionaryInterface::Iterator* iterator = token_mode ? dictionary->GetKeyIterator(lookup)
                                                           : dictionary->GetValueIterator(lookup);
      // A member that offers no iterator for this lookup type takes no part in the query.
      if (iterator == nullptr) continue;
      items_.push_back(Item{i, members[i].type, members[i].source,
                            dictionary->GetSupportedTokenCategory(), iterator, dictionary});
    }
  }
  ~DFSMergerIterator() {
    for (Item& item : items_) item.iterator->Destroy();
  }
  DFSMergerIterator(const DFSMergerIterator&) = delete;
  DFSMergerIterator& operator=(const DFSMergerIterator&) = delete;

  // Extends the query by one segment, but only on iterators that already sit at the current depth
  // and whose token category matches; -1 on either side matches any category. The depth grows if
  // at least one iterator accepted the text. Iterators that refused stay at a lower depth and are
  // skipped as invalid until a matching Pop.
  bool Push(int32_t category, absl::string_view text) {
    bool pushed = false;
    for (Item& item : items_) {
      if (item.iterator->GetNumQuerySegments() != depth_) continue;
      if (category != -1 && item.category != -1 && item.category != category) continue;
      if (item.iterator->Push(text)) pushed = true;
    }
    if (pushed) ++depth_;
    current_ = 0;
    SkipInvalid();
    return pushed;
  }

  // Returns false at the root without touching any iterator.
  bool Pop() {
    if (depth_ == 0) return false;
    --depth_;
    for (Item& item : items_) {
      // Only iterators that reached the popped depth are popped; for example, after a push
      // accepted by A but refused by B, popping to depth 0 pops A and leaves B alone.
      if (item.iterator->GetNumQuerySegments() > depth_) item.iterator->Pop();
    }
    return true;
  }

  void Reset() {
    for (Item& item : items_) item.iterator->Reset();
    depth_ = 0;
    current_ = 0;
  }

  // Precondition for current(), Advance() and the payload readers.
  bool HasCurrent() const { return current_ < items_.size(); }
  const Item& current() const { return items_[current_]; }

  // All matches of one item are used up before moving on to the next valid item. The caller must
  // check HasCurrent() first.
  void Advance() {
    items_[current_].iterator->Next();
    if (items_[current_].iterator->Done()) {
      ++current_;
      SkipInvalid();
    }
  }

  // Reads the current match's payloads.
  ParsedPayload ParsePayload() const {
    ParsedPayload parsed;
    const Item& item = current();
    MemoryChunk chunk;
    // The first byte of the key-value payload is the encoded token score; if it is missing,
    // token_score stays 0.
    if (item.iterator->GetKeyValuePayload(&chunk) && chunk.GetSize() > 0) {
      parsed.token_score =
          model_->DecodeScore(static_cast<uint8_t>(chunk.GetConstBasePointer()[0]));
    }
    const bool is_user = item.type == DataSetting::USER_DICTIONARY;
    // In token mode, user and optional dictionaries carry only a token score, so their value
    // payload is not read.
    if (token_mode_ && (is_user || item.type == DataSetting::OPTIONAL_DICTIONARY)) {
      if (is_user) parsed.word_id = model_->user_word_id();
      return parsed;
    }
    MemoryChunk value_chunk;
    // Value payload layout: byte 0 is the score, bytes 1 to 3 are the word id, byte 4 is the
    // flags, and bytes 5 to 7 are the aux id. A missing payload reads as 0.
    const uint64_t v = item.iterator->GetValuePayload(&value_chunk)
                           ? ReadLittleEndian64(value_chunk)
                           : 0;
    parsed.value_score = model_->DecodeScore(static_cast<uint8_t>(v & 0xFF));
    parsed.word_id = static_cast<uint32_t>((v >> 8) & 0xFFFFFF);
    parsed.flags = static_cast<uint32_t>((v >> 32) & 0xFF);
    parsed.aux_id = static_cast<uint32_t>(v >> 40);
    if (is_user) parsed.word_id = model_->user_word_id();
    return parsed;
  }

  // The current match's entry id, or kInvalidEntryId when the member gives none.
  uint64_t CurrentEntryId() const {
    uint64_t id = 0;
    if (!current().iterator->GetEntryId(&id)) return EntryData::kInvalidEntryId;
    // Packs the member index into the low 8 bits; for example, member id 0x12 from member 3
    // becomes 0x1203, which MemberOf decodes back.
    return (id << 8) | current().dictionary_index;
  }

  bool token_mode() const { return token_mode_; }
  DictionaryInterface::LookupType lookup() const { return lookup_; }

 private:
  // Only iterators at exactly the current depth that still have matches can be current.
  bool Valid(const Item& item) const {
    return item.iterator->GetNumQuerySegments() == depth_ && !item.iterator->Done();
  }
  void SkipInvalid() {
    while (current_ < items_.size() && !Valid(items_[current_])) ++current_;
  }

  const GenerationModel* model_;
  bool token_mode_;
  DictionaryInterface::LookupType lookup_;
  std::vector<Item> items_;
  // Number of segments pushed successfully on at least one iterator.
  int depth_ = 0;
  size_t current_ = 0;
};

namespace {

using Item = GenerationModel::DFSMergerIterator::Item;
using EntryData = GenerationModelInterface::EntryData;

// Merges a system match with value score `p.value_score` into `target`.
void MergeSystem(const EntryData& fresh, const ParsedPayload& p, EntryData* target) {
  // Keeps the system match with the higher value score; on a tie, the current target is kept only
  // if its token score is strictly higher.
  if (target->system_score > p.value_score) return;
  if (target->system_score == p.value_score && target->token_score > p.token_score) return;
  target->entry_id = fresh.entry_id;
  target->word_id = p.word_id;
  target->aux_id = p.aux_id;
  target->full_word = fresh.full_word;
  target->exact_match = fresh.exact_match;
  target->token_score = p.token_score;
  target->system_score = p.value_score;
  // User and optional scores are stored relative to the system token score, so they are recomputed
  // against the new one; for example, user token -2 and system token -5 give user_score 3.
  if (target->user_token_score != EntryData::kInvalidScore) {
    target->user_score = target->user_token_score - p.token_score;
  }
  if (target->optional_token_score != EntryData::kInvalidScore) {
    target->optional_score = target->optional_token_score - p.token_score;
  }
}

void MergeUser(const EntryData& fresh, const ParsedPayload& p, bool token_mode,
               EntryData* target) {
  if (token_mode) {
    target->user_token_score = p.token_score;
    // Relative to whatever system token score the target holds at this point, so the result
    // depends on the order in which members are visited.
    target->user_score = p.token_score - target->token_score;
  } else {
    target->user_score = p.value_score;
  }
  // The first id merged into the target is kept, so later user matches do not replace a system id.
  if (target->entry_id == EntryData::kInvalidEntryId) target->entry_id = fresh.entry_id;
  if (target->word_id == 0) target->word_id = p.word_id;
  target->full_word = fresh.full_word;
  // The member index of the user dictionary. It later selects which interpolator rescales the
  // entry.
  target->user_dictionary_index = static_cast<int32_t>(fresh.entry_id & 0xFF);
}

void MergeOptional(const EntryData& fresh, const ParsedPayload& p, bool token_mode,
                   EntryData* target) {
  if (token_mode) {
    // Keeps the best optional score among all optional matches merged into the target.
    if (target->optional_token_score == EntryData::kInvalidScore ||
        target->optional_token_score < p.token_score) {
      target->optional_token_score = p.token_score;
      target->optional_score = p.token_score - target->token_score;
    }
  } else if (target->optional_score == EntryData::kInvalidScore ||
             target->optional_score < p.value_score) {
    target->optional_score = p.value_score;
  }
  if (target->entry_id == EntryData::kInvalidEntryId) target->entry_id = fresh.entry_id;
  target->full_word = fresh.full_word;
}

void Merge(DataSetting::DictionaryType type, const EntryData& fresh, const ParsedPayload& p,
           bool token_mode, EntryData* target) {
  switch (type) {
    case DataSetting::SYSTEM_DICTIONARY:
      MergeSystem(fresh, p, target);
      break;
    case DataSetting::USER_DICTIONARY:
      MergeUser(fresh, p, token_mode, target);
      break;
    case DataSetting::OPTIONAL_DICTIONARY:
      MergeOptional(fresh, p, token_mode, target);
      break;
    default:
      break;
  }
  // Flags from every merged match accumulate, whatever the dictionary type.
  target->flags |= p.flags;
}

}  // namespace

// The de-duplicated entries of one depth-first query.
class GenerationModel::DFSManagerIterator {
 public:
  DFSManagerIterator(const GenerationModel* model, bool token_mode,
                     DictionaryInterface::LookupType lookup)
      : model_(model), merger_(model, token_mode, lookup), slots_(kFingerprintSlots, -1) {
    entries_.reserve(kReservedEntries);
    used_slots_.reserve(kReservedEntries);
  }

  bool Push(int32_t category, absl::string_view text) {
    // Entries are rebuilt only when the merger actually went one level deeper; a refused push
    // leaves the previous entries in place.
    if (!merger_.Push(category, text)) return false;
    PrepareMatchedEntries();
    return true;
  }
  bool Pop() {
    // Moving the cursor to the end makes Done() true, so the popped level's entries are no longer
    // exposed until the next push.
    cursor_ = entries_.size();
    return merger_.Pop();
  }
  void Reset() {
    merger_.Reset();
    Clear();
  }
  bool Done() const { return cursor_ >= entries_.size(); }
  void Next() {
    if (!Done()) ++cursor_;
  }
  // Decodes the entry's key as a string of uint32 ids and appends them to ids without clearing it.
  // Ids already decoded are appended even when decoding reports failure.
  bool GetTokenIds(std::vector<uint64_t>* ids) const {
    if (Done()) return false;
    std::string key;
    if (!model_->GetKey(entries_[cursor_].data.entry_id, &key)) return false;
    std::vector<uint32_t> decoded;
    const bool ok = coding_utils::DecodeUint32sFromString(key, &decoded);
    for (uint32_t id : decoded) ids->push_back(id);
    return ok;
  }
  bool GetWord(std::string* word) const {
    if (Done()) return false;
    // A null output only asks whether an entry is current.
    if (word == nullptr) return true;
    const uint64_t id = entries_[cursor_].data.entry_id;
    auto it = value_cache_.find(id);
    if (it != value_cache_.end()) {
      *word = it->second;
      return true;
    }
    return model_->GetValue(id, word);
  }
  bool GetEntryData(EntryData* data) const {
    if (Done()) return false;
    if (data != nullptr) *data = entries_[cursor_].data;
    return true;
  }

 private:
  struct Entry {
    EntryData data;
    int32_t next = -1;
  };

  void Clear() {
    value_cache_.clear();
    entries_.clear();
    cursor_ = 0;
    // Resetting only the slots that were used keeps Clear proportional to the number of entries
    // instead of to 65536 slots.
    for (uint16_t slot : used_slots_) slots_[slot] = -1;
    used_slots_.clear();
  }

  // The value string of `entry_id`, cached; null when unobtainable.
  const std::string* ValueOf(uint64_t entry_id) {
    // Value strings are fetched from the model once per entry id and then reused within one push.
    auto it = value_cache_.find(entry_id);
    if (it != value_cache_.end()) return &it->second;
    std::string value;
    if (!model_->GetValue(entry_id, &value)) return nullptr;
    return &value_cache_.emplace(entry_id, std::move(value)).first->second;
  }

  // Collects every match at the new depth into de-duplicated entries. Entries sharing a
  // fingerprint are chained through next, starting from slots_[fingerprint]. Two matches are
  // duplicates when their full_word flags agree and their value strings are equal. After merging,
  // every entry is rescaled by the interpolator of its user dictionary.
  void PrepareMatchedEntries() {
    Clear();
    const bool token_mode = merger_.token_mode();
    for (; merger_.HasCurrent(); merger_.Advance()) {
      const Item& item = merger_.current();
      EntryData fresh;
      // In this merger, lookup is fixed for the whole query, so exact_match is the same for every
      // entry.
      fresh.exact_match = merger_.lookup() == DictionaryInterface::EXACT_MATCH;
      fresh.full_word = item.dictionary->ValuesAreFullWords();
      fresh.data_source_mask = ConvertDataSourceTypeToMask(item.source);
      fresh.entry_id = merger_.CurrentEntryId();

      uint16_t fingerprint = 0;
      // Matches whose value string cannot be fetched when a fingerprint is needed are dropped.
      if (!item.iterator->GetValueFingerprint(&fingerprint)) {
        const std::string* value = ValueOf(fresh.entry_id);
        if (value == nullptr) continue;
        fingerprint = Crc16(*value);
      }
      // The slot holds the head of a chain, or -1 when no entry has this fingerprint yet.
      int32_t target = slots_[fingerprint];
      if (target == -1) {
        target = static_cast<int32_t>(entries_.size());
        slots_[fingerprint] = target;
        used_slots_.push_back(fingerprint);
        entries_.push_back(Entry{fresh, -1});
      } else {
        const std::string* value = ValueOf(fresh.entry_id);
        if (value == nullptr) continue;
        const std::string word = *value;  // the cache may grow while the chain is walked
        int32_t last = -1;
        int32_t found = -1;
        for (int32_t i = target; i != -1; i = entries_[i].next) {
          last = i;
          // A full-word value and a partial-word value with the same text stay separate entries.
          if (entries_[i].data.full_word != fresh.full_word) continue;
          const std::string* other = ValueOf(entries_[i].data.entry_id);
          if (other != nullptr && *other == word) {
            found = i;
            break;
          }
        }
        if (found != -1) {
          // Low id bytes that differ mean the same word came from another member.
          if ((entries_[found].data.entry_id & 0xFF) != (fresh.entry_id & 0xFF)) {
            entries_[found].data.single_source = false;
          }
          target = found;
        } else {
          target = static_cast<int32_t>(entries_.size());
          entries_[last].next = target;
          entries_.push_back(Entry{fresh, -1});
        }
      }
      // Each match, new or duplicate, is folded into its entry according to its dictionary type.
      Merge(item.type, fresh, merger_.ParsePayload(), token_mode, &entries_[target].data);
    }
    // Member indexes that are out of range, such as a negative one, fall back to the shared
    // interpolator 0.
    for (Entry& entry : entries_) {
      model_->InterpolatorOfMember(entry.data.user_dictionary_index)
          .InterpolateWordScore(&entry.data);
    }
  }

  const GenerationModel* model_;
  DFSMergerIterator merger_;
  std::vector<Entry> entries_;
  size_t cursor_ = 0;
  std::vector<int32_t> slots_;
  std::vector<uint16_t> used_slots_;
  std::map<uint64_t, std::string> value_cache_;
};

// Exact word lookup: at most two entries per push, the full-word one first.
class GenerationModel::ExactMatchValueIterator {
 public:
  // Always uses value iterators with exact matching, so each push looks up one word.
  explicit ExactMatchValueIterator(const GenerationModel* model)
      : model_(model), merger_(model, /*token_mode=*/false, DictionaryInterface::EXACT_MATCH) {}

  bool Push(int32_t /*category*/, absl::string_view text) {
    pending_[0] = pending_[1] = false;
    // The category is ignored; every member is pushed with the wildcard -1.
    if (!merger_.Push(-1, text)) return false;
    PrepareMatchedEntry();
    return true;
  }
  bool Pop() {
    pending_[0] = pending_[1] = false;
    return merger_.Pop();
  }
  void Reset() {
    merger_.Reset();
    pending_[0] = pending_[1] = false;
  }
  // Slot 0 is pending when a full-word dictionary matched; slot 1 is pending when a partial-word
  // dictionary matched.
  bool Done() const { return !pending_[0] && !pending_[1]; }
  // Yields slot 0 before slot 1, matching the order used by GetEntryData.
  void Next() {
    if (pending_[0]) {
      pending_[0] = false;
    } else {
      pending_[1] = false;
    }
  }
  bool GetTokenIds(std::vector<uint64_t>* /*ids*/) const { return false; }
  bool GetWord(std::string* word) const {
    if (Done()) return false;
    if (word != nullptr) *word = value_;
    return true;
  }
  bool GetEntryData(EntryData* data) const {
    if (Done()) return false;
    // Returns slot 0 while it is pending, otherwise slot 1.
    if (data != nullptr) *data = pending_[0] ? slots_[0] : slots_[1];
    return true;
  }

 private:
  void PrepareMatchedEntry() {
    pending_[0] = pending_[1] = false;
    // With no match, the push still succeeds but Done() is at once true.
    if (!merger_.HasCurrent()) return;
    slots_[0] = slots_[1] = EntryData();
    value_.clear();
    // The value is read once from the first matching iterator and shared by both slots.
    merger_.current().iterator->GetValue(&value_);
    for (; merger_.HasCurrent(); merger_.Advance()) {
      const Item& item = merger_.current();
      // Matches from every full-word member merge into slot 0, and all others merge into slot 1.
      const int slot = item.dictionary->ValuesAreFullWords() ? 0 : 1;
      pending_[slot] = true;
      EntryData fresh;
      fresh.full_word = slot == 0;
      fresh.exact_match = true;
      uint64_t id = 0;
      // A member that gives no id yields entry id 0, which points at member 0 with local id 0.
      fresh.entry_id = item.iterator->GetEntryId(&id) ? (id << 8) | item.dictionary_index : 0;
      ParsedPayload p = merger_.ParsePayload();
      // Token scores are zeroed, so MergeSystem chooses only by value score.
      p.token_score = 0;
      Merge(item.type, fresh, p, /*token_mode=*/false, &slots_[slot]);
    }
    // Only slots that received a match are interpolated.
    for (int slot = 0; slot < 2; ++slot) {
      if (!pending_[slot]) continue;
      model_->InterpolatorOfMember(slots_[slot].user_dictionary_index)
          .InterpolateWordScore(&slots_[slot]);
    }
  }

  const GenerationModel* model_;
  DFSMergerIterator merger_;
  EntryData slots_[2];
  bool pending_[2] = {false, false};
  std::string value_;
};

namespace {

// Adapts a token-mode DFSManagerIterator to the token iterator interface. The getters create it
// with new, and it deletes itself in Destroy.
class TokenIteratorImpl : public GenerationModelInterface::TokenIterator {
 public:
  explicit TokenIteratorImpl(std::unique_ptr<GenerationModel::DFSManagerIterator> manager)
      : manager_(std::move(manager)) {}
  bool PushTokenString(int32_t category, absl::string_view token) override {
    return manager_->Push(category, token);
  }
  bool Pop() override { return manager_->Pop(); }
  bool GetTokenIds(std::vector<uint64_t>* ids) const override {
    return manager_->GetTokenIds(ids);
  }
  bool GetWord(std::string* word) const override { return manager_->GetWord(word); }
  bool GetEntryData(EntryData* data) const override { return manager_->GetEntryData(data); }
  bool Done() const override { return manager_->Done(); }
  void Next() override { manager_->Next(); }
  void Reset() override { manager_->Reset(); }
  // Also destroys the owned manager, which destroys its member iterators.
  void Destroy() override { delete this; }

 private:
  std::unique_ptr<GenerationModel::DFSManagerIterator> manager_;
};

template <typename T>
class WordIteratorImpl : public GenerationModelInterface::WordIterator {
 public:
  explicit WordIteratorImpl(std::unique_ptr<T> inner) : inner_(std::move(inner)) {}
  // Words are pushed with the wildcard category -1.
  bool PushWord(absl::string_view word) override { return inner_->Push(-1, word); }
  bool Pop() override { return inner_->Pop(); }
  // Word iterators never report token ids, even when the inner iterator could.
  bool GetTokenIds(std::vector<uint64_t>* /*ids*/) const override { return false; }
  bool GetWord(std::string* word) const override { return inner_->GetWord(word); }
  bool GetEntryData(EntryData* data) const override { return inner_->GetEntryData(data); }
  bool Done() const override { return inner_->Done(); }
  void Next() override { inner_->Next(); }
  void Reset() override { inner_->Reset(); }
  void Destroy() override { delete this; }

 private:
  std::unique_ptr<T> inner_;
};

}  // namespace

GenerationModel::GenerationModel(DataManagerInterface* data_manager,
                                 SettingManagerInterface* setting_manager,
                                 const std::string& engine_id, const std::string& user_id,
                                 proto::SettingType dictionary_setting_type)
    : data_manager_(data_manager),
      dictionary_setting_type_(dictionary_setting_type),
      setting_types_{dictionary_setting_type, proto::GENERATION_MODEL_SETTING},
      setting_client_(setting_manager, engine_id, user_id, setting_types_, 2, this) {
  // Interpolator 0 exists from the start, so InterpolatorOfMember always has a fallback, even
  // before any dictionary is loaded.
  interpolators_.push_back(std::make_unique<WordScoreInterpolator>());
}

GenerationModel::~GenerationModel() { ReleaseDictionaries(); }

void GenerationModel::OnSettingChanged(proto::SettingType type, const std::string& setting) {
  // Any type other than the generation model setting is treated as the dictionary data setting.
  if (type == proto::GENERATION_MODEL_SETTING) {
    ReloadGenerationModelSetting(setting);
  } else {
    ReloadDictionaryData(setting);
  }
}

// Order matters here: refreshing settings may reload members, and the quota is then computed from
// the resulting user dictionaries.
void GenerationModel::RefreshData() {
  setting_client_.RefreshSetting();
  RefreshDictionaryDataIfObsoleted();
  UpdateInterpolationQuota();
}

void GenerationModel::ResetUserId(const std::string& user_id) {
  setting_client_.ResetUserId(user_id);
  RefreshDictionaryDataIfObsoleted();
  UpdateInterpolationQuota();
}

// Destroying the members also destroys their handles to the data models.
void GenerationModel::ReleaseDictionaries() {
  members_.clear();
  index_of_data_id_.clear();
}

void GenerationModel::ReloadDictionaryData(const std::string& setting) {
  // Members are dropped before parsing, so a setting that fails to parse leaves the model with no
  // members.
  ReleaseDictionaries();
  DataSetting parsed;
  if (!parsed.ParseFromString(setting)) {
    LOG(ERROR) << "Unable to parse dictionary setting string.";
    return;
  }
  for (const DataSetting::Item& item : parsed.item()) {
    Member member;
    member.handle.reset(data_manager_->RefAndGetDataModel(item.data_id()));
    // Members whose data model is missing or empty are skipped without logging.
    if (member.handle == nullptr || member.handle->value() == nullptr) continue;
    member.dictionary = dynamic_cast<const DictionaryInterface*>(member.handle->value());
    if (member.dictionary == nullptr) {
      LOG(ERROR) << "Not a word dictionary: " << item.data_id();
      continue;
    }
    // User dictionaries must be UserDictionary instances, because quotas and base counts cast them
    // to that type.
    if (item.dictionary_type() == DataSetting::USER_DICTIONARY &&
        dynamic_cast<const UserDictionary*>(member.dictionary) == nullptr) {
      LOG(ERROR) << "Not a user dictionary: " << item.data_id();
      continue;
    }
    // Members beyond kMaxMembers could not be encoded in 8 bits and are left out.
    if (members_.size() >= kMaxMembers) {
      LOG(ERROR) << "Too many dictionaries; left out: " << item.data_id();
      continue;
    }
    member.type = item.dictionary_type();
    member.source = item.data_source();
    member.data_id = item.data_id();
    // If a data id appears twice, the index of the later member wins.
    index_of_data_id_[item.data_id()] = static_cast<int32_t>(members_.size());
    members_.push_back(std::move(member));
  }
  UpdateBaseCount();
  // Interpolators are rebuilt from scratch: index 0 is shared by every non-user member, and each
  // user dictionary gets its own.
  interpolators_.clear();
  interpolators_.push_back(std::make_unique<WordScoreInterpolator>());
  for (Member& member : members_) {
    member.interpolator_index = 0;
    if (member.type != DataSetting::USER_DICTIONARY) continue;
    member.interpolator_index = static_cast<int>(interpolators_.size());
    interpolators_.push_back(std::make_unique<WordScoreInterpolator>());
  }
  // Base counts and interpolator settings come from the generation model setting, so they are
  // re-applied to the new members.
  UpdateInterpolatorSetting();
}

void GenerationModel::ReloadGenerationModelSetting(const std::string& setting) {
  // Old settings are cleared first, so a setting that fails to parse leaves no per-dictionary
  // settings.
  dictionary_settings_.clear();
  proto::GenerationModelSetting parsed;
  if (!parsed.ParseFromString(setting)) {
    LOG(ERROR) << "Unable to parse generation model setting string.";
    return;
  }
  for (const DictionarySetting& entry : parsed.dictionary_setting()) {
    if (!entry.has_data_id()) {
      LOG(ERROR) << "Missing data id in dictionary setting.";
      continue;
    }
    // The first setting for a data id is kept; later duplicates are only logged.
    if (!dictionary_settings_.emplace(entry.data_id(), entry).second) {
      LOG(ERROR) << "Duplicated dictionary setting for data id: " << entry.data_id();
    }
  }
  // Word id given to every user-dictionary match by ParsePayload.
  user_word_id_ = parsed.default_payload();
  UpdateBaseCount();
  UpdateInterpolatorSetting();
}

void GenerationModel::UpdateBaseCount() {
  for (const Member& member : members_) {
    // System dictionaries never take a base count.
    if (member.type == DataSetting::SYSTEM_DICTIONARY) continue;
    const DictionarySetting* setting = FindDictionarySetting(member.data_id);
    if (setting == nullptr || !setting->has_base_count()) continue;
    // The base count is meant for user dictionaries; for any other member it is ignored.
    auto* user = dynamic_cast<UserDictionary*>(member.handle->value());
    if (user != nullptr) user->set_base_count(setting->base_count());
  }
}

void GenerationModel::UpdateInterpolatorSetting() {
  // With no settings, interpolators keep the values they already have.
  if (interpolators_.empty() || dictionary_settings_.empty()) return;
  for (const Member& member : members_) {
    if (member.type != DataSetting::USER_DICTIONARY) continue;
    const DictionarySetting* setting = FindDictionarySetting(member.data_id);
    if (setting == nullptr) continue;
    interpolators_[member.interpolator_index]->set_expected_prob_to_beat(
        setting->expected_prob_to_beat());
  }
}

void GenerationModel::UpdateInterpolationQuota() {
  // Sum of the entry counts of all user dictionaries, used as the shared quota.
  int64_t total = 0;
  bool any_user = false;
  for (const Member& member : members_) {
    if (member.type != DataSetting::USER_DICTIONARY) continue;
    any_user = true;
    total += static_cast<const UserDictionary*>(member.dictionary)->GetDictionaryCount();
  }
  // Without user dictionaries, or with all of them empty, every interpolator is reset to quota 0
  // and log share 0.
  if (!any_user || total == 0) {
    for (auto& interpolator : interpolators_) {
      interpolator->UpdateQuota(0);
      interpolator->set_log_user_share(0.0f);
    }
    return;
  }
  for (const Member& member : members_) {
    if (member.type != DataSetting::USER_DICTIONARY) continue;
    const int64_t count = static_cast<const UserDictionary*>(member.dictionary)->GetDictionaryCount();
    WordScoreInterpolator* interpolator = interpolators_[member.interpolator_index].get();
    interpolator->UpdateQuota(static_cast<uint64_t>(total));
    // Each user interpolator gets the log of its dictionary's share of the total; for example,
    // counts 30 and 10 give log(0.75) and log(0.25). An empty dictionary gets 0.
    interpolator->set_log_user_share(
        count == 0 ? 0.0f : std::log(static_cast<float>(count) / static_cast<float>(total)));
  }
  // The shared interpolator gets only the total quota; its log share is not set here.
  interpolators_[0]->UpdateQuota(static_cast<uint64_t>(total));
}

void GenerationModel::RefreshDictionaryDataIfObsoleted() {
  for (const Member& member : members_) {
    // A handle tagged 1 triggers a reload of the whole dictionary data setting.
    if (member.handle->tag() != 1) continue;
    const std::string* setting = setting_client_.GetSetting(dictionary_setting_type_);
    if (setting == nullptr) return;
    // Reloading clears members_ while this loop walks it, so the function returns right after the
    // reload. At most one reload happens per call.
    ReloadDictionaryData(std::string(*setting));
    return;
  }
}

const GenerationModel::Member* GenerationModel::MemberOf(uint64_t entry_id) const {
  // The low 8 bits select the member, and the remaining bits are its own id; ids with an unknown
  // member give null.
  const size_t index = entry_id & 0xFF;
  return index < members_.size() ? &members_[index] : nullptr;
}

bool GenerationModel::GetWord(uint64_t entry_id, std::string* word) const {
  const Member* member = MemberOf(entry_id);
  // The member's dictionary is queried with the id shifted back to its own numbering.
  return member != nullptr && member->dictionary->GetValue(entry_id >> 8, word);
}

bool GenerationModel::GetWordFingerprint(uint64_t entry_id, uint16_t* fingerprint) const {
  const Member* member = MemberOf(entry_id);
  return member != nullptr && member->dictionary->GetValueFingerprint(entry_id >> 8, fingerprint);
}

bool GenerationModel::GetKey(uint64_t entry_id, std::string* key) const {
  const Member* member = MemberOf(entry_id);
  return member != nullptr && member->dictionary->GetKey(entry_id >> 8, key);
}

bool GenerationModel::GetDictionaryDataId(int index, std::string* data_id) const {
  // Out-of-range indexes return false and leave data_id untouched.
  if (index < 0 || index >= GetDictionaryNumber()) return false;
  *data_id = members_[index].data_id;
  return true;
}

int32_t GenerationModel::GetDictionaryIndex(const std::string& data_id) const {
  auto it = index_of_data_id_.find(data_id);
  // -1 when no loaded member has this data id.
  return it == index_of_data_id_.end() ? -1 : it->second;
}

const WordScoreInterpolator& GenerationModel::InterpolatorOfMember(int member_index) const {
  // Member indexes that are out of range use the shared interpolator 0.
  if (member_index < 0 || static_cast<size_t>(member_index) >= members_.size()) {
    return *interpolators_[0];
  }
  return *interpolators_[members_[member_index].interpolator_index];
}

const GenerationModel::DictionarySetting* GenerationModel::FindDictionarySetting(
    const std::string& data_id) const {
  auto it = dictionary_settings_.find(data_id);
  return it == dictionary_settings_.end() ? nullptr : &it->second;
}

GenerationModelInterface::TokenIterator* GenerationModel::GetTokenIterator(
    DictionaryInterface::LookupType lookup) const {
  return new TokenIteratorImpl(
      std::make_unique<DFSManagerIterator>(this, /*token_mode=*/true, lookup));
}

GenerationModelInterface::WordIterator* GenerationModel::GetWordIterator(
    DictionaryInterface::LookupType lookup) const {
  // Exact lookups use the two-slot iterator; any other lookup type is served as a prefix match.
  if (lookup == DictionaryInterface::EXACT_MATCH) {
    return new WordIteratorImpl<ExactMatchValueIterator>(
        std::make_unique<ExactMatchValueIterator>(this));
  }
  return new WordIteratorImpl<DFSManagerIterator>(std::make_unique<DFSManagerIterator>(
      this, /*token_mode=*/false, DictionaryInterface::PREFIX_MATCH));
}

// The breadth-first iterators of the members: dictionary by dictionary, or best first across
// the dictionaries when an entry cap is set in token mode.
class GenerationModel::BFSMergerIterator {
 public:
  struct Item {
    // Member index in the model, written into entry ids; status ids use the item's position in
    // items_ instead.
    uint64_t dictionary_index;
    DictionaryType type;
    int32_t category;
    proto::DataSourceType source;
    DictionaryInterface::BFSIterator* iterator;  // owned
    const DictionaryInterface* dictionary;
    // Points into the model's setting map and is read while entries are merged.
    const DictionarySetting* setting;  // null when the member has none
  };

  BFSMergerIterator(const GenerationModel* model, const BFSIteratorOptions& options,
                    bool token_mode)
      : model_(model), token_mode_(token_mode) {
    // Best-first ordering is used only in token mode with an entry cap; otherwise items are read
    // in member order.
    best_first_ = token_mode && options.max_entry_count > 0;
    const std::vector<Member>& members = model->members();
    for (size_t i = 0; i < members.size(); ++i) {
      DictionaryInterface::BFSIteratorOptions copy = options;
      const DictionarySetting* setting = model->FindDictionarySetting(members[i].data_id);
      if (setting != nullptr) {
        // A member's setting can only raise the minimum number of prefix units, never lower it.
        copy.prefix_match_min_units =
            std::max(copy.prefix_match_min_units, setting->bfs_iterator_limit());
        copy.restrict_root_restart = setting->bfs_iterator_flag();
        // The unsigned setting value is clamped so that it fits in int32.
        copy.max_capped_results = static_cast<int32_t>(
            std::min<uint32_t>(setting->bfs_iterator_value(), INT32_MAX));
      }
      // System members in best-first mode are ranked by decoded value score plus decoded token
      // score; a match with no value bytes ranks 0.
      if (best_first_ && members[i].type == DataSetting::SYSTEM_DICTIONARY) {
        copy.score_function = [model](const MemoryChunk& key_value, const MemoryChunk& value) {
          if (value.GetSize() == 0) return 0.0f;
          float score = model->DecodeScore(static_cast<uint8_t>(value.GetConstBasePointer()[0]));
          if (key_value.GetSize() > 0) {
            score += model->DecodeScore(static_cast<uint8_t>(key_value.GetConstBasePointer()[0]));
          }
          return score;
        };
      }
      const DictionaryInterface* dictionary = members[i].dictionary;
      DictionaryInterface::BFSIterator* iterator = token_mode
                                                       ? dictionary->GetBFSKeyIterator(copy)
                                                       : dictionary->GetBFSValueIterator(copy);
      if (iterator == nullptr) continue;
      items_.push_back(Item{i, members[i].type, dictionary->GetSupportedTokenCategory(),
                            members[i].source, iterator, dictionary, setting});
    }
    // No item is current until PrepareEntries runs.
    current_ = items_.size();
  }
  ~BFSMergerIterator() {
    for (Item& item : items_) item.iterator->Destroy();
  }
  BFSMergerIterator(const BFSMergerIterator&) = delete;
  BFSMergerIterator& operator=(const BFSMergerIterator&) = delete;

  void Add(int32_t category, const BFSIteratorInput& input) {
    for (Item& item : items_) {
      // -1 on either side matches any category.
      if (category == -1 || item.category == -1 || item.category == category) {
        item.iterator->Add(input);
      }
    }
    // Input ending at or before the prepared vertex makes the current results stale, so iteration
    // stops.
    if (input.end <= prepared_vertex_) Exhaust();
  }

  void PrepareEntries(int32_t vertex) {
    heap_.clear();
    // Each item prepares the vertex; in best-first mode, only items with matches enter the heap.
    for (size_t i = 0; i < items_.size(); ++i) {
      items_[i].iterator->PrepareEntries(vertex);
      if (best_first_ && !items_[i].iterator->Done()) heap_.push_back(i);
    }
    prepared_vertex_ = vertex;
    // Sequential mode walks items in order starting from the first that has matches.
    if (!best_first_) {
      current_ = 0;
      SkipDone();
    } else if (heap_.empty()) {
      current_ = items_.size();
    } else {
      // With RanksBelow as the less-than comparison, the front of the heap is the highest-ranked
      // item.
      std::make_heap(heap_.begin(), heap_.end(),
                     [this](size_t a, size_t b) { return RanksBelow(a, b); });
      current_ = heap_.front();
    }
  }

  void ResetFrom(int32_t vertex) {
    for (Item& item : items_) item.iterator->ResetFrom(vertex);
    for (auto& pruner : pruners_) {
      if (pruner != nullptr) pruner->ResetFrom(vertex);
    }
    // Resetting at or before the prepared vertex invalidates what was prepared.
    if (prepared_vertex_ >= vertex) Exhaust();
  }

  // Advances the current item's iterator and moves to the next current item.
  void Advance() {
    items_[current_].iterator->Next();
    if (!best_first_) {
      if (items_[current_].iterator->Done()) {
        ++current_;
        SkipDone();
      }
      return;
    }
    // A finished root is replaced by the last heap element; if it was the only element, the merge
    // is over.
    if (items_[current_].iterator->Done()) {
      if (heap_.size() == 1) {
        Exhaust();
        return;
      }
      // The root changes after Next or after this replacement, so order is restored by sifting
      // down from the root.
      heap_.front() = heap_.back();
      heap_.pop_back();
    }
    // Precondition: the heap is non-empty here, so heap_.front() is valid.
    SiftDown();
    current_ = heap_.front();
  }

  void SetPrunerFactory(BFSPrunerFactoryInterface* factory) {
    // One pruner slot per item; the merger owns each pruner, and its iterator only uses it.
    pruners_.resize(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
      BFSPrunerInterface* pruner = factory->CreatePruner();
      // Items for which the factory returns null get no pruner.
      if (pruner == nullptr) continue;
      pruners_[i].reset(pruner);
      items_[i].iterator->SetPruner(pruner);
    }
  }

  bool HasCurrent() const { return current_ < items_.size(); }
  size_t current_index() const { return current_; }
  const Item& current() const { return items_[current_]; }
  size_t item_count() const { return items_.size(); }
  const Item& item(size_t index) const { return items_[index]; }
  bool token_mode() const { return token_mode_; }

  // Same payload layout and user or optional rules as DFSMergerIterator::ParsePayload.
  ParsedPayload ParsePayload() const {
    const Item& item = current();
    ParsedPayload parsed;
    MemoryChunk chunk;
    if (item.iterator->GetKeyValuePayload(&chunk) && chunk.GetSize() > 0) {
      parsed.token_score =
          model_->DecodeScore(static_cast<uint8_t>(chunk.GetConstBasePointer()[0]));
    }
    const bool is_user = item.type == DataSetting::USER_DICTIONARY;
    if (token_mode_ && (is_user || item.type == DataSetting::OPTIONAL_DICTIONARY)) {
      if (is_user) parsed.word_id = model_->user_word_id();
      return parsed;
    }
    MemoryChunk value_chunk;
    const uint64_t v =
        item.iterator->GetValuePayload(&value_chunk) ? ReadLittleEndian64(value_chunk) : 0;
    parsed.value_score = model_->DecodeScore(static_cast<uint8_t>(v & 0xFF));
    parsed.word_id = static_cast<uint32_t>((v >> 8) & 0xFFFFFF);
    parsed.flags = static_cast<uint32_t>((v >> 32) & 0xFF);
    parsed.aux_id = static_cast<uint32_t>(v >> 40);
    if (is_user) parsed.word_id = model_->user_word_id();
    return parsed;
  }

 private:
  // Item a ranks below item b: a lower ranking score, or on a tie a partial-word dictionary
  // against a full-word one.
  bool RanksBelow(size_t a, size_t b) const {
    const float score_a = items_[a].iterator->GetRankingScore();
    const float score_b = items_[b].iterator->GetRankingScore();
    if (score_a != score_b) return score_a < score_b;
    return !items_[a].dictionary->ValuesAreFullWords() &&
           items_[b].dictionary->ValuesAreFullWords();
  }
  // Moves the root down by swapping it with its higher-ranked child until neither child ranks
  // above it; for example, a root ranking below both children swaps with the better child.
  void SiftDown() {
    size_t node = 0;
    const size_t size = heap_.size();
    while (2 * node + 1 < size) {
      const size_t first = 2 * node + 1;
      const size_t second = first + 1;
      size_t swap_with = size;
      // When the root ranks below the first child, it swaps with whichever child ranks higher.
      if (RanksBelow(heap_[node], heap_[first])) {
        swap_with = second < size && RanksBelow(heap_[first], heap_[second]) ? second : first;
      } else if (second < size && RanksBelow(heap_[node], heap_[second])) {
        swap_with = second;
      }
      if (swap_with == size) break;
      std::swap(heap_[node], heap_[swap_with]);
      node = swap_with;
    }
  }
  void SkipDone() {
    while (current_ < items_.size() && items_[current_].iterator->Done()) ++current_;
  }
  // Marks the merge as finished: nothing is current and the heap is empty.
  void Exhaust() {
    current_ = items_.size();
    heap_.clear();
  }

  const GenerationModel* model_;
  bool token_mode_;
  bool best_first_ = false;
  // Vertex of the last PrepareEntries; Add and ResetFrom compare against it.
  int32_t prepared_vertex_ = 0;
  size_t current_ = 0;
  std::vector<Item> items_;
  std::vector<size_t> heap_;
  std::vector<std::unique_ptr<BFSPrunerInterface>> pruners_;
};

namespace {

// Merges one breadth-first match into `e`.
void UpdateBFSEntryData(DataSetting::DictionaryType type, bool token_mode, uint64_t entry_id,
                        const ParsedPayload& p, uint64_t status, float path_weight, bool exact,
                        bool full, bool mark, uint32_t mask, EntryData* e) {
  // Captured before the update: kInvalidScore here means no system match has reached this entry
  // yet.
  const float old = e->system_score;
  if (type == DataSetting::SYSTEM_DICTIONARY) {
    // The system match with the highest value score provides the entry's id, word, aux id and
    // full-word flag.
    if (p.value_score > old) {
      e->entry_id = entry_id;
      e->system_score = p.value_score;
      e->word_id = p.word_id;
      e->aux_id = p.aux_id;
      e->full_word = full;
    }
    // The lattice path comes from the first system match, from an exact match replacing a
    // non-exact one, or, at equal exactness, from a higher token score plus path weight.
    const bool take = old == EntryData::kInvalidScore || (exact && !e->exact_match) ||
                      (exact == e->exact_match &&
                       p.token_score + path_weight > e->path_weight + e->token_score);
    if (take) {
      e->token_score = p.token_score;
      // User and optional scores stay relative to the system token score that was chosen.
      if (e->user_token_score != EntryData::kInvalidScore) {
        e->user_score = e->user_token_score - p.token_score;
      }
      if (e->optional_token_score != EntryData::kInvalidScore) {
        e->optional_score = e->optional_token_score - p.token_score;
      }
      e->status_id = status;
      e->path_weight = path_weight;
      e->exact_match = exact;
    }
  } else if (type == DataSetting::USER_DICTIONARY || type == DataSetting::OPTIONAL_DICTIONARY) {
    EntryData fresh;
    fresh.entry_id = entry_id;
    fresh.full_word = full;
    if (type == DataSetting::USER_DICTIONARY) {
      MergeUser(fresh, p, token_mode, e);
    } else {
      MergeOptional(fresh, p, token_mode, e);
    }
    // User and optional matches set the path only while no system match has set it.
    if (old == EntryData::kInvalidScore) {
      // The path is taken when none is set yet (status 0), when an exact match replaces a
      // non-exact one, or when the path weight is higher.
      const bool take = e->status_id == 0 || (exact && !e->exact_match) ||
                        (exact == e->exact_match && e->path_weight < path_weight);
      if (take) {
        e->status_id = status;
        e->path_weight = path_weight;
        e->exact_match = exact;
      }
    }
  }
  // Flags, dictionary marks and data source masks accumulate over every merged match.
  e->flags |= p.flags;
  e->dictionary_mark |= mark;
  e->data_source_mask |= mask;
}

}  // namespace

// The merged entries of one lattice vertex.
class GenerationModel::BFSIteratorImpl : public GenerationModelInterface::BFSIterator {
 public:
  // Owns the merger. Each PrepareEntries rebuilds the de-duplicated entries for one vertex,
  // stopping at max_entry_count entries when that is at least 1.
  BFSIteratorImpl(const GenerationModel* model, std::unique_ptr<BFSMergerIterator> merger,
                  int32_t max_entry_count)
      : model_(model),
        merger_(std::move(merger)),
        slots_(kFingerprintSlots, -1),
        max_entry_count_(max_entry_count) {
    entries_.reserve(kReservedEntries);
    used_slots_.reserve(kReservedEntries);
  }

  void Add(int32_t category, const BFSIteratorInput& input) override {
    merger_->Add(category, input);
  }
  void ResetFrom(int32_t vertex) override { merger_->ResetFrom(vertex); }
  void PrepareEntries(int32_t vertex) override;
  bool GetReversedLatticeEdgePath(uint64_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* edges) const override {
    // Status ids keep the item's position in the merger in their low 8 bits and the iterator's own
    // status above them.
    const size_t index = status_id & 0xFF;
    if (index >= merger_->item_count()) return false;
    return merger_->item(index).iterator->GetReversedLatticeEdgePath(
        static_cast<uint32_t>(status_id >> 8), edges);
  }
  bool GetPathWeight(uint64_t status_id, float* weight) const override {
    const size_t index = status_id & 0xFF;
    if (index >= merger_->item_count()) return false;
    return merger_->item(index).iterator->GetPathWeight(static_cast<uint32_t>(status_id >> 8),
                                                        weight);
  }
  bool GetWord(std::string* word) const override {
    // A null output returns true even when no entry is current.
    if (word == nullptr) return true;
    if (Done()) return false;
    const std::string* value = ValueOf(entries_[cursor_].data.entry_id);
    if (value == nullptr) return false;
    *word = *value;
    return true;
  }
  bool GetEntryData(EntryData* data) const override {
    if (Done()) return false;
    if (data != nullptr) *data = entries_[cursor_].data;
    return true;
  }
  bool Done() const override { return cursor_ >= entries_.size(); }
  void Next() override {
    if (!Done()) ++cursor_;
  }
  void SetPrunerFactory(BFSPrunerFactoryInterface* factory) override {
    if (factory != nullptr) merger_->SetPrunerFactory(factory);
  }
  void Destroy() override { delete this; }

 private:
  struct Entry {
    EntryData data;
    int32_t position = 0;
    int32_t next = -1;
  };

  // Caches value strings for the current vertex; const queries also fill it, hence the mutable
  // cache.
  const std::string* ValueOf(uint64_t entry_id) const {
    auto it = value_cache_.find(entry_id);
    if (it != value_cache_.end()) return &it->second;
    std::string value;
    if (!model_->GetValue(entry_id, &value)) return nullptr;
    return &value_cache_.emplace(entry_id, std::move(value)).first->second;
  }

  // The entry a match of `entry_id` merges into, or -1 when its value string is unobtainable.
  int32_t FindDupOrInsertEntry(uint64_t entry_id, bool full, int32_t position) {
    // Uses the current merger item's fingerprint, or the CRC-16 of the value when the item cannot
    // give one.
    uint16_t fingerprint = 0;
    if (!merger_->current().iterator->GetValueFingerprint(&fingerprint)) {
      const std::string* value = ValueOf(entry_id);
      if (value == nullptr) return -1;
      fingerprint = Crc16(*value);
    }
    // Head of the chain of entries sharing this fingerprint, or -1 when there is none.
    const int32_t head = slots_[fingerprint];
    if (head == -1) {
      slots_[fingerprint] = Append(position);
      used_slots_.push_back(fingerprint);
      return slots_[fingerprint];
    }
    const std::string* value = ValueOf(entry_id);
    if (value == nullptr) return -1;
    const std::string word = *value;
    int32_t last = head;
    for (int32_t i = head; i != -1; i = entries_[i].next) {
      last = i;
      Entry& entry = entries_[i];
      // Duplicates must start at the same lattice position, share the full-word flag and have
      // equal value strings.
      if (entry.position != position || entry.data.full_word != full) continue;
      const std::string* other = ValueOf(entry.data.entry_id);
      if (other == nullptr || *other != word) continue;
      // The same word coming from a second member marks the entry as multi-source.
      if (entry.data.single_source && (entry.data.entry_id & 0xFF) != (entry_id & 0xFF)) {
        entry.data.single_source = false;
      }
      return i;
    }
    // No duplicate was found, so the new entry is linked after the last entry of the chain.
    const int32_t added = Append(position);
    entries_[last].next = added;
    return added;
  }

  // New entries start from default EntryData and are filled by UpdateBFSEntryData.
  int32_t Append(int32_t position) {
    entries_.push_back(Entry{EntryData(), position, -1});
    return static_cast<int32_t>(entries_.size() - 1);
  }

  const GenerationModel* model_;
  std::unique_ptr<BFSMergerIterator> merger_;
  std::vector<Entry> entries_;
  size_t cursor_ = 0;
  std::vector<int32_t> slots_;
  std::vector<uint16_t> used_slots_;
  mutable std::map<uint64_t, std::string> value_cache_;
  int32_t max_entry_count_;
};

// Rebuilds the entries for vertex from the merger's matches in the merger's order: sequential, or
// best-first. Each match is de-duplicated, merged by type and finally interpolated.
void GenerationModel::BFSIteratorImpl::PrepareEntries(int32_t vertex) {
  merger_->PrepareEntries(vertex);
  entries_.clear();
  cursor_ = 0;
  // Only used slots are reset, as in DFSManagerIterator::Clear.
  for (uint16_t slot : used_slots_) slots_[slot] = -1;
  used_slots_.clear();
  value_cache_.clear();
  if (max_entry_count_ >= 1) entries_.reserve(static_cast<size_t>(max_entry_count_));
  uint64_t last_status = 0;
  int32_t position = -1;
  float path_weight = 0.0f;
  const bool token_mode = merger_->token_mode();
  // The cap counts distinct entries; once it is reached, the remaining matches are not read, even
  // those that would merge into existing entries.
  for (; merger_->HasCurrent() &&
         (max_entry_count_ < 1 || entries_.size() < static_cast<size_t>(max_entry_count_));
       merger_->Advance()) {
    const BFSMergerIterator::Item& item = merger_->current();
    uint64_t member_id = 0;
    // Matches without an entry id are skipped.
    if (!item.iterator->GetEntryId(&member_id)) continue;
    const uint64_t entry_id = (member_id << 8) | item.dictionary_index;
    uint32_t member_status = 0;
    item.iterator->GetStatusId(&member_status);
    // The item position goes into the status id, so GetPathWeight and GetReversedLatticeEdgePath
    // can route back to that item's iterator.
    const uint64_t status = (uint64_t{member_status} << 8) | merger_->current_index();
    // Path range and weight are fetched only when the status changes; consecutive matches on the
    // same path reuse them.
    if (status != last_status) {
      lib::lattice::Range range{};
      item.iterator->GetPathRange(member_status, &range);
      item.iterator->GetPathWeight(member_status, &path_weight);
      position = range.start;
      last_status = status;
    }
    const ParsedPayload p = merger_->ParsePayload();
    // Flag bit 0x8 in the value payload also marks a value as a full word.
    const bool full = item.dictionary->ValuesAreFullWords() || (p.flags & 0x8) != 0;
    const int32_t target = FindDupOrInsertEntry(entry_id, full, position);
    if (target == -1) continue;
    // Members without a setting are always marked; otherwise option_6 decides.
    const bool mark = item.setting == nullptr || item.setting->option_6();
    UpdateBFSEntryData(item.type, token_mode, entry_id, p, status, path_weight,
                       item.iterator->IsKeyExactMatch(), full, mark,
                       ConvertDataSourceTypeToMask(item.source), &entries_[target].data);
  }
  // Each entry is rescaled by the interpolator of the user dictionary that matched it, or by
  // interpolator 0.
  for (Entry& entry : entries_) {
    model_->InterpolatorOfMember(entry.data.user_dictionary_index)
        .InterpolateWordScore(&entry.data);
  }
}

GenerationModelInterface::BFSIterator* GenerationModel::GetBFSTokenIterator(
    const BFSIteratorOptions& options) const {
  // Token mode: key iterators, with best-first merging when options.max_entry_count is positive.
  return new BFSIteratorImpl(this, std::make_unique<BFSMergerIterator>(this, options, true),
                             options.max_entry_count);
}

GenerationModelInterface::BFSIterator* GenerationModel::GetBFSWordIterator(
    const BFSIteratorOptions& options) const {
  // Word mode: value iterators, always read member by member.
  return new BFSIteratorImpl(this, std::make_unique<BFSMergerIterator>(this, options, false),
                             options.max_entry_count);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
