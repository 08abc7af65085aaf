/*
 * Implements WordIDTable: special-id slots, a MarisaTrie of words, and the conversions between
 * trie key ids and word ids under the two policies. LoadFromMemoryChunk and Persist walk the same
 * layout: the slots, the flag and policy words, then the optional starting id, trie and two
 * FlatVector<32> tables, each padded to 8. GetSerializedSizeInBytes sums the same pieces. Lookups
 * check class names first, then go through the trie, and fall back to the unknown-word slot.
 * SetWords and SetWordsWithID build everything new before ClearWords, so a failure leaves the old
 * contents.
 */
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"

#include <algorithm>
#include <cstring>

#include "absl/log/log.h"
#include "absl/numeric/bits.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The trie and both id tables are each padded to this boundary in the image.
constexpr size_t kAlignment = 8;
// Each special-id slot is one 4-byte id, so slot `type` starts at byte type * 4.
constexpr size_t kIdSize = sizeof(uint32_t);

// A slot's signed value, as class ranges compare them.
int64_t AsSigned(uint32_t id) { return static_cast<int32_t>(id); }

}  // namespace

WordIDTable::WordIDTable() : WordIDTable(false) {}

WordIDTable::WordIDTable(bool with_class_ids)
    : num_special_ids_(with_class_ids ? 8 : 6),
      special_ids_size_(with_class_ids ? kSpecialWordIdChunkSize
                                       : kSpecialWordIdChunkSizeWithNoClassIds) {
  if (special_ids_.Resize(special_ids_size_)) {
    // Every byte set to 0xFF makes each slot read as kInvalidWordID (unset). If the resize fails,
    // the block stays empty and every Get answers kInvalidWordID through its size check.
    std::memset(special_ids_.GetBasePointer(), 0xFF, special_ids_size_);
  }
}

WordIDTable::~WordIDTable() = default;

void WordIDTable::ClearWords() {
  trie_.reset();
  word_ids_.reset();
  trie_ids_.reset();
  has_word_trie_ = false;
  word_id_policy_ = CONSECUTIVE_WORD_IDS;
  starting_word_id_ = 0;
}

absl::StatusOr<size_t> WordIDTable::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                        const std::string& /*name*/) {
  // Cleared before any check, so a failed load leaves no trie or id tables, though the policy and
  // starting id stay reset.
  ClearWords();
  if (chunk.GetSize() < special_ids_size_) {
    return absl::InternalError("[WordIDTable] chunk doesn't have enough data.");
  }
  // The slots become a window onto the caller's chunk, not a copy, so the chunk must outlive the
  // table.
  special_ids_ = chunk.GetSubChunk(0, special_ids_size_);
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  size_t offset = special_ids_size_;
  uint32_t has_word_trie = 0;
  uint32_t policy = 0;
  if (!buffer_utils::ReadFromPtr(base, size, 4, &offset, &has_word_trie)) {
    return absl::InternalError("[WordIDTable] Failed to read in the has_word_trie flag.");
  }
  if (!buffer_utils::ReadFromPtr(base, size, 4, &offset, &policy)) {
    return absl::InternalError("[WordIDTable] Failed to read in the word_id_policy.");
  }
  // Without a trie the image ends after the policy word; offset is then special_ids_size_ + 8,
  // that is 32 or 40.
  if (has_word_trie == 0) {
    word_id_policy_ = policy;
    return offset;
  }
  uint64_t starting_word_id = 0;
  // Eight bytes are read, but only the low 32 bits are kept below.
  if (!buffer_utils::ReadFromPtr(base, size, 8, &offset, &starting_word_id)) {
    return absl::InternalError("[WordIDTable] Failed to read in the starting_word_id.");
  }
  auto trie = std::make_unique<MarisaTrie>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset, trie.get()) ==
      0) {
    return absl::InternalError("[WordIDTable] Failed to load the word string trie.");
  }
  std::unique_ptr<FlatVector<32>> word_ids;
  std::unique_ptr<FlatVector<32>> trie_ids;
  // Only a policy other than 0 carries the two id tables; policy 0 derives ids arithmetically.
  if (policy != CONSECUTIVE_WORD_IDS) {
    word_ids = std::make_unique<FlatVector<32>>();
    if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                       word_ids.get()) == 0) {
      return absl::InternalError("[WordIDTable] Failed to load word id table.");
    }
    trie_ids = std::make_unique<FlatVector<32>>();
    if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                       trie_ids.get()) == 0) {
      return absl::InternalError("[WordIDTable] Failed to load trie id table.");
    }
  }
  // Members change only after every part has loaded, so a failure midway leaves the cleared state.
  has_word_trie_ = true;
  word_id_policy_ = policy;
  starting_word_id_ = static_cast<uint32_t>(starting_word_id);
  trie_ = std::move(trie);
  word_ids_ = std::move(word_ids);
  trie_ids_ = std::move(trie_ids);
  return offset;
}

