/*
 * Stores phrases of one fixed byte size back to back in a MemoryChunk; a phrase's id is its byte
 * offset, so ids are multiples of the phrase size. A table is either started empty with Initialize
 * and filled with AddPhrase, or read from an image with Load. Persist writes the metadata and then
 * the phrase bytes, each padded to 8, and nothing works until Initialize or Load has set valid_.
 * used_bytes_ always equals num_phrases x phrase_size and stays within 32 bits.
 */
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace {

constexpr size_t kAlignment = 8;
constexpr uint64_t kMaxBytes = std::numeric_limits<uint32_t>::max();

}  // namespace

// A phrase size beyond 32 bits is stored as 0, which Initialize refuses.
FixedPhraseTable::FixedPhraseTable(size_t phrase_size)
    : meta_data_{0, phrase_size <= kMaxBytes ? static_cast<uint32_t>(phrase_size) : 0} {}

// Only the counts are reset; phrases_ keeps any earlier buffer, and AddPhrase writes over it from
// offset 0.
bool FixedPhraseTable::Initialize() {
  if (meta_data_.phrase_size == 0) return false;
  meta_data_.num_phrases = 0;
  used_bytes_ = 0;
  valid_ = true;
  return true;
}

size_t FixedPhraseTable::Load(const MemoryChunk& chunk) {
  size_t offset = 0;
  MetaData meta_data;
  if (!buffer_utils::ReadFromPtr(chunk.GetConstBasePointer(), chunk.GetSize(), sizeof(meta_data),
                                 &offset, &meta_data) ||
      meta_data.phrase_size == 0) {
    return 0;
  }
  // The stored form counts the bytes in 32 bits; a product past that is not a table.
  const uint64_t used_bytes = uint64_t{meta_data.num_phrases} * meta_data.phrase_size;
  if (used_bytes > kMaxBytes) return 0;
  MemoryChunk phrases;
  // The phrase block follows the metadata with its 8-byte alignment; offset moves past it, giving
  // the byte count Load returns.
  if (!buffer_utils::GetSubMemoryChunkAligned(chunk, static_cast<size_t>(used_bytes), kAlignment,
                                              &offset, &phrases)) {
    return 0;
  }
  // Members change only after every read has succeeded, so a failed Load leaves the table as it
  // was.
  meta_data_ = meta_data;
  phrases_ = std::move(phrases);
  used_bytes_ = static_cast<size_t>(used_bytes);
  valid_ = true;
  return offset;
}

bool FixedPhraseTable::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !valid_) return false;
  if (!buffer_utils::PersistAligned(&meta_data_, sizeof(meta_data_), kAlignment, persister)) {
    return false;
  }
  return used_bytes_ == 0 || buffer_utils::PersistAligned(phrases_.GetConstBasePointer(),
                                                          used_bytes_, kAlignment, persister);
}

size_t FixedPhraseTable::GetSerializedSizeInBytes() const {
  if (!valid_) return 0;
  return sizeof(MetaData) + used_bytes_ + buffer_utils::PaddingSize(used_bytes_, kAlignment);
}

bool FixedPhraseTable::IsPhraseId(size_t id) const {
  const size_t phrase_size = meta_data_.phrase_size;
  // The id must be a multiple of the size with a whole phrase after it: with size 4 and 12 used
  // bytes, ids 0, 4 and 8 pass and 12 fails. Subtracting after the id <= used_bytes_ check avoids
  // the overflow of id + phrase_size.
  return valid_ && phrase_size != 0 && id % phrase_size == 0 && id <= used_bytes_ &&
         phrase_size <= used_bytes_ - id;
}

bool FixedPhraseTable::GetPhrase(size_t id, const void** data, size_t* length) const {
  if (!IsPhraseId(id)) return false;
  if (data != nullptr) *data = phrases_.GetConstBasePointer() + id;
  if (length != nullptr) *length = meta_data_.phrase_size;
  return true;
}

bool FixedPhraseTable::GetMutablePhrase(size_t id, void** data, size_t* length) {
  if (!IsPhraseId(id)) return false;
  if (data != nullptr) {
    // Getting writable bytes can fail, for example on a shared chunk whose private copy cannot be
    // made.
    char* bytes = phrases_.GetBasePointer();
    if (bytes == nullptr) return false;
    *data = bytes + id;
  }
  if (length != nullptr) *length = meta_data_.phrase_size;
  return true;
}

bool FixedPhraseTable::AddPhrase(const void* data, size_t length, size_t* id) {
  const size_t phrase_size = meta_data_.phrase_size;
  // The 32-bit cap is checked before growth, so num_phrases x phrase_size stays representable in
  // the stored form.
  if (!valid_ || data == nullptr || length != phrase_size ||
      used_bytes_ + phrase_size > kMaxBytes) {
    return false;
  }
  const size_t needed = used_bytes_ + phrase_size;
  if (phrases_.GetSize() < needed) {
    // Capacity grows by a quarter or to exactly what is needed, whichever is larger: 100 bytes
    // needing 104 grow to 125, while an empty chunk grows to needed.
    const size_t grown = static_cast<size_t>(static_cast<double>(phrases_.GetSize()) * 1.25);
    if (!phrases_.Resize(std::max(needed, grown))) return false;
  }
  char* bytes = phrases_.GetBasePointer();
  if (bytes == nullptr) return false;
  std::memcpy(bytes + used_bytes_, data, phrase_size);
  // The new phrase's id is the byte offset where it was copied.
  if (id != nullptr) *id = used_bytes_;
  meta_data_.num_phrases += 1;
  used_bytes_ = needed;
  return true;
}

}  // namespace engine
}  // namespace i18n_input
