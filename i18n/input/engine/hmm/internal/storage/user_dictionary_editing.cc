// The operations of UserDictionary that change entries: insertion, count updates, removal,
// clearing the modified flag, clearing and compaction.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Pairs of this entry type are stored with count 1 and never add to the dictionary count.
constexpr int kTypeNotCounted = 2;
// Compaction keeps this share of its size limit.
constexpr float kCompactionRatio = 0.9f;
// Entries not changed for longer than this many days go first.
constexpr int32_t kCompactionAgeDays = 62;
// Above this many removals compaction rebuilds the dictionary instead of removing pair by pair.
constexpr size_t kMaxRemovalsOneByOne = 40000;

}  // namespace

// Looks up the pair's payload into the member scratch_ and decodes it into record. The key and
// value fields are not filled. It returns false when the pair is absent or the payload does not
// decode.
bool UserDictionary::ReadRecord(absl::string_view key, absl::string_view value,
                                Entry* record) const {
  return dictionary_->GetKeyValuePayloadByString(key, value, &scratch_) &&
         payload_encoder_->FromPayload(scratch_, &record->count, &record->is_modified,
                                       &record->all_primary, &record->is_target_token_key,
                                       &record->last_modified_day, &record->entry_type);
}

// With add true the encoded payload goes through editor_->Add, which InsertOrUpdate uses for new
// and existing pairs alike; with add false only the payload of an existing pair is replaced.
bool UserDictionary::WriteRecord(absl::string_view key, absl::string_view value,
                                 const Entry& record, bool add) {
  MemoryChunk payload;
  if (!payload_encoder_->WriteToPayload(record.count, record.is_modified, record.all_primary,
                                        record.is_target_token_key, record.last_modified_day,
                                        record.entry_type, &payload)) {
    return false;
  }
  if (add) return editor_->Add(key, value, payload, MemoryChunk());
  return editor_->UpdateKeyValuePayload(key, value, payload);
}

// Shifts the stored total by new_count - old_count. For example, 10 with old 3 and new 5 gives 12.
// On overflow a positive delta saturates at the int64 maximum and a negative one at 0, and any
// negative result, such as 10 - 15, is raised to 0.
void UserDictionary::AdjustDictionaryCount(int64_t old_count, int64_t new_count) {
  // The stored count comes from the file and may sit at either end of the range: saturate.
  const int64_t delta = new_count - old_count;
  int64_t count = 0;
  if (__builtin_add_overflow(meta_data_.dictionary_count(), delta, &count)) {
    count = delta > 0 ? std::numeric_limits<int64_t>::max() : 0;
  }
  meta_data_.set_dictionary_count(std::max<int64_t>(0, count));
}

bool UserDictionary::InsertOrUpdate(absl::string_view key, absl::string_view value, int count,
                                    bool is_modified, bool all_primary, bool is_target_token_key,
                                    int entry_type) {
  // A zero count that is also modified is refused; tombstones are made only through Remove.
  if (count < 0 || !loaded_ || (count == 0 && is_modified)) return false;
  Entry stored;
  const bool exists = ReadRecord(key, value, &stored);
  // A lower stored type takes precedence, so the call succeeds without change. For example, a
  // stored type 1 ignores an insert of type 2.
  if (exists && stored.entry_type < entry_type) return true;
  // An unmodified zero count deletes the pair outright and fails if the pair is absent.
  if (count == 0) return RemovePair(key, value, /*keep_tombstone=*/false);
  // A stored count of the same type that is at least as large wins. A lower incoming type replaces
  // the pair even with a smaller count.
  if (exists && stored.entry_type == entry_type && stored.count >= count) return true;
  Entry record;
  record.count = entry_type == kTypeNotCounted ? 1 : count;
  record.is_modified = is_modified;
  record.all_primary = all_primary;
  record.is_target_token_key = is_target_token_key;
  record.last_modified_day = Today();
  record.entry_type = entry_type;
  if (!WriteRecord(key, value, record, /*add=*/true)) return false;
  if (entry_type != kTypeNotCounted) {
    // A stored type-2 pair contributed nothing, so raising it to type 0 with count 3 adds all 3.
    const int64_t old_count = exists && stored.entry_type != kTypeNotCounted ? stored.count : 0;
    AdjustDictionaryCount(old_count, record.count);
  }
  return true;
}