bool WordIDTable::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr) return false;
  // Unset slots are only warned about; the image is still written with 0xFFFFFFFF in them.
  for (int type = 0; type < num_special_ids_; ++type) {
    if (GetSpecialWordID(type) == kInvalidWordID) {
      LOG(WARNING) << "Invalid ID for special id type: " << type;
    }
  }
  const uint32_t has_word_trie = has_word_trie_ ? 1 : 0;
  // Alignment 1 adds no padding; 24 or 32 slot bytes plus the two 4-byte words keep the next
  // offset a multiple of 8.
  if (!buffer_utils::PersistMemoryChunkAligned(special_ids_, 1, persister) ||
      !persister->Append(&has_word_trie, 4) || !persister->Append(&word_id_policy_, 4)) {
    return false;
  }
  if (!has_word_trie_) return true;
  // Widened by sign extension, so a starting id of 0xFFFFFFFF is written as eight 0xFF bytes; Load
  // keeps the low 32 bits and gets the same id back.
  const int64_t starting_word_id = static_cast<int32_t>(starting_word_id_);
  // A table flagged as having a trie but holding none fails after the slots have already been
  // appended.
  if (trie_ == nullptr || !persister->Append(&starting_word_id, 8) ||
      !storage_utils::PersistModelAligned(*trie_, kAlignment, persister)) {
    return false;
  }
  if (word_id_policy_ == CONSECUTIVE_WORD_IDS) return true;
  return word_ids_ != nullptr && trie_ids_ != nullptr &&
         storage_utils::PersistModelAligned(*word_ids_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*trie_ids_, kAlignment, persister);
}

size_t WordIDTable::GetSerializedSizeInBytes() const {
  auto padded = [](size_t n) { return n + buffer_utils::PaddingSize(n, kAlignment); };
  // The slots plus the 4-byte flag and 4-byte policy, matching what Persist writes before the
  // trie.
  size_t size = special_ids_.GetSize() + 8;
  if (!has_word_trie_ || trie_ == nullptr) return size;
  // The 8-byte starting id plus the trie image rounded up to 8; for example a 45-byte trie image
  // counts as 48.
  size += 8 + padded(trie_->GetSerializedSizeInBytes());
  if (word_id_policy_ != CONSECUTIVE_WORD_IDS && word_ids_ != nullptr && trie_ids_ != nullptr) {
    size += padded(word_ids_->GetSerializedSizeInBytes()) +
            padded(trie_ids_->GetSerializedSizeInBytes());
  }
  return size;
}

bool WordIDTable::SetSpecialWordID(int type, uint32_t id) {
  if (type < 0 || type >= num_special_ids_) return false;
  const size_t at = static_cast<size_t>(type) * kIdSize;
  // A slot past the block's end is refused, which covers a block left empty by a failed resize.
  if (special_ids_.GetSize() < at + kIdSize) return false;
  char* slots = special_ids_.GetBasePointer();
  if (slots == nullptr) return false;
  std::memcpy(slots + at, &id, kIdSize);
  return true;
}

uint32_t WordIDTable::GetSpecialWordID(int type) const {
  if (type < 0 || type >= num_special_ids_) return kInvalidWordID;
  const size_t at = static_cast<size_t>(type) * kIdSize;
  if (special_ids_.GetSize() < at + kIdSize) return kInvalidWordID;
  uint32_t id;
  std::memcpy(&id, special_ids_.GetConstBasePointer() + at, kIdSize);
  return id;
}

