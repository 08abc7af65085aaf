/*
 * Packs a user-dictionary entry's count, flags and entry type into one 32-bit word and stores it,
 * followed by a 16-bit last-modified day, in a payload resized to kUserDictionaryPayloadSize;
 * FromPayload reads the same layout back. The V21 layout puts the clamped count under kMaxCount,
 * the target-token-key flag at bit 27, a two-bit entry type at bits 28–29, all-primary at bit 30
 * and modified at bit 31. V10 writes only the count and the top two flags, and on read it reports
 * no target token key and derives the entry type from the all-primary bit. Both versions share the
 * word-and-day helpers, so the byte positions are the same.
 */
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"

#include <algorithm>
#include <cstring>

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr uint32_t kModifiedBit = uint32_t{1} << 31;
constexpr uint32_t kAllPrimaryBit = uint32_t{1} << 30;
constexpr uint32_t kTargetTokenKeyBit = uint32_t{1} << 27;
constexpr int kEntryTypeShift = 28;

// Fails when the payload is null or cannot be resized; otherwise the word goes into the first four
// bytes and the day into the next two, both in native byte order.
bool WriteWordAndDay(uint32_t word, uint16_t day, MemoryChunk* payload) {
  if (payload == nullptr || !payload->Resize(kUserDictionaryPayloadSize)) return false;
  char* bytes = payload->GetBasePointer();
  if (bytes == nullptr) return false;
  std::memcpy(bytes, &word, sizeof(word));
  std::memcpy(bytes + sizeof(word), &day, sizeof(day));
  return true;
}

// Reads the word, and the day when asked; false when the payload is too short for them.
bool ReadWordAndDay(const MemoryChunk& payload, uint32_t* word, uint16_t* day) {
  // When no day is asked for, four bytes suffice, so a shorter payload still yields the count and
  // flags.
  const size_t needed = day == nullptr ? sizeof(*word) : kUserDictionaryPayloadSize;
  if (payload.GetSize() < needed) return false;
  std::memcpy(word, payload.GetConstBasePointer(), sizeof(*word));
  if (day != nullptr) std::memcpy(day, payload.GetConstBasePointer() + sizeof(*word), sizeof(*day));
  return true;
}

uint32_t ClampedCount(int count, uint32_t max_count) {
  // The int is cast to unsigned first, so a negative count wraps to a large value and clamps to
  // max_count: -1 becomes 0xFFFFFFFF, then max_count.
  return std::min(static_cast<uint32_t>(count), max_count);
}

}  // namespace

bool PayloadEncoderV21::WriteToPayload(int count, bool is_modified, bool all_primary,
                                       bool is_target_token_key, uint16_t last_modified_day,
                                       int entry_type, MemoryChunk* payload) const {
  // The entry type is masked to two bits before shifting into bits 28–29, so 5 is stored as 1.
  const uint32_t word = ClampedCount(count, kMaxCount) |
                        (is_target_token_key ? kTargetTokenKeyBit : 0) |
                        (static_cast<uint32_t>(entry_type) & 3) << kEntryTypeShift |
                        (all_primary ? kAllPrimaryBit : 0) | (is_modified ? kModifiedBit : 0);
  return WriteWordAndDay(word, last_modified_day, payload);
}

bool PayloadEncoderV21::FromPayload(const MemoryChunk& payload, int* count, bool* is_modified,
                                    bool* all_primary, bool* is_target_token_key,
                                    uint16_t* last_modified_day, int* entry_type) const {
  uint32_t word = 0;
  // Returns false before any output is written when the payload is too short; each output pointer
  // may be null to skip that field.
  if (!ReadWordAndDay(payload, &word, last_modified_day)) return false;
  if (count != nullptr) *count = static_cast<int>(word & kMaxCount);
  if (is_modified != nullptr) *is_modified = (word & kModifiedBit) != 0;
  if (all_primary != nullptr) *all_primary = (word & kAllPrimaryBit) != 0;
  if (is_target_token_key != nullptr) *is_target_token_key = (word & kTargetTokenKeyBit) != 0;
  // Shifts first and then masks, recovering the two entry-type bits as a value from 0 to 3.
  if (entry_type != nullptr) *entry_type = static_cast<int>(word >> kEntryTypeShift & 3);
  return true;
}

bool PayloadEncoderV10::WriteToPayload(int count, bool is_modified, bool all_primary,
                                       bool /*is_target_token_key*/, uint16_t last_modified_day,
                                       int /*entry_type*/, MemoryChunk* payload) const {
  // V10 stores neither the target-token-key flag nor the entry type, so those arguments are
  // ignored.
  const uint32_t word = ClampedCount(count, kMaxCount) | (all_primary ? kAllPrimaryBit : 0) |
                        (is_modified ? kModifiedBit : 0);
  return WriteWordAndDay(word, last_modified_day, payload);
}

bool PayloadEncoderV10::FromPayload(const MemoryChunk& payload, int* count, bool* is_modified,
                                    bool* all_primary, bool* is_target_token_key,
                                    uint16_t* last_modified_day, int* entry_type) const {
  uint32_t word = 0;
  if (!ReadWordAndDay(payload, &word, last_modified_day)) return false;
  // Read once because it drives both all_primary and the entry type reported below.
  const bool primary = (word & kAllPrimaryBit) != 0;
  if (count != nullptr) *count = static_cast<int>(word & kMaxCount);
  if (is_modified != nullptr) *is_modified = (word & kModifiedBit) != 0;
  if (all_primary != nullptr) *all_primary = primary;
  if (is_target_token_key != nullptr) *is_target_token_key = false;
  // V10 has no entry-type bits, so it is inferred: 0 when the all-primary bit is set, 2 otherwise.
  if (entry_type != nullptr) *entry_type = primary ? 0 : 2;
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
