/*
 * Holds a token expander read from a binary image and gives, for each token, the target tokens and
 * scores it expands to. InternalLoad reads the pieces in image order into locals and commits them
 * to the members only after every piece has been read. Persist writes the same pieces in the same
 * order, and GetSerializedSizeInBytes counts them. loaded_ gates every reader. An Iterator, reset
 * with a token, gets a range of target positions from FindByTokenId and walks it, reading the
 * target and score tables directly.
 */
#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"

#include <utility>

#include "absl/status/status.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The lookup key is the low 21 bits of a token id; the bits above take no part, so ids that differ
// only there find the same slot.
constexpr uint64_t kKeyMask = 0x1FFFFF;

}  // namespace

// Walks count_ target positions starting at position_, or yields the saved token once in
// pass-through mode; it keeps a raw pointer to its expander, which must outlive it.
class DirectMappingTokenExpander::Iterator : public TokenExpanderInterface::Iterator {
 public:
  explicit Iterator(const DirectMappingTokenExpander* expander) : expander_(expander) {}

  bool Reset(const TokenValue& token) override {
    pass_through_ = false;
    count_ = 0;
    // A token the expander does not apply to is refused; count_ and pass_through_ are already
    // cleared, so the iterator is Done.
    if (!token_expander_utils::AppliesTo(expander_->meta_data_, token)) return false;
    if (expander_->FindByTokenId(token.id, &position_, &count_)) return true;
    count_ = 0;
    // A token with no slot passes through unchanged, once with score 0, only when the meta data
    // asks to keep unmatched tokens; otherwise Reset still answers true but yields nothing.
    if (expander_->meta_data_.keep_unmatched_token()) {
      saved_ = token;
      pass_through_ = true;
    }
    return true;
  }

  bool Get(TokenValue* value, float* score) const override {
    if (Done()) return false;
    if (pass_through_) {
      if (value != nullptr) *value = saved_;
      if (score != nullptr) *score = 0.0f;
      return true;
    }
    if (!expander_->loaded_) return false;
    // Only id and language are overwritten, so the caller's other fields in *value survive.
    if (value != nullptr) {
      value->id = expander_->target_table_->at(position_);
      value->language = static_cast<int16_t>(expander_->meta_data_.expansion_language());
    }
    if (score != nullptr) *score = expander_->ScoreAt(position_);
    return true;
  }

  // Clearing pass_through_ first ends a pass-through after one step: count_ is 0 there, so Done
  // becomes true.
  void Next() override {
    pass_through_ = false;
    if (Done()) return;
    --count_;
    ++position_;
  }

  bool Done() const override { return count_ == 0 && !pass_through_; }

  void Destroy() override { delete this; }

 private:
  const DirectMappingTokenExpander* expander_;
  size_t position_ = 0;
  size_t count_ = 0;
  TokenValue saved_;
  bool pass_through_ = false;
};

DirectMappingTokenExpander::DirectMappingTokenExpander() = default;

DirectMappingTokenExpander::DirectMappingTokenExpander(
    proto::TokenExpansionType type, int32_t language, int32_t category, bool keep_unmatched_token,
    FlatVector<64>* key_table, FlatVector<32>* start_table, FlatVector<64>* target_table,
    const MemoryChunk& score_bytes, std::vector<bool> is_secondary_index)
    : loaded_(true),
      key_table_(key_table),
      start_table_(start_table),
      target_table_(target_table),
      score_bytes_(score_bytes),
      is_secondary_index_(std::move(is_secondary_index)) {
  meta_data_.set_expansion_type(type);
  meta_data_.set_expansion_language(language);
  meta_data_.set_expansion_category(category);
  meta_data_.set_keep_unmatched_token(keep_unmatched_token);
  scores_ = reinterpret_cast<const uint8_t*>(score_bytes_.GetConstBasePointer());
}

DirectMappingTokenExpander::~DirectMappingTokenExpander() = default;

proto::TokenExpansionType DirectMappingTokenExpander::GetExpansionType() const {
  return loaded_ ? meta_data_.expansion_type() : proto::UNDEFINED;
}

TokenExpanderInterface::Iterator* DirectMappingTokenExpander::GetIterator() const {
  return loaded_ ? new Iterator(this) : nullptr;
}