// Returns false only for an unloaded dictionary, an absent pair or a failed write. An update that
// is ignored by the type rules still returns true.
bool UserDictionary::UpdateCount(absl::string_view key, absl::string_view value, int amount,
                                 bool is_delta, bool is_target_token_key, int entry_type) {
  if (!loaded_) return false;
  Entry stored;
  if (!ReadRecord(key, value, &stored)) return false;
  const int s = stored.entry_type;
  const int t = entry_type;
  // A known word counted under a looser key type is left alone, except that a typed-prefix
  // count (1) still counts an exact entry (0).
  if (s < t && !(s == 0 && t == 1)) return true;
  // The clamp follows the incoming type: type 2 collapses any count to 0 or 1, and every other
  // type is bounded to [0, INT32_MAX].
  const auto clamp = [t](int64_t x) -> int {
    if (t == kTypeNotCounted) return x > 0 ? 1 : 0;
    return static_cast<int>(std::clamp<int64_t>(x, 0, INT32_MAX));
  };
  int new_count = 0;
  if (!is_delta) {
    new_count = clamp(amount);
  } else if (t != kTypeNotCounted && s == kTypeNotCounted) {
    new_count = std::max(amount, 0);
  } else {
    new_count = clamp(static_cast<int64_t>(stored.count) + amount);
  }
  // The pair keeps the lower of the two types, so a looser pair can be promoted but never demoted.
  const int new_type = std::min(s, t);
  // The write is skipped when the count is unchanged and the type is not lowered.
  if (new_count == stored.count && s <= t) return true;
  Entry record = stored;
  record.count = new_count;
  // The pair is marked modified even when its count falls to 0, which leaves a modified zero-count
  // entry rather than removing it.
  record.is_modified = true;
  record.is_target_token_key = is_target_token_key;
  record.last_modified_day = Today();
  record.entry_type = new_type;
  if (!WriteRecord(key, value, record, /*add=*/false)) return false;
  if (new_type != kTypeNotCounted) {
    AdjustDictionaryCount(s == kTypeNotCounted ? 0 : stored.count, new_count);
  }
  return true;
}

// UpdateCount fails for an absent pair, so the fallback inserts it as modified with count as its
// initial value.
bool UserDictionary::AddCount(absl::string_view key, absl::string_view value, int count,
                              bool all_primary, bool is_target_token_key, int entry_type) {
  if (count < 1 || !loaded_) return false;
  if (UpdateCount(key, value, count, /*is_delta=*/true, is_target_token_key, entry_type)) {
    return true;
  }
  return InsertOrUpdate(key, value, count, /*is_modified=*/true, all_primary, is_target_token_key,
                        entry_type);
}

// Only existing pairs can be decreased. The clamp stops at 0, e.g. 3 - 10 stores 0.
bool UserDictionary::DecreaseCount(absl::string_view key, absl::string_view value, int count,
                                   bool /*all_primary*/, bool is_target_token_key, int entry_type) {
  if (count < 1 || !loaded_) return false;
  return UpdateCount(key, value, -count, /*is_delta=*/true, is_target_token_key, entry_type);
}

bool UserDictionary::Remove(absl::string_view key, absl::string_view value) {
  if (!loaded_) return false;
  return RemovePair(key, value, /*keep_tombstone=*/true);
}

// With keep_tombstone the pair stays with count 0, marked modified and dated today, and a second
// tombstone of the same pair is refused. Without it the pair is deleted. Either way its stored
// count leaves the total unless the pair is type 2.
bool UserDictionary::RemovePair(absl::string_view key, absl::string_view value,
                                bool keep_tombstone) {
  Entry stored;
  if (!ReadRecord(key, value, &stored)) return false;
  if (keep_tombstone) {
    if (stored.count == 0) return false;
    Entry record = stored;
    record.count = 0;
    record.is_modified = true;
    record.last_modified_day = Today();
    if (!WriteRecord(key, value, record, /*add=*/false)) return false;
  } else if (!editor_->Remove(key, value)) {
    return false;
  }
  if (stored.entry_type != kTypeNotCounted) AdjustDictionaryCount(stored.count, 0);
  return true;
}

bool UserDictionary::MarkAsUnmodified(absl::string_view key, absl::string_view value) {
  if (!loaded_) return false;
  Entry stored;
  if (!ReadRecord(key, value, &stored)) return false;
  // A zero count that is no longer modified would be a forgotten entry, so it is deleted instead.
  if (stored.count == 0) return RemovePair(key, value, /*keep_tombstone=*/false);
  if (!stored.is_modified) return true;
  stored.is_modified = false;
  return WriteRecord(key, value, stored, /*add=*/false);
}

// Proceeds only if the stored count equals count; for example, a stored 5 with count 4 returns
// false and leaves the flag set.
bool UserDictionary::MarkAsUnmodified(absl::string_view key, absl::string_view value, int count) {
  if (!loaded_) return false;
  Entry stored;
  if (!ReadRecord(key, value, &stored) || stored.count != count) return false;
  return MarkAsUnmodified(key, value);
}

