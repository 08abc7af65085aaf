// PayloadEncoderInterface: the user dictionary's coder of key-value payloads. A payload holds a
// use count, three flags, the day of the last change and an entry type; the mutable dictionaries
// only read the count, to keep a key's values ordered by it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PAYLOAD_ENCODER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PAYLOAD_ENCODER_INTERFACE_H_

#include <cstdint>

#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class PayloadEncoderInterface {
 public:
  virtual ~PayloadEncoderInterface() = default;

  // Writes the fields into `*payload`; false when there is no chunk or it cannot be sized.
  virtual bool WriteToPayload(int count, bool is_modified, bool all_primary,
                              bool is_target_token_key, uint16_t last_modified_day,
                              int entry_type, MemoryChunk* payload) const = 0;
  // Reads the fields whose pointers are given; false when the payload is too short.
  virtual bool FromPayload(const MemoryChunk& payload, int* count, bool* is_modified,
                           bool* all_primary, bool* is_target_token_key,
                           uint16_t* last_modified_day, int* entry_type) const = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_PAYLOAD_ENCODER_INTERFACE_H_