bool WordIDTable::IsSpecialWordID(uint32_t id) const {
  // Excluded because unset slots hold this value and would otherwise match.
  if (id == kInvalidWordID) return false;
  for (int type = 0; type < num_special_ids_; ++type) {
    if (GetSpecialWordID(type) == id) return true;
  }
  return false;
}

bool WordIDTable::GetClassId(absl::string_view word, uint32_t* id) const {
  // Class names exist only in the 8-slot form, and only for words starting with the class prefix.
  if (num_special_ids_ != 8 || !absl::StartsWith(word, kWordClassPrefix)) return false;
  const uint32_t first = GetSpecialWordID(FIRST_CLASS_ID);
  const uint32_t last = GetSpecialWordID(LAST_CLASS_ID);
  // Unset slots are no range: the class names then stay ordinary words.
  if (first == kInvalidWordID || last == kInvalidWordID) return false;
  int32_t index = 0;
  // The rest of the word must parse wholly as an int32; "!!!CLSTR_-0-x" is an ordinary word.
  if (!absl::SimpleAtoi(word.substr(kWordClassPrefix.size()), &index)) return false;
  // Compared as signed values. With first 100 and last 104, "!!!CLSTR_-0-3" gives 103 and "-0-5"
  // is refused; if last is below first, every index is refused.
  if (index < 0 || index > AsSigned(last) - AsSigned(first)) return false;
  *id = first + static_cast<uint32_t>(index);
  return true;
}

bool WordIDTable::KeyIdToWordId(uint32_t key_id, uint32_t* id) const {
  switch (word_id_policy_) {
    case CONSECUTIVE_WORD_IDS:
      *id = starting_word_id_ + key_id;
      return true;
    case MAPPED_WORD_IDS:
      // Key ids past the table's end are refused rather than read.
      if (word_ids_ == nullptr || key_id >= word_ids_->size()) return false;
      *id = word_ids_->at(key_id);
      return true;
    default:
      return false;
  }
}

uint32_t WordIDTable::GetWordId(absl::string_view word) const {
  uint32_t id = 0;
  // Class names win over the trie, so a word with the class prefix in range never reaches the
  // trie.
  if (GetClassId(word, &id)) return id;
  uint32_t key_id = 0;
  if (trie_ != nullptr && trie_->GetNodeId(word, &key_id) && KeyIdToWordId(key_id, &id)) {
    return id;
  }
  // Both trie misses and unmappable key ids end here, so an unset unknown-word slot yields
  // kInvalidWordID.
  return GetSpecialWordID(UNK_ID);
}

bool WordIDTable::WordIdToKeyId(uint32_t id, uint32_t* key_id) const {
  if (trie_ == nullptr) return false;
  switch (word_id_policy_) {
    case CONSECUTIVE_WORD_IDS:
      // Ids below the starting id belong to no key; starting id 10 and id 12 give key id 2.
      if (id < starting_word_id_) return false;
      *key_id = id - starting_word_id_;
      return true;
    case MAPPED_WORD_IDS:
      // Special ids are refused before the table is read, so they never resolve to a trie key.
      if (IsSpecialWordID(id) || trie_ids_ == nullptr || id >= trie_ids_->size()) return false;
      *key_id = trie_ids_->at(id);
      return true;
    default:
      return false;
  }
}

bool WordIDTable::GetWordString(uint32_t id, std::string* word) const {
  if (num_special_ids_ == 8) {
    const uint32_t first = GetSpecialWordID(FIRST_CLASS_ID);
    const uint32_t last = GetSpecialWordID(LAST_CLASS_ID);
    // Requires first below last as signed values, then tests the id with unsigned bounds. With
    // first 100 and last 104, id 102 becomes "!!!CLSTR_-0-2".
    if (AsSigned(first) < AsSigned(last) && first <= id && id <= last) {
      *word = absl::StrCat(kWordClassPrefix, id - first);
      return true;
    }
  }
  uint32_t key_id = 0;
  // The trie's GetKey has the last word, so a computed key id the trie lacks still fails.
  return WordIdToKeyId(id, &key_id) && trie_->GetKey(key_id, word);
}