// Outputs passed as nullptr are skipped.
bool UserDictionary::GetUserDictionaryData(absl::string_view key, absl::string_view value,
                                           int* count, bool* is_modified, bool* all_primary,
                                           bool* is_target_token_key, uint16_t* last_modified_day,
                                           int* entry_type) const {
  if (!loaded_) return false;
  Entry stored;
  if (!ReadRecord(key, value, &stored)) return false;
  if (count != nullptr) *count = stored.count;
  if (is_modified != nullptr) *is_modified = stored.is_modified;
  if (all_primary != nullptr) *all_primary = stored.all_primary;
  if (is_target_token_key != nullptr) *is_target_token_key = stored.is_target_token_key;
  if (last_modified_day != nullptr) *last_modified_day = stored.last_modified_day;
  if (entry_type != nullptr) *entry_type = stored.entry_type;
  return true;
}

// Reinitializes with the same token category and payload-encoder setting. Pairs, dictionary count
// and other meta data start over.
bool UserDictionary::Clear() {
  if (!loaded_) return false;
  proto::LoadOption load_option;
  load_option.set_token_category(GetSupportedTokenCategory());
  load_option.set_use_payload_encoder(meta_data_.use_payload_encoder());
  return Initialize(load_option);
}

// Orders entries for keeping: entries that are not forgotten come first, then a later
// last-modified day, then all_primary, then a higher count. Forgotten means count 0 and not
// modified.
bool UserDictionary::CompareEntry(const Entry& a, const Entry& b) {
  const bool a_forgotten = a.count == 0 && !a.is_modified;
  const bool b_forgotten = b.count == 0 && !b.is_modified;
  if (a_forgotten != b_forgotten) return b_forgotten;
  if (a.last_modified_day != b.last_modified_day) {
    return a.last_modified_day > b.last_modified_day;
  }
  if (a.all_primary != b.all_primary) return a.all_primary;
  return a.count > b.count;
}

bool UserDictionary::Compact(size_t max_size) {
  // Pairs last modified more than 62 days ago count as stale. For example, on day 20000 the
  // cut-off is 19938, so day 19938 is kept and day 19937 is dropped.
  return CompactInternal(max_size, static_cast<int32_t>(Today()) - kCompactionAgeDays);
}

bool UserDictionary::CompactInternal(size_t max_size, int32_t cut_off_day) {
  if (!loaded_) return false;
  std::unique_ptr<TraverseIterator, DictionaryObjectDeleter> iterator(Traverse());
  if (iterator == nullptr) return false;
  const size_t size = Size();
  // The target is 90% of the limit, never above the current size; a limit of 1000 gives 900.
  const size_t target =
      std::min(size, static_cast<size_t>(static_cast<float>(max_size) * kCompactionRatio));
  std::vector<Entry> entries;
  size_t valid = 0;
  for (; !iterator->Done(); iterator->Next()) {
    Entry entry;
    // Entries that fail to read are left out of entries but still count in size.
    if (!iterator->GetEntry(&entry)) continue;
    if ((entry.count > 0 || entry.is_modified) &&
        static_cast<int32_t>(entry.last_modified_day) >= cut_off_day) {
      ++valid;
    }
    entries.push_back(std::move(entry));
  }
  // The traversal is released before any pair is edited.
  iterator.reset();
  if (target == size && valid == size) return true;
  // Valid entries sort ahead of stale and forgotten ones, because their days are later and
  // forgotten ones sort last. Keeping the first keep entries therefore keeps only valid ones.
  const size_t keep = std::min(valid, target);
  std::stable_sort(entries.begin(), entries.end(), CompareEntry);
  // For example, 50,000 entries with 900 kept means 49,100 removals, which exceeds the limit, so
  // the dictionary is cleared and the kept entries are added back.
  if (entries.size() - std::min(keep, entries.size()) > kMaxRemovalsOneByOne) {
    if (!Clear()) return false;
    // Re-added directly, so the count is rebuilt here: at 0 every score query would fail.
    int64_t dictionary_count = 0;
    for (size_t i = 0; i < keep; ++i) {
      // A pair whose write fails is skipped, and only pairs actually written add to the rebuilt
      // total.
      if (!WriteRecord(entries[i].key, entries[i].value, entries[i], /*add=*/true)) continue;
      if (entries[i].entry_type != kTypeNotCounted) dictionary_count += entries[i].count;
    }
    meta_data_.set_dictionary_count(dictionary_count);
    return true;
  }
  // Failed removals are ignored, and compaction still reports success.
  for (size_t i = keep; i < entries.size(); ++i) {
    RemovePair(entries[i].key, entries[i].value, /*keep_tombstone=*/false);
  }
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