bool DirectMappingTokenExpander::GetExpansionByPosition(size_t position, uint64_t* target,
                                                        uint8_t* score_byte) const {
  if (!loaded_ || position >= target_table_->size() || position >= score_bytes_.GetSize()) {
    return false;
  }
  if (target != nullptr) *target = target_table_->at(position);
  if (score_byte != nullptr) *score_byte = scores_[position];
  return true;
}

// Decodes through the quantizer and negates, so scores are at most 0: byte 51 decodes to 4.0 and
// reads -4.0, byte 255 reads -20, and byte 0 reads as negative zero.
float DirectMappingTokenExpander::ScoreAt(size_t position) const {
  return -quantizer_.Decode(scores_[position]);
}

// Runs a lower-bound binary search for the first key not less than the masked key, then places the
// slot inside the run before it. With keys [10, 20] and starts [0, 3], key 12 stops at index 1,
// takes slot 0 + (12 - 10) = 2 and is found because 2 < 3.
bool DirectMappingTokenExpander::FindByTokenId(uint64_t token_id, size_t* first,
                                               size_t* count) const {
  if (!loaded_ || key_table_->size() == 0) return false;
  const uint64_t key = token_id & kKeyMask;
  const size_t size = key_table_->size();
  size_t low = 0;
  size_t high = size;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (key_table_->at(middle) < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const size_t i = low;
  // Past the end means the key is beyond the last run's first key, and that run has no bound, so
  // the key is not found; at index 0, a differing key lies before every run.
  if (i == size || (i == 0 && key_table_->at(0) != key)) return false;
  // The start table comes from the image and may be shorter than the key table.
  if (i >= start_table_->size()) return false;
  uint64_t slot = start_table_->at(i);
  if (key_table_->at(i) != key) {
    // Widened to 64 bits so that adding the key's distance from the run's first key cannot wrap
    // the 32-bit start.
    slot = uint64_t{start_table_->at(i - 1)} + (key - key_table_->at(i - 1));
    // The slot must stay below the next run's start: key 13 in the example gives slot 3, which
    // belongs to key 20.
    if (slot >= start_table_->at(i)) return false;
  }
  return UpdatePosition(static_cast<size_t>(slot), first, count);
}

// A list head stores the list's first position in the target table and its length in the score
// byte, so a list holds at most 255 targets; a length of 0 yields nothing.
bool DirectMappingTokenExpander::UpdatePosition(size_t slot, size_t* first, size_t* count) const {
  const size_t targets = target_table_->size();
  const size_t score_count = score_bytes_.GetSize();
  if (slot >= is_secondary_index_.size() || slot >= targets || slot >= score_count) return false;
  if (!is_secondary_index_[slot]) {
    *first = slot;
    *count = 1;
    return true;
  }
  const uint64_t list_first = target_table_->at(slot);
  const uint64_t list_length = scores_[slot];
  // Bounds are compared by subtraction so that first + length cannot overflow: first 1 with length
  // 5 over a two-entry target table fails because 5 > 2 - 1.
  if (list_first > targets || list_length > targets - list_first ||
      list_first > score_count || list_length > score_count - list_first) {
    return false;
  }
  *first = static_cast<size_t>(list_first);
  *count = static_cast<size_t>(list_length);
  return true;
}

absl::StatusOr<size_t> DirectMappingTokenExpander::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*options*/) {
  // Cleared first so that a failing load leaves even a previously loaded expander not loaded; the
  // old tables stay, but nothing reads them.
  loaded_ = false;
  return InternalLoad(chunk);
}

