// The user dictionary's two payload encoders (payload_encoder_interface.h). A payload is six
// bytes: a little-endian 32-bit word holding the count and flags, then the 16-bit day of the last
// change.
//
//   PayloadEncoderV21 (files of major version 2 and 3, and every new dictionary):
//     bits 0-26 count (clamped to 134217727), 27 is_target_token_key, 28-29 entry_type,
//     30 all_primary, 31 is_modified
//   PayloadEncoderV10 (files of major version 0 and 1):
//     bits 0-29 count (clamped to 1073741823), 30 all_primary, 31 is_modified; the key flag is
//     not stored and reads false, and the entry type reads 0 for an all-primary entry, else 2.
//
// Counts are clamped as unsigned 32-bit numbers, so a negative count writes the largest count.
// Errors: WriteToPayload answers false for a null chunk or one that cannot be resized to six
// bytes; FromPayload answers false for a payload shorter than the fields asked for (four bytes,
// six with the day). Thread-safe: the encoders hold no state.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PAYLOAD_ENCODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PAYLOAD_ENCODER_H_

#include <cstdint>

#include "i18n/input/engine/hmm/internal/storage/payload_encoder_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// Bytes of every user-dictionary payload.
inline constexpr int kUserDictionaryPayloadSize = 6;

class PayloadEncoderV21 : public PayloadEncoderInterface {
 public:
  static constexpr uint32_t kMaxCount = (uint32_t{1} << 27) - 1;

  bool WriteToPayload(int count, bool is_modified, bool all_primary, bool is_target_token_key,
                      uint16_t last_modified_day, int entry_type,
                      MemoryChunk* payload) const override;
  bool FromPayload(const MemoryChunk& payload, int* count, bool* is_modified, bool* all_primary,
                   bool* is_target_token_key, uint16_t* last_modified_day,
                   int* entry_type) const override;
};

class PayloadEncoderV10 : public PayloadEncoderInterface {
 public:
  static constexpr uint32_t kMaxCount = (uint32_t{1} << 30) - 1;

  bool WriteToPayload(int count, bool is_modified, bool all_primary, bool is_target_token_key,
                      uint16_t last_modified_day, int entry_type,
                      MemoryChunk* payload) const override;
  bool FromPayload(const MemoryChunk& payload, int* count, bool* is_modified, bool* all_primary,
                   bool* is_target_token_key, uint16_t* last_modified_day,
                   int* entry_type) const override;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PAYLOAD_ENCODER_H_