std::unique_ptr<TrieInterface> WordIDTable::BuildTrie(const std::vector<absl::string_view>& words,
                                                      std::vector<uint32_t>* key_ids) {
  std::unique_ptr<TrieBuilderInterface> builder(
      TrieBuilderFactory::CreateBuilderByTrieName("MarisaTrie"));
  if (builder == nullptr) return nullptr;
  std::vector<TrieBuilderInterface::Entry> entries(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    entries[i].key = words[i];
    // Each entry gets one empty value; the trie is used only for its keys and their ids.
    entries[i].values.emplace_back();
  }
  std::unique_ptr<TrieInterface> trie(builder->Build(TrieBuilderInterface::Options(), &entries));
  if (trie == nullptr) return nullptr;
  key_ids->resize(entries.size());
  // After the build each entry holds its key's id, so key_ids[i] belongs to words[i], not to
  // position i in key order.
  for (size_t i = 0; i < entries.size(); ++i) (*key_ids)[i] = entries[i].node_id;
  return trie;
}

bool WordIDTable::SetWords(uint32_t starting_id, const std::vector<std::string>& words) {
  // Views into `words`, which outlive the build; the trie keeps its own copy of the keys.
  const std::vector<absl::string_view> keys(words.begin(), words.end());
  std::vector<uint32_t> key_ids;
  std::unique_ptr<TrieInterface> trie = BuildTrie(keys, &key_ids);
  if (trie == nullptr) return false;
  // Cleared only once the new trie exists, so a failed build leaves the earlier words in place.
  ClearWords();
  trie_ = std::move(trie);
  word_id_policy_ = CONSECUTIVE_WORD_IDS;
  starting_word_id_ = starting_id;
  has_word_trie_ = true;
  return true;
}

bool WordIDTable::SetWordsWithID(const std::vector<std::pair<std::string, uint32_t>>& pairs) {
  std::vector<absl::string_view> keys;
  keys.reserve(pairs.size());
  uint32_t largest_id = 0;
  for (const auto& pair : pairs) {
    // A pair whose id some slot already holds fails the whole call before anything is built.
    if (IsSpecialWordID(pair.second)) return false;
    keys.push_back(pair.first);
    largest_id = std::max(largest_id, pair.second);
  }
  std::vector<uint32_t> key_ids;
  std::unique_ptr<TrieInterface> trie = BuildTrie(keys, &key_ids);
  if (trie == nullptr) return false;
  // The word id -> key id table has largest_id + 1 entries of the key ids' width; a table the
  // format cannot address (2^32 bits or more) is refused before anything is allocated.
  const uint64_t key_id_bits = absl::bit_width(static_cast<uint64_t>(trie->Size()) - 1);
  if ((uint64_t{largest_id} + 1) * key_id_bits >= (uint64_t{1} << 32)) return false;
  std::vector<uint32_t> word_id_values(pairs.size(), 0);
  std::vector<uint32_t> trie_id_values(uint64_t{largest_id} + 1, 0);
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Both tables are filled from the same pairs: word_id_values by key id, trie_id_values by word
    // id. Ids not in the pairs keep key id 0.
    word_id_values[key_ids[i]] = pairs[i].second;
    trie_id_values[pairs[i].second] = key_ids[i];
  }
  auto word_ids = std::make_unique<FlatVector<32>>();
  auto trie_ids = std::make_unique<FlatVector<32>>();
  if (!word_ids->Build(word_id_values) || !trie_ids->Build(trie_id_values)) return false;
  // Everything new is built before clearing, so any failure above leaves the table as it was.
  ClearWords();
  trie_ = std::move(trie);
  word_ids_ = std::move(word_ids);
  trie_ids_ = std::move(trie_ids);
  word_id_policy_ = MAPPED_WORD_IDS;
  has_word_trie_ = true;
  return true;
}

// Registers the class as the data model named "WordIDTable".
REGISTER_DATA_MODEL("WordIDTable", WordIDTable, "WordIDTable");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