absl::StatusOr<size_t> DirectMappingTokenExpander::InternalLoad(const MemoryChunk& chunk) {
  size_t offset = 0;
  proto::TokenExpanderMetaData meta_data;
  if (!token_expander_utils::ReadMetaData(chunk, &offset, &meta_data)) {
    return absl::InternalError("[DirectMappingTokenExpander] Failed to load the meta data table.");
  }
  auto key_table = std::make_unique<FlatVector<64>>();
  // Each table loader answers 0 when it cannot read its piece; on success it moves offset past
  // that piece.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, key_table.get()) == 0) {
    return absl::InternalError("[DirectMappingTokenExpander] Failed to load the key ids table.");
  }
  auto start_table = std::make_unique<FlatVector<32>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, start_table.get()) == 0) {
    return absl::InternalError(
        "[DirectMappingTokenExpander] Failed to load the start position table.");
  }
  auto target_table = std::make_unique<FlatVector<64>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, target_table.get()) == 0) {
    return absl::InternalError("[DirectMappingTokenExpander] Failed to load the target id table.");
  }
  MemoryChunk score_bytes;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &offset, &score_bytes)) {
    return absl::InternalError(
        "[DirectMappingTokenExpander] Failed to load expansion score table.");
  }
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  uint32_t flag_count = 0;
  if (!buffer_utils::ReadFromPtr(base, size, 4, &offset, &flag_count)) {
    return absl::InternalError(
        "[DirectMappingTokenExpander] Failed to load the is_secondary_index size.");
  }
  // Checked before anything is allocated for the flags.
  if (offset > size || flag_count > size - offset) {
    // Each flag takes one byte, so a count larger than the bytes left fails here instead of sizing
    // a huge vector.
    return absl::InternalError(
        "[DirectMappingTokenExpander] Failed to load the is_secondary_index_");
  }
  std::vector<bool> is_secondary_index(flag_count);
  for (uint32_t i = 0; i < flag_count; ++i) {
    uint8_t flag = 0;
    if (!buffer_utils::ReadFromPtr(base, size, 1, &offset, &flag)) {
      return absl::InternalError(
          "[DirectMappingTokenExpander] Failed to load the is_secondary_index_");
    }
    // Any nonzero byte marks a list head.
    is_secondary_index[i] = flag != 0;
  }
  meta_data_ = std::move(meta_data);
  key_table_ = std::move(key_table);
  start_table_ = std::move(start_table);
  target_table_ = std::move(target_table);
  score_bytes_ = std::move(score_bytes);
  // Recomputed after the move so that scores_ points at the newly kept score chunk rather than the
  // old one.
  scores_ = reinterpret_cast<const uint8_t*>(score_bytes_.GetConstBasePointer());
  is_secondary_index_ = std::move(is_secondary_index);
  loaded_ = true;
  // The flags are not padded, so the answer ends at the last flag byte.
  return offset;
}

// Writes the pieces in the order InternalLoad reads them, so a persisted image loads back to the
// same state.
bool DirectMappingTokenExpander::Persist(StoragePersisterInterface* persister) const {
  if (!loaded_ || persister == nullptr) return false;
  if (!token_expander_utils::PersistMetaData(meta_data_, persister) ||
      !storage_utils::PersistModelAligned(*key_table_, 8, persister) ||
      !storage_utils::PersistModelAligned(*start_table_, 8, persister) ||
      !storage_utils::PersistModelAligned(*target_table_, 8, persister) ||
      !buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(score_bytes_, 8, persister)) {
    return false;
  }
  const uint32_t flag_count = static_cast<uint32_t>(is_secondary_index_.size());
  if (!persister->Append(&flag_count, 4)) return false;
  std::string flags(flag_count, '\0');
  for (uint32_t i = 0; i < flag_count; ++i) flags[i] = is_secondary_index_[i] ? 1 : 0;
  return persister->Append(flags.data(), flags.size());
}

// Must equal the bytes Persist writes: the 8 is the score table's length header and the 4 is the
// flag count, followed by one byte per flag.
size_t DirectMappingTokenExpander::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  const size_t score_count = score_bytes_.GetSize();
  return token_expander_utils::MetaDataSerializedSize(meta_data_) +
         key_table_->GetSerializedSizeInBytes() + start_table_->GetSerializedSizeInBytes() +
         target_table_->GetSerializedSizeInBytes() + 8 + score_count +
         buffer_utils::PaddingSize(score_count, 8) + 4 + is_secondary_index_.size();
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kDirectMappingTokenExpanderRegistration =
        ::i18n_input::engine::hmm::internal::RegisterDataModel<DirectMappingTokenExpander>(
            "DirectMappingTokenExpander", "DirectMappingTokenExpander",
            "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
